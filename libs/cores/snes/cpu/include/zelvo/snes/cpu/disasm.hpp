// The 65C816 disassembler of the S-CPU and the SA-1: the instruction text of every opcode, the
// annotation that names the I/O registers and the destination, and the line builder that makes one
// finished disassembly line. Memory is read only through the processor's side-effect-free peek.
// Linked by the debugger's build of the core only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/models/debugger/tokenize.hpp"
#include "zelvo/snes/cpu/bus.hpp"
#include "zelvo/snes/cpu/operand.hpp"
#include "zelvo/snes/cpu/registers.hpp"

namespace zelvo::snes::cpu::disasm {

// A processor's peek as the disassembler reads it: the S-CPU bus or the SA-1 with its machine.
// One compiled disassembler serves both; only this read differs between them.
class PeekSource {
public:
    template <PeekBus P>
    explicit PeekSource(P& bus) noexcept
        : bus_(&bus), read_([](const void* b, std::uint16_t address, std::uint8_t bank) -> std::uint8_t {
              // Peeks change nothing, but some buses declare theirs non-const.
              return static_cast<P*>(const_cast<void*>(b))->peek(address, bank);
          }) {}

    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) const { return read_(bus_, address, bank); }

private:
    const void* bus_;
    std::uint8_t (*read_)(const void*, std::uint16_t, std::uint8_t);
};

// What an instruction's text is built from: the emulation flag and P of the processor decide the
// immediate widths, the bank is the instruction's.
struct TextContext {
    const Registers& cpu;
    PeekSource bus;
    std::uint8_t bank = 0;
};

struct InstructionText {
    std::string text;
    std::uint8_t length = 1;  // opcode included, 1 to 4
};

// The text and length of the instruction at bank:address. Operand digits are lower case; an
// absolute, long, indirect-absolute or relative operand that equals a catalogued I/O register's
// address prints the register's name after the "$".
InstructionText instruction_text(std::uint16_t address, const TextContext& context);

namespace opcode_text {
// The 65C816's "nop" (length 1); other processors' disassemblers print their nop through it.
InstructionText nop();
}  // namespace opcode_text

// The colour class of a line's mnemonic, from the decode tables.
using cpu::flow_class;

// The name of the first catalogued register at a 16-bit address, in catalogue order; the bank, the
// processor and the cartridge play no part.
std::optional<std::string_view> register_name(std::uint16_t value) noexcept;

// What the line builder hands the annotation.
struct DecodedLine {
    std::string_view text;  // before the "$" in front of register names was removed
    std::optional<std::uint32_t> target;
    std::uint8_t flow_class = 0;
    std::uint8_t flow_selector = 0;
    std::uint8_t length = 1;
    // The 16-bit value whose register name the operand may print (absolute, long, indirect-absolute
    // and relative operands). A register token whose name sits at this address is annotated with
    // this address, so the SA-1's SFR at $2300 is not given the SuperFX SFR's $3030.
    std::optional<std::uint16_t> operand_address;
};

// "NAME = $XXXX" for every register token, then "→ BB:AAAA" (with " = NAME" when a register sits
// at that address) for the effective address when given, or else for the target of a transfer of
// control that names no register; pieces joined by two spaces.
std::string annotation(std::span<const models::debugger::Token> tokens, const DecodedLine& line,
                       const std::optional<EffectiveAddress>& effective_address);

// The 65C816 tokenizer configuration: registers A, X, Y, S and the catalogue's names as symbols.
const models::debugger::TokenizerConfig& tokenizer_config() noexcept;

struct BuiltLine {
    models::debugger::DisasmLine line;
    std::uint8_t length = 1;
};

// The finished line of the instruction at cpu.pb:address. Listings pass no effective address; the
// line at the live program counter may pass the operand's.
BuiltLine build_line(const Registers& cpu, PeekSource bus, std::uint16_t address,
                     const std::optional<EffectiveAddress>& effective_address = std::nullopt);

}  // namespace zelvo::snes::cpu::disasm
