// The SuperFX listing: the prefix state carried from line to line and the finished lines.

#include <algorithm>
#include <string>

#include "superfx_forms.hpp"
#include "zelvo/snes/disasm/hex_text.hpp"
#include "zelvo/snes/disasm/superfx.hpp"

namespace zelvo::snes::superfx {

namespace {

using disasm::append_hex;
using models::debugger::DisasmLine;

// The prefix flags in force for the next instruction to decode. alt1 and alt2 add up: alt1
// followed by alt2 leaves the same state as alt3.
struct PrefixState {
    bool alt1 = false;
    bool alt2 = false;
    bool b = false;

    // What the GSU does to its prefix flags after each instruction: alt1/alt2/alt3 select the
    // alternate set and drop a pending "with"; "with" sets B; to and from are themselves prefixes
    // and keep everything; any other instruction ends the prefix sequence.
    void after(Operation operation) noexcept {
        switch (operation) {
            case Operation::Alt1:
                alt1 = true;
                b = false;
                break;
            case Operation::Alt2:
                alt2 = true;
                b = false;
                break;
            case Operation::Alt3:
                alt1 = alt2 = true;
                b = false;
                break;
            // Leaves alt1 and alt2 as they are, so an alternate set chosen before "with" still
            // applies after it.
            case Operation::With: b = true; break;
            case Operation::To:
            case Operation::From: break;
            default: alt1 = alt2 = b = false; break;
        }
    }
};

}  // namespace

// Decodes straight through without following jumps. Each line's form depends on the prefixes left
// by the line before, so a start in the middle of a prefix sequence is right only if sfr describes
// it.
std::vector<DisasmLine> disassemble(const cartridge::SnesCartridge& cart, std::uint16_t sfr, std::uint32_t start,
                                    std::uint64_t count) {
    const GsuBus bus{cart};
    const auto bank = static_cast<std::uint8_t>(start >> 16);
    auto offset = static_cast<std::uint16_t>(start);
    PrefixState state{(sfr & sfr_bit::alt1) != 0, (sfr & sfr_bit::alt2) != 0, (sfr & sfr_bit::b) != 0};
    const auto& config = tokenizer_config();

    std::vector<DisasmLine> lines;
    // The count comes from the caller and may be huge, so the reservation stops at 65536 lines;
    // longer listings grow as they go.
    lines.reserve(std::min<std::uint64_t>(count, 0x10000));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t opcode = bus.peek(bank, offset);
        const Form form = form_of(opcode, state_index(state.alt1, state.alt2, state.b));
        const Operation operation = operation_of(form);
        InstructionText built = opcode_text::builder(form)(opcode, bus, bank, offset);
        // A length of at least 1 keeps the offset moving; with 0 the loop would repeat the same
        // address.
        const std::uint8_t length = built.length < 1 ? std::uint8_t{1} : built.length;

        // Must come before tokenizing, so that the tokens are cut from the text the line finally
        // shows.
        models::debugger::tokenize::strip_symbol_sigils_in_place(built.text, config);
        const SharedString text(std::move(built.text));
        auto tokens = models::debugger::tokenize::tokenize_line(text.view(), mnemonic_kind(operation, form), config);

        std::optional<std::uint32_t> target;
        std::string note;
        const std::uint32_t bank_base = static_cast<std::uint32_t>(bank) << 16;
        // The relative branches. The displacement is signed and counts from the byte after the
        // two-byte instruction: at offset 0x8000, byte 0xFE gives 0x8000 again. The cast to 16
        // bits keeps the target in the same bank.
        if (opcode >= 0x05 && opcode <= 0x0F) {
            const auto displacement = static_cast<std::int8_t>(bus.peek(bank, static_cast<std::uint16_t>(offset + 1)));
            const auto to = static_cast<std::uint16_t>(offset + 2 + displacement);
            target = bank_base | to;
            note.reserve(13);
            note.append("\u2192 ");
            append_hex(note, bank, 2, true);
            note.push_back(':');
            append_hex(note, to, 4, true);
        }

        std::string address_text;
        address_text.reserve(7);
        append_hex(address_text, bank, 2, true);
        address_text.push_back(':');
        append_hex(address_text, offset, 4, true);

        std::string bytes_text;
        bytes_text.reserve(3u * length);
        for (unsigned k = 0; k < length; ++k) {
            if (k != 0) bytes_text.push_back(' ');
            append_hex(bytes_text, bus.peek(bank, static_cast<std::uint16_t>(offset + k)), 2, true);
        }

        DisasmLine line = DisasmLine::make(bank_base | offset, length, std::move(address_text), std::move(bytes_text),
                                           std::string_view{}, std::move(tokens));
        // The tokens were cut from this text; the line shares it rather than copying it.
        line.text = text;
        line.target = target;
        line.flow = flow_class(operation, form);
        // Opcode 0x05 is bra, which is always taken, so the range starts one later than the one
        // for targets. 0x3C is loop: conditional, but its destination is in a register, so it has
        // no target.
        line.conditional = (opcode >= 0x06 && opcode <= 0x0F) || opcode == 0x3C;
        lines.push_back(DisasmLine::set_annotation(std::move(line), std::move(note)));

        // Only now may the state change: the form above had to be chosen with the prefixes in
        // force before this instruction.
        state.after(operation);
        offset = static_cast<std::uint16_t>(offset + length);
    }
    return lines;
}

std::vector<DisasmLine> disassemble(const SuperFx& gsu, const cartridge::SnesCartridge& cart, std::uint32_t start,
                                    std::uint64_t count) {
    return disassemble(cart, gsu.sfr, start, count);
}

}  // namespace zelvo::snes::superfx
