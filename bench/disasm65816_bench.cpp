// 65C816 disassembly speed: a listing of 10,000 lines of a typical mix (register stores, immediates,
// direct-page and indexed accesses, calls, branches, long addresses, block moves) over a byte-array
// bus, as the debugger lists code. The line vector is reserved once; every other allocation must be
// one of the lines' own texts or token lists, which the counters compare.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "zelvo/snes/cpu/disasm.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace {

namespace disasm = zelvo::snes::cpu::disasm;
using zelvo::models::debugger::DisasmLine;
using zelvo::models::debugger::TokenKind;

// One bank of code, read without side effects.
struct BankBus {
    std::array<std::uint8_t, 0x10000> bytes{};
    std::uint8_t peek(std::uint16_t address, std::uint8_t) const { return bytes[address]; }
};

// 8-bit A and index (P = $30), as a typical SNES program runs its set-up code.
const std::vector<std::uint8_t> kMix = {
    0x78,                    // sei
    0x18,                    // clc
    0xFB,                    // xce
    0xC2, 0x30,              // rep #$30
    0xE2, 0x30,              // sep #$30
    0xA9, 0x8F,              // lda #$8f
    0x8D, 0x00, 0x21,        // sta INIDISP
    0x9C, 0x0B, 0x42,        // stz MDMAEN
    0xA2, 0x00,              // ldx #$00
    0xBD, 0x00, 0x90,        // lda $9000,x
    0x9D, 0x18, 0x21,        // sta VMDATAL,x
    0xE8,                    // inx
    0xE0, 0x40,              // cpx #$40
    0xD0, 0xF5,              // bne
    0xA5, 0x10,              // lda $10
    0x85, 0x12,              // sta $12
    0xB1, 0x14,              // lda ($14),y
    0x20, 0x00, 0x81,        // jsr $8100
    0x22, 0x00, 0x80, 0xC0,  // jsl $c08000
    0xAF, 0x10, 0x00, 0x7E,  // lda $7e0010
    0x8F, 0x38, 0x21, 0x00,  // sta OAMDATAREAD
    0x54, 0x7E, 0x7F,        // mvn $7f,$7e
    0x80, 0x02,              // bra
    0x4C, 0x00, 0x80,        // jmp $8000
    0x6B,                    // rtl
};

std::uint64_t text_allocations(std::size_t size) { return size == 0 ? 0 : size > 15 ? 2 : 1; }

// What a line keeps: its texts (the instruction text was sized with the "$" before each register
// name), its tokens' texts and its token list.
std::uint64_t own_allocations(const DisasmLine& line) {
    std::size_t sigils = 0;
    std::uint64_t n = text_allocations(line.address_text.size()) + text_allocations(line.bytes_text.size()) +
                      text_allocations(line.annotation.size());
    for (const auto& token : line.tokens) {
        n += text_allocations(token.text.size());
        if (token.kind == TokenKind::Symbol) ++sigils;
    }
    return n + text_allocations(line.text.size() + sigils) + (line.tokens.empty() ? 0 : 1);
}

void BM_List10000Lines(benchmark::State& state) {
    static BankBus bus;
    for (std::size_t i = 0; i < bus.bytes.size(); ++i) bus.bytes[i] = kMix[i % kMix.size()];
    zelvo::snes::cpu::Registers cpu;
    cpu.emulation = false;
    cpu.p = 0x30;
    cpu.pb = 0x00;
    constexpr int kLines = 10000;

    std::vector<disasm::BuiltLine> lines;
    lines.reserve(kLines);
    std::uint64_t made = 0;
    std::uint64_t kept = 0;
    for (auto _ : state) {
        lines.clear();
        const std::uint64_t before = zelvo::test_support::allocation_count();
        std::uint16_t pc = 0x8000;
        for (int i = 0; i < kLines; ++i) {
            lines.push_back(disasm::build_line(cpu, disasm::PeekSource(bus), pc));
            pc = static_cast<std::uint16_t>(pc + lines.back().length);
        }
        made += zelvo::test_support::allocation_count() - before;
        state.PauseTiming();
        for (const auto& built : lines) kept += own_allocations(built.line);
        state.ResumeTiming();
        benchmark::DoNotOptimize(lines.data());
    }
    if (made != kept) state.SkipWithError("a line allocated more than its own texts");
    state.counters["allocations_per_line"] = static_cast<double>(made) / (state.iterations() * double{kLines});
    state.counters["own_texts_per_line"] = static_cast<double>(kept) / (state.iterations() * double{kLines});
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_List10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
