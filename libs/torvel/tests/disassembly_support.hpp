#pragma once
// Listings the disassembly tests share: one line from its mnemonic, operand and flow, and a function of 20
// basic blocks (a dispatch on a few conditions, two loops and a shared exit).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/models/debugger/disasm.hpp"

namespace zelvo::torvel::disassembly::test {

using models::debugger::DisasmLine;
using models::debugger::FlowKind;
using models::debugger::Token;
using models::debugger::TokenKind;

inline DisasmLine line(std::uint32_t address, std::string_view mnemonic, std::string_view operand = {},
                       FlowKind flow = FlowKind::None, std::optional<std::uint32_t> target = std::nullopt,
                       bool conditional = false) {
    std::vector<Token> tokens{{SharedString(mnemonic), TokenKind::MnemonicPlain}};
    if (!operand.empty()) tokens.push_back({SharedString(operand), TokenKind::Digits});
    DisasmLine l = DisasmLine::make(address, 1, std::to_string(address), "EA", mnemonic, std::move(tokens));
    l.flow = flow;
    l.target = target;
    l.conditional = conditional;
    return l;
}

inline std::vector<DisasmLine> twenty_block_function() {
    std::vector<DisasmLine> l;
    std::uint32_t a = 0x8000;
    auto add = [&](std::string_view m, std::string_view op = {}, FlowKind f = FlowKind::None,
                   std::optional<std::uint32_t> t = std::nullopt,
                   bool c = false) { l.push_back(line(a++, m, op, f, t, c)); };
    add("php");
    add("lda", "$10");
    add("beq", "B", FlowKind::Branch, 0x8010, true);  // -> block at 8010
    add("cmp", "#$01");
    add("beq", "C", FlowKind::Branch, 0x8018, true);  // -> 8018
    add("cmp", "#$02");
    add("bne", "D", FlowKind::Branch, 0x8020, true);  // -> 8020
    add("ldx", "#$08");
    add("dex");  // 8008: loop head
    add("sta", "$2000,x");
    add("bne", "L", FlowKind::Branch, 0x8008, true);  // back to 8008
    add("bra", "X", FlowKind::Jump, 0x8030);
    a = 0x8010;         // the listing skips data here
    add("inc", "$12");  // 8010
    add("bmi", "M", FlowKind::Branch, 0x8014, true);
    add("dec", "$12");
    add("jsr", "$9000", FlowKind::Call, 0x9000);
    add("lda", "#$ff");  // 8014
    add("bra", "X", FlowKind::Jump, 0x8030);
    a = 0x8018;          // the listing skips data here
    add("ldy", "#$04");  // 8018
    add("iny");          // 8019: loop
    add("cpy", "#$10");
    add("bcc", "Y", FlowKind::Branch, 0x8019, true);
    add("bvs", "D", FlowKind::Branch, 0x8020, true);
    add("bra", "X", FlowKind::Jump, 0x8030);
    a = 0x8020;  // the listing skips data here
    add("lsr");  // 8020
    add("bcs", "E", FlowKind::Branch, 0x8028, true);
    add("asl");
    add("bpl", "F", FlowKind::Branch, 0x802c, true);
    add("rol");
    add("ror");
    add("jmp", "X", FlowKind::Jump, 0x8030);
    a = 0x8028;          // the listing skips data here
    add("eor", "#$55");  // 8028
    add("bne", "X", FlowKind::Branch, 0x8030, true);
    add("rts", {}, FlowKind::Return);
    a = 0x802c;
    add("and", "#$0f");  // 802c
    add("ora", "#$80");
    a = 0x8030;  // the listing skips data here
    add("plp");  // 8030
    add("rts", {}, FlowKind::Return);
    return l;
}

}  // namespace zelvo::torvel::disassembly::test
