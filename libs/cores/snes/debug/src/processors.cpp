// The debugger's view of the four SNES processors: their register listings and writes, program
// counters, the address notation of each memory space, and the change key of a code listing.

#include <array>

#include <fmt/format.h>

#include "processor_select.hpp"
#include "zelvo/common/siphash.hpp"
#include "zelvo/snes/cpu/disasm.hpp"
#include "zelvo/snes/cpu/operand.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/snes/superfx/superfx.hpp"

namespace zelvo::snes::debug {

namespace {

using models::debugger::RegisterEntry;
using models::debugger::RegisterFlag;

// Shifting a 32-bit one by 32 is undefined, so full width is a case of its own; 8 bits give $FF.
constexpr std::uint32_t width_mask(std::uint8_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// The value is cut to the stated width, so a 16-bit accumulator of $1234 listed with 8 bits shows
// $34. The register itself is not touched.
void add_register(RegisterView& view, std::string_view name, std::uint32_t value, std::uint8_t bits) {
    view.registers.push_back(RegisterEntry{SharedString(name), value & width_mask(bits), bits, 0});
}

// A flag of a status register, by its mask in the chip's own bit table.
struct FlagBit {
    std::string_view name;
    // Sixteen bits wide because the GSU's SFR is a 16-bit register; the other two chips use only
    // the low byte.
    std::uint16_t mask;
};

// The flags are listed in table order, so the tables below also set the order in the view.
void add_flags(RegisterView& view, std::span<const FlagBit> flags, std::uint32_t status) {
    for (const FlagBit& f : flags) view.flags.push_back(RegisterFlag{SharedString(f.name), (status & f.mask) != 0});
}

namespace pf = cpu::flag;
// Bit 7 down to bit 0 of P, the usual NVMXDIZC order.
constexpr std::array<FlagBit, 8> cpu_flags{
    {{"N", pf::N}, {"V", pf::V}, {"M", pf::M}, {"X", pf::X}, {"D", pf::D}, {"I", pf::I}, {"Z", pf::Z}, {"C", pf::C}}};
namespace psw = apu::psw;
// Also bit 7 down to bit 0, here of the SPC700's PSW.
constexpr std::array<FlagBit, 8> spc_flags{{{"N", psw::n},
                                            {"V", psw::v},
                                            {"P", psw::p},
                                            {"B", psw::b},
                                            {"H", psw::h},
                                            {"I", psw::i},
                                            {"Z", psw::z},
                                            {"C", psw::c}}};
namespace sfr = superfx::sfr_bit;
// Not in bit order: the run, read and interrupt flags lead and the arithmetic flags close the
// list. SFR bits left out here are still visible in the SFR value.
constexpr std::array<FlagBit, 10> gsu_flags{{{"GO", sfr::go},
                                             {"R", sfr::r},
                                             {"IRQ", sfr::irq},
                                             {"A1", sfr::alt1},
                                             {"A2", sfr::alt2},
                                             {"B", sfr::b},
                                             {"OV", sfr::ov},
                                             {"S", sfr::s},
                                             {"C", sfr::cy},
                                             {"Z", sfr::z}}};

// The accumulator and index widths follow P alone: emulation mode keeps M and X set.
RegisterView cpu_view(const cpu::Registers& r, std::string_view text) {
    // Serves both the S-CPU and the SA-1, which share one register layout; only the mode text
    // tells them apart.
    RegisterView view;
    view.registers.reserve(9);
    // A set flag means 8 bits: P $20 narrows A alone, P $30 narrows A, X and Y. The high byte of A
    // is kept by the chip but hidden from the listing.
    const std::uint8_t a_bits = (r.p & cpu::flag::M) ? 8 : 16;
    const std::uint8_t index_bits = (r.p & cpu::flag::X) ? 8 : 16;
    add_register(view, "A", r.a, a_bits);
    add_register(view, "X", r.x, index_bits);
    add_register(view, "Y", r.y, index_bits);
    add_register(view, "S", r.s, 16);
    add_register(view, "DB", r.db, 8);
    add_register(view, "DP", r.dp, 16);
    add_register(view, "PB", r.pb, 8);
    add_register(view, "P", r.p, 8);
    add_register(view, "PC", r.pc, 16);
    add_flags(view, cpu_flags, r.p);
    view.mode = SharedString(text);
    return view;
}

// The SPC700 has fixed widths and no banks, so nothing here depends on PSW except the flags.
RegisterView spc_view(const apu::Spc700& c) {
    RegisterView view;
    view.registers.reserve(6);
    add_register(view, "A", c.a, 8);
    add_register(view, "X", c.x, 8);
    add_register(view, "Y", c.y, 8);
    add_register(view, "SP", c.sp, 8);
    add_register(view, "PSW", c.psw, 8);
    add_register(view, "PC", c.pc, 16);
    add_flags(view, spc_flags, c.psw);
    view.mode = SharedString("S-SMP");
    return view;
}

// R15 is listed as it stands. It normally runs one ahead of the opcode waiting in the pipeline, so
// it is not the address of the next instruction to execute.
RegisterView gsu_view(const superfx::SuperFx& fx) {
    RegisterView view;
    // Sixteen general registers plus SFR, PBR and CBR.
    view.registers.reserve(19);
    for (unsigned i = 0; i < fx.r.size(); ++i) add_register(view, fmt::format("R{}", i), fx.r[i], 16);
    add_register(view, "SFR", fx.sfr, 16);
    add_register(view, "PBR", fx.pbr, 8);
    add_register(view, "CBR", fx.cbr, 16);
    add_flags(view, gsu_flags, fx.sfr);
    view.mode = SharedString("GSU");
    return view;
}

// Lets register names be typed in either case. Only a-z change, independent of any locale, and
// other bytes pass through.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Expects an upper-case name, which set_register provides. An unknown name returns false and
// changes nothing; a value too wide for its register loses its upper bits.
bool set_cpu_register(cpu::Registers& r, std::string_view name, std::uint32_t value) {
    // The word registers take all 16 bits even when M or X makes the listing show eight, so
    // writing $0034 to an 8-bit A also clears its hidden high byte.
    const auto word = static_cast<std::uint16_t>(value);
    const auto byte = static_cast<std::uint8_t>(value);
    // P is stored as given: the index high bytes and the emulation flag stay as they are.
    if (name == "A")
        r.a = word;
    else if (name == "X")
        r.x = word;
    else if (name == "Y")
        r.y = word;
    else if (name == "S")
        r.s = word;
    else if (name == "DP")
        r.dp = word;
    else if (name == "PC")
        r.pc = word;
    else if (name == "DB")
        r.db = byte;
    else if (name == "PB")
        r.pb = byte;
    else if (name == "P")
        r.p = byte;
    else
        return false;
    return true;
}

// The same contract as set_cpu_register. Only PC takes 16 bits: $1FF written to A stores $FF.
bool set_spc_register(apu::Spc700& c, std::string_view name, std::uint32_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    if (name == "A")
        c.a = byte;
    else if (name == "X")
        c.x = byte;
    else if (name == "Y")
        c.y = byte;
    else if (name == "SP")
        c.sp = byte;
    else if (name == "PSW")
        c.psw = byte;
    else if (name == "PC")
        c.pc = static_cast<std::uint16_t>(value);
    else
        return false;
    return true;
}

// The GSU executes the opcode already in its pipeline, so moving it means fetching the new one
// and pointing R15 past it, as the hardware's prefetch leaves it.
void move_gsu(superfx::SuperFx& fx, const cartridge::SnesCartridge& cart, std::uint8_t bank, std::uint16_t offset) {
    fx.pbr = bank;
    // Without this fetch the GSU would first execute the byte it held from the old address.
    fx.pipeline = superfx::gsu_peek(cart, bank, offset);
    fx.pipeline_address = offset;
    // The cast wraps within the bank, so offset $FFFF leaves R15 at $0000. The GSU panel compares
    // the same sum with R15 to detect a pending delay slot, so after a move it shows none.
    fx.r[15] = static_cast<std::uint16_t>(offset + 1);
}

// Feeds `count` bytes of a peek from `offset` upward (wrapping at 16 bits) in small chunks.
template <class Peek>
void hash_code_bytes(digest::SipHasher13& hasher, std::uint16_t offset, std::uint64_t count, Peek peek) {
    std::array<std::uint8_t, 64> chunk;
    while (count > 0) {
        // A count of 150 goes through as 64, 64 and 22 bytes. The last chunk is usually short, so
        // only its first n bytes are hashed and leftovers of the chunk before stay out.
        const std::size_t n = count < chunk.size() ? static_cast<std::size_t>(count) : chunk.size();
        for (std::size_t i = 0; i < n; ++i) chunk[i] = peek(offset++);
        hasher.write(std::span<const std::uint8_t>(chunk.data(), n));
        count -= n;
    }
}

}  // namespace

// An unknown id gets the main CPU's view, as select_processor decides. The main case leaves the
// switch so that the function ends in a return on every path.
RegisterView SnesDebugCore::registers(std::string_view cpu) const {
    const SnesMachine& m = core_->machine();
    switch (select_processor(cpu)) {
        case Processor::spc: return spc_view(m.apu.cpu);
        case Processor::gsu: return gsu_view(m.superfx);
        case Processor::sa1: return cpu_view(m.sa1.cpu.regs, "SA-1");
        case Processor::main: break;
    }
    return cpu_view(m.cpu.regs, "Ricoh 5A22");
}

// The address is bank and offset in one number: $7E1234 becomes bank $7E, offset $1234. Apart from
// the GSU's refetch, only the program counter and its bank change.
void SnesDebugCore::set_pc(std::string_view cpu, std::uint32_t address) {
    SnesMachine& m = core_->machine();
    const auto bank = static_cast<std::uint8_t>(address >> 16);
    const auto offset = static_cast<std::uint16_t>(address);
    switch (select_processor(cpu)) {
        // The SPC700 has a 16-bit address space, so the bank is ignored.
        case Processor::spc: m.apu.cpu.pc = offset; return;
        case Processor::gsu: move_gsu(m.superfx, m.bus.cartridge, bank, offset); return;
        case Processor::sa1:
            m.sa1.cpu.regs.pc = offset;
            m.sa1.cpu.regs.pb = bank;
            return;
        case Processor::main: break;
    }
    m.cpu.regs.pc = offset;
    m.cpu.regs.pb = bank;
}

// Returns false when the chosen processor has no writable register of that name. The name is
// upper-cased first because the setters compare exact texts.
bool SnesDebugCore::set_register(std::string_view cpu, std::string_view name, std::uint32_t value) {
    SnesMachine& m = core_->machine();
    const std::string upper = ascii_upper(name);
    switch (select_processor(cpu)) {
        case Processor::spc: return set_spc_register(m.apu.cpu, upper, value);
        case Processor::gsu:
            // The GSU's only writable register here is its program counter, in the current bank.
            if (upper != "PC") return false;
            // Moving the program counter goes through move_gsu, since writing R15 alone would
            // leave the old opcode in the pipeline.
            move_gsu(m.superfx, m.bus.cartridge, m.superfx.pbr, static_cast<std::uint16_t>(value));
            return true;
        case Processor::sa1: return set_cpu_register(m.sa1.cpu.regs, upper, value);
        case Processor::main: break;
    }
    return set_cpu_register(m.cpu.regs, upper, value);
}

// Banked spaces read as bank:offset and linear ones as plain digits. For work RAM this is the
// inverse of parse_address: $10200 prints as 7F:0200. An unknown region is shown as an offset in
// bank 00.
std::string SnesDebugCore::format_address(std::string_view region, std::uint32_t address) const {
    const std::uint32_t offset = address & 0xFFFF;
    if (region == "bus" || region == "sa1") return fmt::format("{:02X}:{:04X}", (address >> 16) & 0xFF, offset);
    // The GSU's bank has seven bits, so bit 23 of the address is dropped.
    if (region == "gsu") return fmt::format("{:02X}:{:04X}", (address >> 16) & 0x7F, offset);
    // Work RAM offsets read as the banks $7E-$7F that hold it.
    if (region == "wram") return fmt::format("{:02X}:{:04X}", (address >> 16) + 0x7E, offset);
    if (region == "rom" || region == "sram") return fmt::format("{:06X}", address);
    if (region == "iram") return fmt::format("{:03X}", address);
    if (region == "gsucache") return fmt::format("{:03X}", address & 0x1FF);
    if (region == "spc") return fmt::format("{:04X}", offset);
    return fmt::format("00:{:04X}", offset);
}

// Returns nothing for text it cannot read. A colon is accepted only in a region that shows banks,
// and then only after one or two characters and before at most four.
std::optional<std::uint32_t> SnesDebugCore::parse_address(std::string_view region, std::string_view text) const {
    // The rows' "bank:offset", or the same digits without the colon; a region shown without a bank has no colon.
    std::optional<std::uint32_t> shown;
    const std::size_t colon = text.find(':');
    // These are the regions that format_address prints without a colon.
    const bool plain =
        region == "rom" || region == "sram" || region == "iram" || region == "gsucache" || region == "spc";
    if (colon == std::string_view::npos) {
        // Text without a colon is left to the base class, so bank and offset run together as one
        // number.
        shown = DebugCore::parse_address(region, text);
    } else if (!plain && colon >= 1 && colon <= 2 && text.size() - colon - 1 <= 4) {
        const std::optional<std::uint32_t> bank = DebugCore::parse_address(region, text.substr(0, colon));
        const std::optional<std::uint32_t> offset = DebugCore::parse_address(region, text.substr(colon + 1));
        // Both halves have to parse. The limit of four digits keeps the offset out of the bank's
        // bits, so the two can simply be joined: 7F:0200 gives $7F0200.
        if (bank && offset) shown = *bank << 16 | *offset;
    }
    if (!shown || region != "wram") return shown;
    // Work RAM offsets read as the banks $7E-$7F that hold it.
    if (*shown < 0x7E0000 || *shown > 0x7FFFFF) return std::nullopt;
    // Turns the shown address back into an offset into work RAM: $7F0200 becomes $10200.
    return *shown - 0x7E0000;
}

// Hashes what a listing is decoded from, the code bytes and the processor state that steers
// decoding, so a change can be noticed without disassembling. No value means there is no key for
// this request.
std::optional<std::uint64_t> SnesDebugCore::code_hash(std::string_view cpu, const DisasmRequest& request) const {
    // A request that sets its own mode gets no key, since the hash below takes the mode from the
    // live registers.
    if (request.mode) return std::nullopt;
    const auto processor = exact_processor(cpu);
    // Unlike registers() and set_pc(), an unknown id does not fall back to the main CPU here.
    if (!processor) return std::nullopt;
    SnesMachine& m = core_->machine();
    const auto bank = static_cast<std::uint8_t>(request.start >> 16);
    const auto offset = static_cast<std::uint16_t>(request.start);
    const std::uint64_t n = request.count;
    digest::SipHasher13 hasher;
    switch (*processor) {
        case Processor::main:
        case Processor::sa1: {
            // The decoding mode decides the immediate widths, so it is part of what was listed.
            const bool sa1 = *processor == Processor::sa1;
            const cpu::Registers& r = sa1 ? m.sa1.cpu.regs : m.cpu.regs;
            hasher.write_u8(bank);
            hasher.write_u64(cpu::size_mode(r));
            if (sa1) {
                // Four bytes is the longest 65C816 instruction, so 4 * n covers any n lines: 20
                // lines hash 80 bytes. Shorter instructions mean that bytes beyond the last line
                // can change the key as well.
                hash_code_bytes(hasher, offset, 4 * n,
                                [&](std::uint16_t a) { return m.sa1.peek(m.bus.cartridge, a, bank); });
            } else {
                hash_code_bytes(hasher, offset, 4 * n, [&](std::uint16_t a) { return m.peek(a, bank); });
            }
            break;
        }
        case Processor::gsu:
            // The prefix flags in SFR decide how the first opcodes decode.
            hasher.write_u8(bank);
            // The whole register is hashed, so a change in an arithmetic flag also gives a new
            // key, even if the text stays the same.
            hasher.write_u16(m.superfx.sfr);
            // No GSU instruction is longer than three bytes, so this bounds the listing as above.
            hash_code_bytes(hasher, offset, 3 * n,
                            [&](std::uint16_t a) { return superfx::gsu_peek(m.bus.cartridge, bank, a); });
            break;
        case Processor::spc:
            // The SPC700 has neither banks nor a decoding mode, so its code bytes alone make the
            // key; three bytes is its longest instruction.
            hash_code_bytes(hasher, offset, 3 * n, [&](std::uint16_t a) { return m.apu.peek(a); });
            break;
    }
    return hasher.finish();
}

// Has two paths. The main CPU's current instruction gets a line built with live operand addresses
// and kept in live_line_; any other request goes through the normal listing with a count of one.
std::optional<DisasmLine> SnesDebugCore::disassemble_one(std::string_view cpu, const DisasmRequest& request) const {
    SnesMachine& m = core_->machine();
    const cpu::Registers& r = m.cpu.regs;
    // The id is compared exactly, so an unknown id never takes the live path, and a request with a
    // mode of its own does not either.
    if (cpu == main_cpu_id && !request.mode && request.start == pc(main_cpu_id)) {
        // At the live program counter the operand's effective address comes from the live
        // registers; listings elsewhere cannot know it. Long, absolute and direct operands are
        // left without one, as the operand text already names their address.
        const std::uint8_t opcode = m.peek(r.pc, r.pb);
        // The opcode selects a form, and the form selects both addressing mode and mnemonic
        // through parallel tables.
        const cpu::InstructionForm form = cpu::OPCODE_FORMS[opcode];
        const auto mode = static_cast<cpu::AddressingMode>(cpu::FORM_MODES[form]);
        // Stays empty for the three modes excluded below, and build_line then receives no
        // effective address.
        std::optional<cpu::EffectiveAddress> effective;
        if (mode != cpu::AddressingMode::AbsoluteLong && mode != cpu::AddressingMode::Absolute &&
            mode != cpu::AddressingMode::Direct) {
            const auto mnemonic = static_cast<cpu::Mnemonic>(cpu::FORM_MNEMONICS[form]);
            const cpu::Operand operand = cpu::peek_operand(m, mnemonic, mode, r.pc, r.pb, r);
            effective = cpu::effective_address(r, m, mode, operand);
        }
        // The line depends on these alone: an equal key gives the line built before, its texts shared.
        LiveLineKey key;
        // All state that build_line draws on has to be in this key. A register it starts to use
        // without being added here would leave an outdated line on screen.
        key.words = {r.a, r.x, r.y, r.dp, r.pc, r.s};
        key.bytes = {r.db, r.pb, r.p, static_cast<std::uint8_t>(r.emulation), static_cast<std::uint8_t>(r.run_state)};
        // The code bytes catch instructions rewritten in place while the registers stay the same.
        // The cast wraps the address within the bank, so after $FFFF comes $0000.
        for (std::uint16_t i = 0; i < key.code.size(); ++i)
            key.code[i] = m.peek(static_cast<std::uint16_t>(r.pc + i), r.pb);
        // Packs both addresses of the operand as bank and offset. They can differ with equal
        // registers, because an indirect operand's pointer is read from memory.
        if (effective)
            key.effective =
                std::array<std::uint32_t, 2>{std::uint32_t{effective->bank} << 16 | effective->addr,
                                             std::uint32_t{effective->next_bank} << 16 | effective->next_addr};
        // Rebuilt when there is no line yet or the key differs. The key is stored together with
        // its line, so the two cannot drift apart.
        if (!live_line_ || !(live_line_->key == key))
            live_line_ = LiveLine{key, cpu::disasm::build_line(r, cpu::disasm::PeekSource(m), r.pc, effective).line};
        return live_line_->line;
    }
    // The request is const, so a copy carries the reduced count; start and mode are passed on
    // unchanged.
    DisasmRequest one = request;
    one.count = 1;
    std::vector<DisasmLine> lines = disassemble(cpu, one);
    // An empty listing, such as disassemble may give for an unknown id, becomes no line at all;
    // front() on an empty vector would be undefined.
    if (lines.empty()) return std::nullopt;
    return std::move(lines.front());
}

}  // namespace zelvo::snes::debug
