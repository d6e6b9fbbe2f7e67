/*
 * Turns memory into disassembly lines for the debugger, in ARM or Thumb encoding. For each address
 * the instruction word is decoded into facts (control flow, target, data note), the facts are
 * packed into a LineKey, and build_line makes the finished line from address, width and key alone.
 * That makes the key the test for reuse: a cached line holds as long as a freshly made key equals
 * the stored one. The cache keeps the last window listed. Asking for the same window again updates
 * it in place, while another window is assembled beside it and then swapped in.
 */
#include "zelvo/gba/debug/listing.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "zelvo/gba/cpu/decoder.hpp"
#include "zelvo/gba/debug/text.hpp"

namespace zelvo::gba::debug {

namespace {

using cpu::ArmForm;
using cpu::ArmMnemonic;
using cpu::ThumbForm;
using models::debugger::DisasmLine;
using models::debugger::FlowKind;
using models::debugger::TokenKind;

constexpr std::string_view processor_id = "gba.arm7tdmi";

constexpr std::string_view register_names[] = {"r0",  "r1",  "r2", "r3",  "r4",  "r5",   "r6",
                                               "r7",  "r8",  "r9", "r10", "r11", "r12",  "r13",
                                               "r14", "r15", "sp", "lr",  "pc",  "cpsr", "spsr"};

// Answers no for each word, so the tokenizer is given no symbol names to recognise.
bool no_symbols(std::string_view) { return false; }

// Folds only the letters A to Z. Other characters must match exactly, and the result does not
// depend on the locale.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The destination of a bx: bit 0 selects Thumb, else the word-aligned ARM address.
constexpr std::uint32_t bx_destination(std::uint32_t v) { return (v & 1) != 0 ? v & ~1u : v & ~3u; }

// Decodes the ARM immediate operand: eight bits rotated right by twice the four-bit field above
// them. With low bits 0x4FF the value is 0xFF and the rotation 8, giving 0xFF000000. Rotation 0 is
// handled apart because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t rotated_immediate(std::uint32_t w) {
    const std::uint32_t v = w & 0xFF;
    const unsigned rot = ((w >> 8) & 0xF) * 2;
    return rot == 0 ? v : (v >> rot) | (v << (32 - rot));
}

// A pc-relative data annotation: the address a literal or an address computation names, and the
// literal's value.
struct Note {
    std::uint8_t kind = 0;  // as LineKey::note
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    // Kind 1 carries an address alone and kind 2 an address with the value found there. Kind 0,
    // the default, means no note. build_line chooses the annotation's format by this number.
    static Note to(std::uint32_t address) { return {1, address, 0}; }
    static Note literal(std::uint32_t address, std::uint32_t value) { return {2, address, value}; }
};

// What decoding found out about one instruction. The target stays empty when it cannot be told
// from the code, as for a register branch that is not about to execute.
struct LineFacts {
    FlowKind flow = FlowKind::None;
    std::optional<std::uint32_t> target;
    TokenKind kind = TokenKind::MnemonicAlu;
    Note annotation;
};

// Processor state shared by the lines of one listing. The register pointer refers into the
// machine, so the struct must not outlive it. The lr field is already masked to an instruction
// address, unlike the raw r14 in regs.
struct Live {
    bool arm_live_possible;
    bool thumb_live_possible;
    std::uint32_t pc;
    std::uint32_t lr;
    const std::array<std::uint32_t, 16>* regs;
};

// Derives flow, target, colour and data note for the ARM word w at address a. Register contents
// are consulted only when live is set, because they describe just the instruction about to
// execute. For other lines they would give a misleading target.
LineFacts arm_facts(const core::GbaCore& m, std::uint32_t a, std::uint32_t w, bool live, const Live& state) {
    LineFacts f;
    const auto form = cpu::decode_arm(w);
    const unsigned rd = (w >> 12) & 15, rn = (w >> 16) & 15, rm = w & 15;
    const ArmMnemonic mn = cpu::ARM_MNEMONIC_OF_FORM[static_cast<std::size_t>(form)];
    switch (mn) {
        case ArmMnemonic::undefined: f.kind = TokenKind::Other; break;
        case ArmMnemonic::b: {
            f.kind = TokenKind::MnemonicFlow;
            const bool link = (w & (1u << 24)) != 0;
            // A linked branch counts as a call even when it is conditional, since the condition is
            // recorded separately in the key. Without link, condition 14 (always) separates a jump
            // from a branch that may fall through.
            f.flow = link ? FlowKind::Call : (w >> 28) == 14 ? FlowKind::Jump : FlowKind::Branch;
            // Shifting left and then arithmetically right by 8 sign-extends the 24-bit offset,
            // which counts words. For 0xEAFFFFFE the field is -2, so the offset is -8 and the
            // target a + 8 - 8 is the instruction itself.
            const auto offset = static_cast<std::uint32_t>((static_cast<std::int32_t>(w << 8) >> 8) * 4);
            f.target = a + 8 + offset;
            break;
        }
        case ArmMnemonic::bx:
            f.kind = TokenKind::MnemonicFlow;
            f.flow = rm == 14 ? FlowKind::Return : FlowKind::Jump;
            // When the operand is r15, the value read is the instruction's address plus 8, so it
            // is computed from a and not taken from the register array, whose r15 follows the
            // pipeline.
            if (live) f.target = rm == 14 ? state.lr : bx_destination(rm == 15 ? a + 8 : (*state.regs)[rm]);
            break;
        case ArmMnemonic::swi:
            f.kind = TokenKind::MnemonicFlow;
            f.flow = FlowKind::Call;
            f.target = 0x00000008;  // the software-interrupt vector
            break;
        case ArmMnemonic::mov:
            f.kind = TokenKind::MnemonicTransfer;
            // The mask keeps the immediate flag, the shift fields and the source register. It
            // equals 0xE only for an unshifted move from r14, such as 0xE1A0F00E, the classic
            // return. Any other move into r15 is a plain jump.
            if (rd == 15) f.flow = (w & 0x2000FFF) == 0xE ? FlowKind::Return : FlowKind::Jump;
            break;
        case ArmMnemonic::ldr:
        case ArmMnemonic::ldrh:
        case ArmMnemonic::ldrsb:
        case ArmMnemonic::ldrsh:
            f.kind = TokenKind::MnemonicData;
            if (rd == 15) f.flow = FlowKind::Jump;
            break;
        case ArmMnemonic::ldm:
            f.kind = TokenKind::MnemonicData;
            // Bit 15 of the register list means r15 is loaded. With r13 as the base this is a pop
            // from the stack and taken as a return. With another base it is a jump.
            if ((w & (1u << 15)) != 0) f.flow = rn == 13 ? FlowKind::Return : FlowKind::Jump;
            break;
        case ArmMnemonic::stm:
        case ArmMnemonic::str:
        case ArmMnemonic::strh:
        case ArmMnemonic::swp: f.kind = TokenKind::MnemonicData; break;
        case ArmMnemonic::mrs:
        case ArmMnemonic::msr: f.kind = TokenKind::MnemonicOther; break;
        // Kept out of the default case because bits 12 to 15 do not name an ordinary destination
        // here: comparisons write no register and multiplies lay out their fields differently. A
        // 15 in those bits must not be read as a jump.
        case ArmMnemonic::cmn:
        case ArmMnemonic::cmp:
        case ArmMnemonic::teq:
        case ArmMnemonic::tst:
        case ArmMnemonic::mul:
        case ArmMnemonic::smlal:
        case ArmMnemonic::smull:
        case ArmMnemonic::umlal:
        case ArmMnemonic::umull: f.kind = TokenKind::MnemonicAlu; break;
        default:  // the remaining data-processing operations
            f.kind = TokenKind::MnemonicAlu;
            if (rd == 15) f.flow = FlowKind::Jump;
            break;
    }
    // Literals addressed from the pc; the pc reads 8 ahead of the instruction in ARM state.
    if (rn == 15) {
        const std::uint32_t base = a + 8;
        const auto transfer_address = [&] {
            if ((w & (1u << 24)) == 0) return base;  // post-indexed: the base itself
            const std::uint32_t off = w & 0xFFF;
            // Bit 23 chooses whether the 12-bit offset is added or subtracted. For an instruction
            // at 0x08000100 with offset 0x10, adding gives 0x08000118 and subtracting 0x080000F8.
            return (w & (1u << 23)) != 0 ? base + off : base - off;
        };
        // The form has to be checked as well as rn, because other encodings can carry 15 in the
        // same bits. The bx word 0xE12FFF1E does, and it matches none of these forms.
        if (form == ArmForm::add_imm) {
            f.annotation = Note::to(base + rotated_immediate(w));
        } else if (form == ArmForm::sub_imm) {
            f.annotation = Note::to(base - rotated_immediate(w));
        } else if (form == ArmForm::ldr_imm) {
            const std::uint32_t at = transfer_address();
            std::uint32_t value;
            if ((w & (1u << 22)) != 0) {
                value = m.bus.peek8(at) & 0xFF;
            } else {
                // An unaligned word load returns the aligned word rotated by the misalignment.
                const std::uint32_t word = m.bus.peek32(at & ~3u);
                // With an address ending in 1 the rotation is 8, so the aligned word 0x44332211
                // loads as 0x11443322. A zero rotation again has to avoid the shift by 32.
                const unsigned rot = 8 * (at & 3);
                value = rot == 0 ? word : (word >> rot) | (word << (32 - rot));
            }
            f.annotation = Note::literal(at, value);
        } else if (form == ArmForm::str_imm) {
            // A store gets the address alone, because what memory holds there now is not what the
            // instruction will write.
            f.annotation = Note::to(transfer_address());
        }
    }
    return f;
}

// The Thumb counterpart of arm_facts. The pc reads 4 ahead of the instruction here, and a long
// branch with link is split over two halfwords, so the second half has to look back at the first.
LineFacts thumb_facts(const core::GbaCore& m, std::uint32_t a, std::uint16_t h, bool live, const Live& state) {
    LineFacts f;
    const auto form = cpu::decode_thumb(h);
    const auto sext = [](std::uint32_t v, unsigned bits) {
        // Moves the field's sign bit up to bit 31 and shifts back arithmetically. The eight-bit
        // value 0xFE becomes -2, so a conditional branch holding it lands on a + 4 - 4, its own
        // address.
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v << (32 - bits)) >> (32 - bits));
    };
    // High-register forms split the destination number: its top bit sits in bit 7 of the halfword,
    // away from the low three. The source is four adjacent bits, so 0x4770 gives hs = 14, which is
    // bx lr. These values mean nothing for other forms and are used only in the high-register
    // cases.
    const unsigned hd = (h & 7) | ((h >> 4) & 8), hs = (h >> 3) & 15;
    switch (form) {
        case ThumbForm::undefined: f.kind = TokenKind::Other; break;
        case ThumbForm::b_cond:
            f.kind = TokenKind::MnemonicFlow;
            f.flow = FlowKind::Branch;
            f.target = a + 4 + sext(h & 0xFF, 8) * 2;
            break;
        case ThumbForm::b:
            f.kind = TokenKind::MnemonicFlow;
            f.flow = FlowKind::Jump;
            f.target = a + 4 + sext(h & 0x7FF, 11) * 2;
            break;
        // The first half of a long branch only prepares the link register, so it has no flow of
        // its own. The call is reported on the second half.
        case ThumbForm::blh: f.kind = TokenKind::MnemonicFlow; break;
        case ThumbForm::bll: {
            f.kind = TokenKind::MnemonicFlow;
            f.flow = FlowKind::Call;
            // The target needs the high part from the halfword before.
            const auto prev = static_cast<std::uint16_t>(m.bus.peek16(a - 2));
            // The first half adds its signed offset in 4 KiB units to its own pc, which is a - 2 +
            // 4 = a + 2, and this half adds its offset in halfwords. With 0xF000 at 0x08000100 and
            // 0xF801 at 0x08000102 the target is 0x08000104 + 2 = 0x08000106. If the preceding
            // halfword is not a first half, the line remains a call without a target.
            if (cpu::decode_thumb(prev) == ThumbForm::blh)
                f.target = a + 2 + (h & 0x7FFu) * 2 + sext(prev & 0x7FF, 11) * 4096;
            break;
        }
        case ThumbForm::bx:
            f.kind = TokenKind::MnemonicFlow;
            f.flow = hs == 14 ? FlowKind::Return : FlowKind::Jump;
            // Reading r15 gives a + 4 with bit 0 clear, so such a bx enters ARM state at the
            // word-aligned address. From 0x08000102 it goes to 0x08000104.
            if (live) f.target = hs == 14 ? state.lr : bx_destination(hs == 15 ? a + 4 : (*state.regs)[hs]);
            break;
        case ThumbForm::add_high:
            if (hd == 15) f.flow = FlowKind::Jump;
            break;
        case ThumbForm::mov_high:
            f.kind = TokenKind::MnemonicTransfer;
            if (hd == 15) f.flow = hs == 14 ? FlowKind::Return : FlowKind::Jump;
            break;
        case ThumbForm::mov_imm8: f.kind = TokenKind::MnemonicTransfer; break;
        case ThumbForm::pop:
            f.kind = TokenKind::MnemonicData;
            // Bit 8 adds r15 to the registers popped, which is the usual end of a Thumb function.
            // Without it the pop is an ordinary data transfer.
            if ((h & 0x100) != 0) f.flow = FlowKind::Return;
            break;
        case ThumbForm::swi:
            f.kind = TokenKind::MnemonicFlow;
            f.flow = FlowKind::Call;
            f.target = 0x00000008;
            break;
        // The pc is rounded down to a word before the offset is added. At 0x08000102 with
        // immediate 1 the address is 0x08000100 + 4 + 4 = 0x08000108.
        case ThumbForm::add_pc: f.annotation = Note::to((a & ~3u) + 4 + (h & 0xFFu) * 4); break;
        case ThumbForm::ldr_pc: {
            f.kind = TokenKind::MnemonicData;
            // The same rounding makes this address word-aligned, so the loaded value needs no
            // rotation, unlike an ARM literal load.
            const std::uint32_t at = (a & ~3u) + 4 + (h & 0xFFu) * 4;
            f.annotation = Note::literal(at, m.bus.peek32(at));
            break;
        }
        case ThumbForm::ldmia:
        case ThumbForm::ldr_reg:
        case ThumbForm::ldr_sp:
        case ThumbForm::ldr_imm:
        case ThumbForm::ldrb_imm:
        case ThumbForm::ldrb_reg:
        case ThumbForm::ldrh_imm:
        case ThumbForm::ldrh_reg:
        case ThumbForm::ldrsb_reg:
        case ThumbForm::ldrsh_reg:
        case ThumbForm::push:
        case ThumbForm::stmia:
        case ThumbForm::str_reg:
        case ThumbForm::str_sp:
        case ThumbForm::str_imm:
        case ThumbForm::strb_imm:
        case ThumbForm::strb_reg:
        case ThumbForm::strh_imm:
        case ThumbForm::strh_reg: f.kind = TokenKind::MnemonicData; break;
        default: break;
    }
    return f;
}

}  // namespace

