// The SA-1 state panel: run state, message and interrupt registers, vectors, the Super MMC and
// BW-RAM mapping with its protection, the arithmetic unit and the character-conversion setting,
// as the S-CPU and the SA-1 last wrote them.

#include <fmt/format.h>

#include "entries.hpp"
#include "panels.hpp"

namespace zelvo::snes::debug::panels {

namespace {

using F = StructuredEntry;

// A BW-RAM block of 8 KiB as the S-CPU's $6000-$7FFF window shows it.
std::string bw_ram_block(std::uint8_t block) { return fmt::format("block {} \u2022 ${:05X}", block, block * 8192u); }

// Bit 1 outranks bit 0: the values 2 and 3 both mean multiply-sum.
std::string_view arithmetic_mode(std::uint8_t mcnt) {
    switch (mcnt & 3) {
        case 0: return "multiply";
        case 1: return "divide";
        default: return "multiply-sum";
    }
}

// Indexed by CDMA bits 0-1; the fourth entry keeps the value 3 within the table.
constexpr std::string_view conversion_depths[4] = {"8 bpp", "4 bpp", "2 bpp", "reserved"};

}  // namespace

StructuredContent sa1_state(const SnesMachine& machine) {
    const sa1::Sa1& s = machine.sa1;
    const auto& regs = s.cpu.regs;

    // The CPU's own run state is the caption only while CCNT does not hold it. Reset is tested
    // before wait, so CCNT $60 reads "held in reset" while both lamps are lit.
    std::string_view caption = cpu::run_state_name(regs.run_state);
    if (s.ccnt & 0x20)
        caption = "held in reset";
    else if (s.ccnt & 0x40)
        caption = "held by CCNT";
    auto status = StructuredSection::make(
        "Status",
        {F::field("Program", long_address(regs.pb, regs.pc)),
         lamps({lamp("RESET", s.ccnt & 0x20), lamp("WAIT", s.ccnt & 0x40), lamp("EMU", regs.emulation)}, caption)});
    status.tight = true;

    // Each direction has a four-bit message in the low nibble of the sender's control register:
    // CCNT for the S-CPU, SCNT for the SA-1.
    auto communication = StructuredSection::make(
        "Communication", {F::field("SNES to SA-1", fmt::format("message ${:X}", s.ccnt & 0x0F)),
                          F::field("SA-1 to SNES", fmt::format("message ${:X}", s.scnt & 0x0F))});

    // Enables and pending flags are shown unmasked by one another, so a source can be pending
    // while its enable lamp is dark. CIE $90 lights NMI and SNES in the first row.
    auto interrupts = StructuredSection::make(
        "Interrupts", {lamps({lamp("NMI", s.cie & 0x10), lamp("DMA", s.cie & 0x20), lamp("TIMER", s.cie & 0x40),
                              lamp("SNES", s.cie & 0x80)},
                             "SA-1 enables"),
                       lamps({lamp("NMI", s.nmi_pending), lamp("DMA", s.dma_irq_pending),
                              lamp("TIMER", s.timer_irq_pending), lamp("SNES", s.irq_pending)},
                             "SA-1 pending"),
                       lamps({lamp("CCDMA", s.sie & 0x20), lamp("SA-1", s.sie & 0x80)}, "SNES enables"),
                       lamps({lamp("CCDMA", s.cdma_irq_to_cpu), lamp("SA-1", s.irq_to_cpu)}, "SNES pending")});

    auto vector = [](std::uint16_t v) { return fmt::format("${:04X}", v); };
    // The SA-1's vectors share one array in the order reset, NMI, IRQ; the two for the SNES are
    // separate registers.
    auto vectors = StructuredSection::make(
        "Vectors", {F::field("SA-1 reset", vector(s.vectors[0])), F::field("SA-1 NMI", vector(s.vectors[1])),
                    F::field("SA-1 IRQ", vector(s.vectors[2])), F::field("SNES NMI", vector(s.snv)),
                    F::field("SNES IRQ", vector(s.siv))});

    std::vector<StructuredEntry> memory;
    constexpr std::string_view rom_labels[4] = {"ROM C", "ROM D", "ROM E", "ROM F"};
    for (unsigned k = 0; k < 4; ++k) {
        // The low three bits pick the block and bit 7 the mapping label, so $83 reads "block 3 •
        // LoROM".
        const std::uint8_t reg = s.map.rom_banks[k];
        memory.push_back(
            F::field(rom_labels[k], fmt::format("block {} \u2022 {}", reg & 7, (reg & 0x80) ? "LoROM" : "HiROM")));
    }
    // Five bits select the 8 KiB block: 3 starts at $06000 and 31, the last, at $3E000.
    memory.push_back(F::field("SNES BW-RAM", bw_ram_block(s.map.bmaps & 0x1F)));
    // Bit 7 switches the SA-1's window to the bitmap view, where seven bits count as the block
    // number instead of five: $85 reads "bitmap block 5".
    memory.push_back(F::field("SA-1 BW-RAM", (s.map.bmap & 0x80) ? fmt::format("bitmap block {}", s.map.bmap & 0x7F)
                                                                 : bw_ram_block(s.map.bmap & 0x1F)));
    memory.push_back(F::field("SNES write override", (s.sbwe & 0x80) ? "enabled" : "disabled"));
    memory.push_back(F::field("SA-1 write override", (s.cbwe & 0x80) ? "enabled" : "disabled"));
    // The protected area doubles with each step: 0 ends at $000FF and 4 at $00FFF. Large values
    // outgrow the five digits, as 15 ends at $7FFFFF.
    memory.push_back(F::field("Protected through", fmt::format("${:05X}", (256u << (s.bwpa & 0x0F)) - 1)));
    // The ruler has to come right before the two bit rows it labels.
    memory.push_back(bit_header());
    memory.push_back(bits("SNES I-RAM", s.siwp));
    memory.push_back(bits("SA-1 I-RAM", s.ciwp));
    auto memory_control = StructuredSection::make("Memory control", std::move(memory));

    const auto& a = s.arithmetic;
    // The result gets ten digits because the multiply-sum accumulator is 40 bits wide. Overflow is
    // a flag here, spelled as the register byte with bit 7 set or clear.
    auto arithmetic = StructuredSection::make(
        "Arithmetic", {F::field("Mode", fmt::format("{}  MCNT ${:02X}", arithmetic_mode(a.mcnt), a.mcnt)),
                       F::field("Operands", fmt::format("A ${:04X}  B ${:04X}", a.ma, a.mb)),
                       F::field("Result", fmt::format("${:010X}", a.mr)),
                       F::field("Overflow", fmt::format("${:02X}", a.overflow ? 0x80 : 0x00))});

    // The width is a power of two from 1 to 32 characters, and codes 6 and 7 are reserved. CDMA
    // $0D has depth code 1 and width code 3, so it reads "4 bpp  width 8 chars".
    const unsigned width_code = (s.cdma >> 2) & 7;
    const std::string width = width_code < 6 ? fmt::format("{}", 1u << width_code) : std::string("reserved");
    auto conversion = StructuredSection::make(
        "Character conversion",
        {F::field("Format", fmt::format("{}  width {} chars", conversion_depths[s.cdma & 3], width)),
         lamps({lamp("TERMINATE", s.cdma & 0x80)}, fmt::format("CDMA ${:02X}", s.cdma))});

    StructuredContent content;
    content.sections = {std::move(status),         std::move(communication), std::move(interrupts), std::move(vectors),
                        std::move(memory_control), std::move(arithmetic),    std::move(conversion)};
    return content;
}

}  // namespace zelvo::snes::debug::panels
