// Section 10: the SA-1's processor, clocks, I-RAM and registers. The file order of the
// protection, control and interrupt fields is the format's, not the register order.

#include "registers.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

// The three state bytes `overflow`, `cdma_irq_to_cpu` and `irq_to_cpu` accept any value; the
// chip only ever sees whether they are set.
template <class Io, class Sa1>
void sa1_fields(Io& io, Sa1& s) {
    register_fields(io, s.cpu.regs);
    io.u64(s.clock);
    io.u64(s.clock_remainder);
    io.bytes(s.iram);
    io.byte(s.siwp);
    io.byte(s.ciwp);
    io.byte(s.ccnt);
    io.byte(s.sie);
    io.byte(s.scnt);
    io.byte(s.cie);
    io.flag(s.nmi_pending);
    io.flag(s.dma_irq_pending);
    io.flag(s.timer_irq_pending);
    io.flag(s.irq_pending);
    io.flag(s.nmi_in_service);
    io.flag(s.dma_irq_in_service);
    io.flag(s.timer_irq_in_service);
    io.flag(s.irq_in_service);
    for (auto& v : s.vectors) io.u16(v);
    io.u16(s.snv);
    io.u16(s.siv);
    io.bytes(s.map.rom_banks);
    io.byte(s.map.bmaps);
    io.byte(s.map.bmap);
    io.byte(s.sbwe);
    io.byte(s.cbwe);
    io.byte(s.bwpa);
    io.byte(s.cdma);
    io.byte(s.arithmetic.mcnt);
    io.u16(s.arithmetic.ma);
    io.u16(s.arithmetic.mb);
    io.u64(s.arithmetic.mr);
    io.nonzero_flag(s.arithmetic.overflow);
    io.nonzero_flag(s.cdma_irq_to_cpu);
    io.nonzero_flag(s.irq_to_cpu);
}

}  // namespace

ZELVO_SNES_STATE_SECTION(sa1, sa1::Sa1, sa1_fields)

}  // namespace zelvo::snes::state