// Tokenizer callback for words the register list does not cover: shift names, and status registers
// with a field suffix. Case is ignored, and token_kind_none hands the word back unclassified.
std::uint8_t classify_arm_token(std::string_view word) {
    constexpr std::string_view shifts[] = {"lsl", "lsr", "asr", "ror", "rrx"};
    if (word.size() == 3) {
        for (std::string_view s : shifts)
            if (equal_ignoring_case(word, s)) return static_cast<std::uint8_t>(TokenKind::MnemonicAlu);
    }
    const std::size_t underscore = word.find('_');
    // The underscore must follow exactly four characters, with at least one more after it. "cpsr_"
    // is therefore turned down here, and so is a bare "cpsr", which the register name list already
    // holds.
    if (underscore == std::string_view::npos || underscore != 4 || word.size() == 5)
        return models::debugger::token_kind_none;
    const std::string_view psr = word.substr(0, 4);
    if (!equal_ignoring_case(psr, "cpsr") && !equal_ignoring_case(psr, "spsr"))
        return models::debugger::token_kind_none;
    // Field letters may come in any order and may repeat. "CPSR_fc" is a register, while "cpsr_q"
    // is not.
    for (const char c : word.substr(5)) {
        const char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (l != 'c' && l != 'f' && l != 's' && l != 'x') return models::debugger::token_kind_none;
    }
    return static_cast<std::uint8_t>(TokenKind::Register);
}

