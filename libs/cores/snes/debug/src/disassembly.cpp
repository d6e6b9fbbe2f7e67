// The SNES listings by processor: the main CPU and the SA-1 through the 65C816 line builder over
// their own peeks, the SuperFX through its disassembler, and the SPC700 lines assembled here from
// the decoded instruction and its text. Every byte is read through a side-effect-free peek.

#include <algorithm>
#include <array>

#include "processor_select.hpp"
#include "zelvo/models/debugger/tokenize.hpp"
#include "zelvo/snes/apu/spc700.hpp"
#include "zelvo/snes/cpu/disasm.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/snes/disasm/hex_text.hpp"
#include "zelvo/snes/disasm/spc700.hpp"
#include "zelvo/snes/disasm/superfx.hpp"
#include "zelvo/snes/registers/catalogue.hpp"

namespace zelvo::snes::debug {

namespace {

using models::debugger::FlowKind;
using models::debugger::TokenizerConfig;

// A listing repeats itself after 65536 one-byte lines; room beyond that is never reserved.
constexpr std::uint64_t reserve_limit = 0x10000;

// The SA-1's address space as its own processor sees it for a listing.
struct Sa1Peek {
    const sa1::Sa1& sa1;
    const cartridge::SnesCartridge& cart;
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) const noexcept { return sa1.peek(cart, address, bank); }
};

std::vector<DisasmLine> cpu_listing(const cpu::Registers& live, cpu::disasm::PeekSource bus, std::uint32_t start,
                                    std::uint64_t count) {
    // One copy of the registers for the whole listing: a REP or SEP inside it does not change the
    // widths of the lines after it, since nothing says whether it runs.
    cpu::Registers r = live;
    r.pb = static_cast<std::uint8_t>(start >> 16);
    auto offset = static_cast<std::uint16_t>(start);
    r.pc = offset;
    std::vector<DisasmLine> lines;
    lines.reserve(std::min(count, reserve_limit));
    for (std::uint64_t i = 0; i < count; ++i) {
        cpu::disasm::BuiltLine built = cpu::disasm::build_line(r, bus, offset);
        offset = static_cast<std::uint16_t>(offset + std::max<std::uint8_t>(built.length, 1));
        lines.push_back(std::move(built.line));
    }
    return lines;
}

// --- SPC700 lines ---

constexpr std::string_view spc_registers[] = {"A", "X", "Y", "SP", "YA", "PSW", "C"};
const TokenizerConfig spc_config{spc_registers, &apu::is_io_name, nullptr};

TokenKind spc_mnemonic_kind(std::string_view word) {
    static constexpr std::array<std::string_view, 19> flow = {"bra",  "beq",  "bne",  "bcs",   "bcc",  "bvs", "bvc",
                                                              "bmi",  "bpl",  "jmp",  "ret",   "bbs",  "bbc", "call",
                                                              "reti", "cbne", "dbnz", "pcall", "tcall"};
    static constexpr std::array<std::string_view, 4> data = {"mov", "pop", "movw", "push"};
    static constexpr std::array<std::string_view, 22> alu = {"or",  "and",  "eor",  "cmp",  "adc",  "sbc", "inc", "dec",
                                                             "asl", "lsr",  "rol",  "ror",  "xcn",  "mul", "div", "daa",
                                                             "das", "addw", "subw", "incw", "decw", "cmpw"};
    const auto in = [word](const auto& words) { return std::ranges::find(words, word) != words.end(); };
    if (in(flow)) return TokenKind::MnemonicFlow;
    if (in(data)) return TokenKind::MnemonicData;
    if (in(alu)) return TokenKind::MnemonicAlu;
    return TokenKind::MnemonicOther;
}

constexpr bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first white-space separated word; the whole text when it holds none.
std::string_view first_word(std::string_view text) {
    const auto begin = std::ranges::find_if_not(text, ascii_space);
    if (begin == text.end()) return text;
    const auto end = std::find_if(begin, text.end(), ascii_space);
    return text.substr(static_cast<std::size_t>(begin - text.begin()), static_cast<std::size_t>(end - begin));
}

struct SpcFlow {
    std::uint8_t selector = 0;  // 0 none, 1 conditional branch, 2 branch, 3 jump, 4 call, 5 return
    std::optional<std::uint16_t> target;
};

SpcFlow spc_flow(const apu::SpcInstruction& in, std::uint16_t address) {
    using namespace apu;
    // Relative forms: the displacement is the last operand byte, counted from the next instruction.
    const auto relative = [&] {
        const auto displacement = static_cast<std::int8_t>(in.operands[in.length >= 3 ? 1 : 0]);
        return static_cast<std::uint16_t>(address + in.length + displacement);
    };
    // The absolute operand word as the bytes follow the opcode, low byte first.
    const auto word = static_cast<std::uint16_t>(in.operands[0] | (in.operands[1] << 8));
    switch (in.op) {
        case Branch: return {static_cast<std::uint8_t>(in.variant == 0 ? 2 : 1), relative()};
        case TestBranch: return {1, relative()};
        case Call:
            if (in.select == 0) return {4, word};
            // PCALL calls into the top page.
            if (in.select == 1) return {4, static_cast<std::uint16_t>(0xFF00 | in.operands[0])};
            return {4, std::nullopt};
        case Return: return {5, std::nullopt};
        case Sleep: return {static_cast<std::uint8_t>(in.variant == 1 ? 5 : 0), std::nullopt};
        case Jmp: return {3, word};
        case JmpIndexed: return {3, std::nullopt};
        default: return {};
    }
}

constexpr std::array<FlowKind, 6> flow_of_selector{FlowKind::None, FlowKind::Branch, FlowKind::Branch,
                                                   FlowKind::Jump, FlowKind::Call,   FlowKind::Return};

DisasmLine spc_line(const apu::Apu& apu, std::uint16_t pc, std::uint8_t& length) {
    const apu::SpcInstruction in = apu::Spc700::decode(pc, apu);
    std::string text = disasm::spc700_text(in, pc);
    const SpcFlow flow = spc_flow(in, pc);
    length = std::max<std::uint8_t>(in.length, 1);

    // "$CONTROL" reads as the register name CONTROL.
    models::debugger::tokenize::strip_symbol_sigils_in_place(text, spc_config);
    SharedString line_text(std::move(text));
    auto tokens = models::debugger::tokenize::tokenize_line(
        line_text.view(), spc_mnemonic_kind(first_word(line_text.view())), spc_config);

    std::string annotation;
    if (flow.target) {
        annotation.reserve(12);
        annotation.append("\u2192 $");
        disasm::append_hex(annotation, *flow.target, 4, true);
    }
    std::string address_text;
    address_text.reserve(4);
    disasm::append_hex(address_text, pc, 4, true);
    std::string bytes_text;
    bytes_text.reserve(3u * length);
    for (unsigned i = 0; i < length; ++i) {
        if (i != 0) bytes_text.push_back(' ');
        disasm::append_hex(bytes_text, apu.peek(static_cast<std::uint16_t>(pc + i)), 2, true);
    }

    DisasmLine line = DisasmLine::make(pc, length, std::move(address_text), std::move(bytes_text), std::string_view{},
                                       std::move(tokens));
    line.text = std::move(line_text);
    if (flow.target) line.target = *flow.target;
    line.flow = flow_of_selector[flow.selector];
    line.conditional = flow.selector == 1;
    return DisasmLine::set_annotation(std::move(line), std::move(annotation));
}

std::vector<DisasmLine> spc_listing(const apu::Apu& apu, std::uint32_t start, std::uint64_t count) {
    std::vector<DisasmLine> lines;
    lines.reserve(std::min(count, reserve_limit));
    auto pc = static_cast<std::uint16_t>(start);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t length = 1;
        lines.push_back(spc_line(apu, pc, length));
        pc = static_cast<std::uint16_t>(pc + length);
    }
    return lines;
}

}  // namespace

std::vector<DisasmLine> SnesDebugCore::disassemble(std::string_view cpu, const DisasmRequest& request) const {
    // No SNES processor has decoding modes to choose from.
    if (request.mode) return {};
    const auto processor = exact_processor(cpu);
    if (!processor || request.count == 0) return {};
    SnesMachine& m = core_->machine();
    switch (*processor) {
        case Processor::gsu: return superfx::disassemble(m.superfx, m.bus.cartridge, request.start, request.count);
        case Processor::spc: return spc_listing(m.apu, request.start, request.count);
        case Processor::sa1: {
            const Sa1Peek peek{m.sa1, m.bus.cartridge};
            return cpu_listing(m.sa1.cpu.regs, cpu::disasm::PeekSource(peek), request.start, request.count);
        }
        case Processor::main: break;
    }
    return cpu_listing(m.cpu.regs, cpu::disasm::PeekSource(m), request.start, request.count);
}

}  // namespace zelvo::snes::debug
