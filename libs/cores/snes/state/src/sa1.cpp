// Section 10: the SA-1's processor, clocks, I-RAM and registers. The file order of the
// protection, control and interrupt fields is the format's, not the register order.

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

void write_sa1(Writer& w, const sa1::Sa1& s) {
    write_registers(w, s.cpu.regs);
    w.u64(s.clock);
    w.u64(s.clock_remainder);
    w.bytes(s.iram);
    w.byte(s.siwp);
    w.byte(s.ciwp);
    w.byte(s.ccnt);
    w.byte(s.sie);
    w.byte(s.scnt);
    w.byte(s.cie);
    w.flag(s.nmi_pending);
    w.flag(s.dma_irq_pending);
    w.flag(s.timer_irq_pending);
    w.flag(s.irq_pending);
    w.flag(s.nmi_in_service);
    w.flag(s.dma_irq_in_service);
    w.flag(s.timer_irq_in_service);
    w.flag(s.irq_in_service);
    for (const auto v : s.vectors) w.u16(v);
    w.u16(s.snv);
    w.u16(s.siv);
    w.bytes(s.map.rom_banks);
    w.byte(s.map.bmaps);
    w.byte(s.map.bmap);
    w.byte(s.sbwe);
    w.byte(s.cbwe);
    w.byte(s.bwpa);
    w.byte(s.cdma);
    w.byte(s.arithmetic.mcnt);
    w.u16(s.arithmetic.ma);
    w.u16(s.arithmetic.mb);
    w.u64(s.arithmetic.mr);
    w.byte(s.arithmetic.overflow ? 1 : 0);
    w.byte(s.cdma_irq_to_cpu ? 1 : 0);
    w.byte(s.irq_to_cpu ? 1 : 0);
}

// The three state bytes `overflow`, `cdma_irq_to_cpu` and `irq_to_cpu` accept any value; the
// chip only ever sees whether they are set.
void read_sa1(Reader& r, sa1::Sa1& s) {
    read_registers(r, s.cpu.regs);
    s.clock = r.u64();
    s.clock_remainder = r.u64();
    r.bytes(s.iram);
    s.siwp = r.byte();
    s.ciwp = r.byte();
    s.ccnt = r.byte();
    s.sie = r.byte();
    s.scnt = r.byte();
    s.cie = r.byte();
    s.nmi_pending = r.flag();
    s.dma_irq_pending = r.flag();
    s.timer_irq_pending = r.flag();
    s.irq_pending = r.flag();
    s.nmi_in_service = r.flag();
    s.dma_irq_in_service = r.flag();
    s.timer_irq_in_service = r.flag();
    s.irq_in_service = r.flag();
    for (auto& v : s.vectors) v = r.u16();
    s.snv = r.u16();
    s.siv = r.u16();
    r.bytes(s.map.rom_banks);
    s.map.bmaps = r.byte();
    s.map.bmap = r.byte();
    s.sbwe = r.byte();
    s.cbwe = r.byte();
    s.bwpa = r.byte();
    s.cdma = r.byte();
    s.arithmetic.mcnt = r.byte();
    s.arithmetic.ma = r.u16();
    s.arithmetic.mb = r.u16();
    s.arithmetic.mr = r.u64();
    s.arithmetic.overflow = r.byte() != 0;
    s.cdma_irq_to_cpu = r.byte() != 0;
    s.irq_to_cpu = r.byte() != 0;
}

}  // namespace zelvo::snes::state