const models::debugger::TokenizerConfig& arm_tokenizer_config() {
    // Built on first use and kept for the rest of the program, so the returned reference stays
    // valid.
    static const models::debugger::TokenizerConfig config{register_names, &no_symbols, &classify_arm_token};
    return config;
}

namespace {

// Must depend on nothing but its address, width and key. Reading the machine here would let a
// cached line go stale without its key changing. The text argument is a scratch buffer the caller
// reuses from line to line, so its previous contents are discarded first.
DisasmLine build_line(std::uint32_t addr, std::uint32_t width, const LineKey& key, std::string& text) {
    text.clear();
    decoder::StringSink sink(text);
    if (key.thumb)
        decoder::thumb_text(static_cast<std::uint16_t>(key.word), sink);
    else
        decoder::arm_text(key.word, sink);
    std::string bytes;
    bytes.reserve(width * 3);
    for (std::uint32_t i = 0; i < width; ++i) {
        if (i > 0) bytes += ' ';
        // Bytes are printed in memory order, lowest first: the word 0xE12FFF1E appears as "1E FF
        // 2F E1".
        fmt::format_to(std::back_inserter(bytes), "{:02X}", (key.word >> (8 * i)) & 0xFF);
    }
    DisasmLine line;
    line.address = addr;
    line.length = static_cast<std::uint8_t>(width);
    line.address_text = SharedString(fmt::format("{:08X}", addr));
    line.bytes_text = SharedString(std::move(bytes));
    line.text = SharedString(text);
    line.tokens =
        models::debugger::tokenize::tokenize_line(text, static_cast<TokenKind>(key.token_kind), arm_tokenizer_config());
    // A line has one annotation at most. A data note wins over a branch target, but the target is
    // still stored in line.target below.
    if (key.note == 1)
        line.annotation = SharedString(fmt::format("→ {:08X}", key.note_address));
    else if (key.note == 2)
        line.annotation = SharedString(fmt::format("[{:08X}] = {:08X}", key.note_address, key.note_value));
    else if (key.target)
        line.annotation = SharedString(fmt::format("→ {:08X}", *key.target));
    line.target = key.target;
    line.flow = static_cast<FlowKind>(key.flow);
    line.conditional = key.conditional;
    return line;
}

// The most lines a cache keeps: a view's window, not a whole listing a script asks for.
constexpr std::uint64_t cached_lines_limit = 1024;

}  // namespace

