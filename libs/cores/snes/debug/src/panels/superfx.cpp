// The SuperFX (GSU) state panel: clock and run flags, banks, the screen format and its buffer in
// Game Pak RAM, bus grants and the one-byte buffers, the pipeline with the next opcode as the
// disassembler reads it, and the two pixel caches of PLOT.

#include <fmt/format.h>

#include "entries.hpp"
#include "panels.hpp"
#include "zelvo/snes/disasm/superfx.hpp"

namespace zelvo::snes::debug::panels {

namespace {

using F = StructuredEntry;

constexpr unsigned bits_per_pixel[4] = {2, 4, 4, 8};
// Character rows of the screen by the height index (SCMR bit 5 as bit 1, bit 2 as bit 0).
constexpr unsigned screen_rows[4] = {16, 20, 24, 32};

std::string_view bus_owner(bool gsu) { return gsu ? "GSU" : "SNES"; }

}  // namespace

StructuredContent gsu_state(const SnesMachine& machine) {
    const superfx::SuperFx& g = machine.superfx;
    const auto& r = g.r;

    auto status = StructuredSection::make(
        "Status", {lamps({lamp("GO", g.sfr & superfx::sfr_bit::go), lamp("IRQ", g.sfr & superfx::sfr_bit::irq),
                          lamp("W-ROM", g.rom_halt), lamp("W-RAM", g.ram_halt)},
                         fmt::format("{}{}", (g.clsr & 1) ? "21.4 MHz" : "10.7 MHz", (g.cfgr & 0x20) ? "  MS0" : ""))});
    status.tight = true;

    auto banks = StructuredSection::make(
        "Banks", {F::field("Program", long_address(g.pbr, g.pipeline_address)),
                  F::field("Cache base", models::debugger::format_hex(g.cbr, 16)),
                  F::field("ROM data", long_address(g.rombr, r[14])),
                  F::field("RAM data", fmt::format("{:02X}  last {:04X}", g.rambr + 0x70u, g.ram_address))});

    // The OBJ layout always spans 32 character rows.
    const unsigned bpp = bits_per_pixel[g.scmr & 3];
    const unsigned height_index = ((g.scmr >> 4) & 2) | ((g.scmr >> 2) & 1);
    const bool obj = (g.por & 0x10) != 0;
    const unsigned rows = obj ? 32 : screen_rows[height_index];
    const std::string height = obj || height_index == 3 ? std::string("OBJ") : fmt::format("{}px", rows * 8);
    // A character row is 32 characters of 8 × bpp bytes.
    const unsigned base = g.scbr * 1024u;
    auto screen = StructuredSection::make(
        "Screen", {F::field("Mode", fmt::format("{}bpp  {}", bpp, height)),
                   F::field("Buffer", fmt::format("70:{:04X} .. {:04X}  ({} KB)", base, base + bpp * rows * 256 - 1,
                                                  bpp * rows / 4)),
                   F::field("Plot cursor", fmt::format("({}, {})", r[1] & 0xFF, r[2] & 0xFF)),
                   lamps({lamp("TRANS", g.por & 0x01), lamp("DITH", g.por & 0x02), lamp("HI-NIB", g.por & 0x04),
                          lamp("FRZ", g.por & 0x08), lamp("OBJ", g.por & 0x10)},
                         fmt::format("COLR {:02X}", g.colr))});

    auto buses = StructuredSection::make(
        "Buses and buffers",
        {F::field("Bus grants", fmt::format("ROM {}  RAM {}", bus_owner(g.ron()), bus_owner(g.ran()))),
         F::field("ROM buffer", g.rom_buffer_wait != 0
                                    ? fmt::format("{:02X}  fetch in {}", g.rom_buffer, g.rom_buffer_wait)
                                    : fmt::format("{:02X}", g.rom_buffer)),
         F::field("RAM queue", g.ram_write_wait != 0 ? fmt::format("[{:04X}] = {:02X} in {}", g.ram_write_address,
                                                                   g.ram_write_data, g.ram_write_wait)
                                                     : std::string("idle")),
         F::field("Prefixes", fmt::format("SREG R{}  DREG R{}", g.src_reg, g.dst_reg))});

    const auto next =
        superfx::disassemble(g, machine.bus.cartridge, std::uint32_t{g.pbr} << 16 | g.pipeline_address, 1);
    std::vector<StructuredEntry> pipeline;
    pipeline.push_back(F::field(
        "Next op",
        fmt::format("{}  at {:04X}", next.empty() ? std::string_view() : next[0].text.view(), g.pipeline_address)));
    pipeline.push_back(F::field("Loop", fmt::format("R12 count {}  R13 target {:04X}", r[12], r[13])));
    // R15 runs one ahead of the opcode in the pipeline, except while a taken branch's target waits
    // behind its delay slot.
    if (r[15] != static_cast<std::uint16_t>(g.pipeline_address + 1))
        pipeline.push_back(F::field("Delay slot", fmt::format("then {:04X}", r[15])));
    auto pipe = StructuredSection::make("Pipeline", std::move(pipeline));

    auto caches = StructuredSection::make(
        "Pixel caches",
        {bit_header(),
         bits(SharedString(fmt::format("1st ({}, {})", g.pixel_cache.x, g.pixel_cache.y)), g.pixel_cache.mask),
         bits(SharedString(fmt::format("2nd ({}, {})", g.pixel_cache_2.x, g.pixel_cache_2.y)), g.pixel_cache_2.mask)});

    StructuredContent content;
    content.sections = {std::move(status), std::move(banks), std::move(screen),
                        std::move(buses),  std::move(pipe),  std::move(caches)};
    content.summary = SharedString(fmt::format("VCR {:02X}", superfx::version));
    return content;
}

}  // namespace zelvo::snes::debug::panels
