// A disassembly line allocates only what it keeps: each of its texts once (a text longer than the
// in-place capacity of 15 characters adds its buffer) and its token list once at its final size.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "disasm_fixture.hpp"
#include "zelvo/snes/cpu/disasm.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// Counting replacements of the global allocation functions; GCC takes the malloc/free pair inside
// them for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zelvo::snes::cpu::disasm {
namespace {

using models::debugger::DisasmLine;
using models::debugger::TokenKind;

std::size_t text_allocations(std::size_t size) { return size == 0 ? 0 : size > 15 ? 2 : 1; }

// What the line holds: its four texts (the instruction text was written with the "$" before each
// register name, so its buffer was sized for that), its tokens' texts and the token list.
std::size_t own_allocations(const DisasmLine& line) {
    std::size_t sigils = 0;
    std::size_t n = text_allocations(line.address_text.size()) + text_allocations(line.bytes_text.size()) +
                    text_allocations(line.annotation.size());
    for (const auto& token : line.tokens) {
        n += text_allocations(token.text.size());
        if (token.kind == TokenKind::Symbol) ++sigils;
    }
    n += text_allocations(line.text.size() + sigils);
    if (!line.tokens.empty()) ++n;
    return n;
}

TEST(LineAllocations, AreOnlyTheLinesOwnTexts) {
    const std::vector<std::vector<std::uint8_t>> operands = {
        {0x12, 0x34, 0x56}, {0x00, 0x21, 0x00}, {0x38, 0x21, 0x7E}, {0x00, 0x23, 0x00}, {0xFE, 0xFF, 0xFF}};
    for (const auto& bytes : operands) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            testing::MainArrayBus bus;
            bus.place(0x00, 0x2100, {static_cast<std::uint8_t>(opcode), bytes[0], bytes[1], bytes[2]});
            const Registers r = testing::native(0x00);
            for (const bool live : {false, true}) {
                const std::optional<EffectiveAddress> effective =
                    live ? std::optional<EffectiveAddress>(EffectiveAddress{0x2138, 0x7E, 0, 0}) : std::nullopt;
                const std::size_t before = allocations.load();
                BuiltLine built = build_line(r, PeekSource(bus), 0x2100, effective);
                const std::size_t made = allocations.load() - before;
                EXPECT_EQ(made, own_allocations(built.line)) << built.line.text.view() << " " << opcode;
            }
        }
    }
}

}  // namespace
}  // namespace zelvo::snes::cpu::disasm