namespace {

Live live_state(const core::GbaCore& m) {
    const bool state_thumb = (m.cpu.cpsr & cpu::CPSR_T) != 0;
    // The raw r14 may carry the Thumb bit, so 0x08000101 is turned into the address 0x08000100
    // here. Only one of the two flags is set, so a listing in the other instruction set has no
    // live line.
    return {!state_thumb, state_thumb, m.cpu.current_pc(), bx_destination(m.cpu.regs[14]), &m.cpu.regs};
}

// Used both for making keys and for the quick check in disassemble, so the two words compare equal
// when memory is unchanged. The mask keeps a Thumb word to its 16 bits.
std::uint32_t instruction_word(const core::GbaCore& m, std::uint32_t addr, bool thumb) {
    return thumb ? m.bus.peek16(addr) & 0xFFFF : m.bus.peek32(addr);
}

// Everything the line at `addr` is made from, read through the peeks.
LineKey line_key(const core::GbaCore& m, std::uint32_t addr, bool thumb, bool live, const Live& state) {
    LineKey key;
    key.word = instruction_word(m, addr, thumb);
    key.thumb = thumb;
    LineFacts f;
    if (thumb) {
        f = thumb_facts(m, addr, static_cast<std::uint16_t>(key.word), live, state);
        key.conditional = cpu::decode_thumb(static_cast<std::uint16_t>(key.word)) == ThumbForm::b_cond;
    } else {
        f = arm_facts(m, addr, key.word, live, state);
        // Any condition other than 14 counts as conditional, including 15.
        key.conditional = (key.word >> 28) != 14;
    }
    key.flow = static_cast<std::uint8_t>(f.flow);
    // Control flow overrides the colour chosen by the decoder, so a pop that loads r15 is shown as
    // a flow instruction although its case chose the data colour.
    key.token_kind = static_cast<std::uint8_t>(f.flow != FlowKind::None ? TokenKind::MnemonicFlow : f.kind);
    key.target = f.target;
    key.note = f.annotation.kind;
    key.note_address = f.annotation.address;
    key.note_value = f.annotation.value;
    return key;
}

// Whether a key read more than its instruction word: the live registers, the literal a load reads, or the
// halfword before a long branch's second half. Any other key follows from its word (and address) alone.
bool reads_around(const LineKey& key, bool live) {
    return live || key.note == 2 ||
           (key.thumb && cpu::decode_thumb(static_cast<std::uint16_t>(key.word)) == ThumbForm::bll);
}

}  // namespace

// Lists up to request.count lines from request.start. An unknown processor or mode gives an empty
// list, and without a mode the processor's current state decides. The cache may be null, in which
// case each line is built anew.
std::vector<DisasmLine> disassemble(const core::GbaCore& m, std::string_view cpu,
                                    const models::debugger::DisasmRequest& request, ListingCache* cache) {
    std::vector<DisasmLine> lines;
    if (cpu != processor_id) return lines;
    bool thumb = (m.cpu.cpsr & cpu::CPSR_T) != 0;
    if (request.mode) {
        const std::string_view mode = *request.mode;
        if (mode == "arm")
            thumb = false;
        else if (mode == "thumb")
            thumb = true;
        else
            return lines;
    }
    const std::uint32_t width = thumb ? 2 : 4;
    const Live state = live_state(m);
    const bool live_possible = thumb ? state.thumb_live_possible : state.arm_live_possible;
    // The start is rounded down to an instruction boundary, so 0x08000003 in ARM mode begins at
    // 0x08000000. Using 64 bits lets the address reach 0x100000000 after the last line. A listing
    // from 0xFFFFFFF8 in ARM mode has two lines, however many are asked for.
    std::uint64_t a = request.start & ~(width - 1);
    // The lines below the end of the address space, no more than asked for.
    const std::uint64_t count = std::min<std::uint64_t>(request.count, (0x100000000ull - a) / width);
    // No more than a view ever shows is reserved: a huge count must not reserve gigabytes before the first line.
    constexpr std::uint64_t reserve_limit = 0x10000;
    lines.reserve(static_cast<std::size_t>(std::min(count, reserve_limit)));
    // Single-line and very long requests do not replace the cached window, though they may still
    // take lines from it. Otherwise a lookup of one address would throw away the visible listing.
    const bool keep = cache && request.count > 1 && request.count <= cached_lines_limit;
    std::string text;
    // The stored size is compared with the clipped count, because a window at the top of the
    // address space holds fewer lines than were requested.
    if (keep && cache->width == width && cache->first == a && cache->lines.size() == count) {
        // The window listed last, asked for again (every frame of a running game): a line whose word is as it was
        // and that read nothing around it is the line kept; the others are read again, and built again where
        // their key changed. Nothing of the window is moved.
        for (ListingCache::Line& kept : cache->lines) {
            const auto addr = static_cast<std::uint32_t>(a);
            a += width;
            const bool live = live_possible && addr == state.pc;
            // The cheap path: one peek and a comparison, without decoding. It is valid only for
            // lines whose key follows from word and address, hence the two conditions before the
            // comparison.
            if (!kept.reads_around && !live && instruction_word(m, addr, thumb) == kept.key.word) {
                lines.push_back(kept.line);
                continue;
            }
            const LineKey key = line_key(m, addr, thumb, live, state);
            if (!(key == kept.key)) {
                kept.line = build_line(addr, width, key, text);
                kept.key = key;
            }
            // Marks the line built for the current pc as well. On the next listing it is read
            // again even if the pc has moved on, so a target taken from the registers does not
            // linger.
            kept.reads_around = reads_around(key, live);
            lines.push_back(kept.line);
        }
        return lines;
    }
    // The new window is collected in next while lines stays intact, because find still searches
    // the old window for lines both have in common, as after scrolling.
    if (keep) cache->next.clear();
    for (std::uint64_t n = 0; n < count; ++n, a += width) {
        const auto addr = static_cast<std::uint32_t>(a);
        const bool live = live_possible && addr == state.pc;
        const LineKey key = line_key(m, addr, thumb, live, state);
        ListingCache::Line* kept = cache ? cache->find(addr, width) : nullptr;
        // An entry at the right address whose key differs is out of date and is treated as if none
        // had been found.
        if (kept && !(kept->key == key)) kept = nullptr;
        if (keep) {
            if (kept)
                cache->next.push_back({key, std::move(kept->line), reads_around(key, live)});
            else
                cache->next.push_back({key, build_line(addr, width, key, text), reads_around(key, live)});
            lines.push_back(cache->next.back().line);
        } else {
            lines.push_back(kept ? kept->line : build_line(addr, width, key, text));
        }
    }
    if (keep) {
        // Swapping leaves the old window's storage in next, ready for the following rebuild.
        std::swap(cache->lines, cache->next);
        // Worked out from the request again, because a has by now advanced past the last line.
        cache->first = static_cast<std::uint32_t>(request.start & ~(width - 1));
        cache->width = width;
    }
    return lines;
}

}  // namespace zelvo::gba::debug
