#include "zelvo/models/debugger/disasm.hpp"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

using namespace zelvo::models::debugger;

TEST(DisasmLine, NewLineHasOnlyTheGivenParts) {
    auto line = DisasmLine::make(0x7E8000, 3, "7E:8000", "AD 00 21", "lda INIDISP",
                                 {{"lda", TokenKind::MnemonicData}, {"INIDISP", TokenKind::Symbol}});
    EXPECT_EQ(line.address, 0x7E8000u);
    EXPECT_EQ(line.length, 3);
    EXPECT_EQ(line.address_text, "7E:8000");
    EXPECT_EQ(line.bytes_text, "AD 00 21");
    EXPECT_EQ(line.text, "lda INIDISP");
    ASSERT_EQ(line.tokens.size(), 2u);
    EXPECT_EQ(line.tokens[1].kind, TokenKind::Symbol);
    EXPECT_TRUE(line.annotation.empty());
    EXPECT_FALSE(line.target.has_value());
    EXPECT_EQ(line.flow, FlowKind::None);
    EXPECT_EQ(static_cast<int>(line.flow), 0);
    EXPECT_FALSE(line.conditional);

    // The constructor keeps a zero length; producers raise it themselves.
    EXPECT_EQ(DisasmLine::make(0, 0, "", "", "", {}).length, 0);
}

TEST(DisasmLine, AnnotationIsReplacedNotAppended) {
    auto line = DisasmLine::make(0x1234, 1, "1234", "00", "nop", {});
    line = DisasmLine::set_annotation(std::move(line), "first");
    line = DisasmLine::set_annotation(std::move(line), "second");
    EXPECT_EQ(line.annotation, "second");
    line = DisasmLine::set_annotation(std::move(line), "");
    EXPECT_TRUE(line.annotation.empty());
    EXPECT_EQ(line.text, "nop");
}

TEST(DisasmLine, CopiesShareTheirTexts) {
    auto line = DisasmLine::make(0x8000, 3, "00:8000", "3F 34 12", "call $1234", {{"call", TokenKind::MnemonicFlow}});
    {
        const DisasmLine copy = line;
        EXPECT_EQ(line.text.use_count(), 2);
        // The copy holds the same token list, not copies of its tokens.
        EXPECT_EQ(copy.tokens.begin(), line.tokens.begin());
        EXPECT_EQ(copy.tokens[0].text.use_count(), 1);
    }
    EXPECT_EQ(line.text.use_count(), 1);
    EXPECT_EQ(line.bytes_text, "3F 34 12");
}

// Lists made apart compare by their tokens; a copy is the same list; the empty list has nothing behind it.
TEST(DisasmLine, TokenListsCompareByContent) {
    const TokenList a{{"lda", TokenKind::MnemonicData}, {"$10", TokenKind::Digits}};
    const TokenList same{{"lda", TokenKind::MnemonicData}, {"$10", TokenKind::Digits}};
    const TokenList other_kind{{"lda", TokenKind::MnemonicData}, {"$10", TokenKind::Symbol}};
    const TokenList shorter{{"lda", TokenKind::MnemonicData}};
    EXPECT_EQ(a, same);
    EXPECT_NE(a, other_kind);
    EXPECT_NE(a, shorter);
    EXPECT_NE(a, TokenList{});
    EXPECT_EQ(TokenList{}, TokenList(std::vector<Token>{}));
    EXPECT_TRUE(TokenList{}.empty());
    EXPECT_EQ(TokenList{}.begin(), nullptr);
    const TokenList copy = a;
    EXPECT_EQ(copy.begin(), a.begin());
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.back().text, "$10");
    // A fill that writes fewer items than asked gives a list of what it wrote.
    const TokenList partial = TokenList::filled(3, [](std::span<Token> out) {
        out[0] = {zelvo::SharedString("nop"), TokenKind::MnemonicPlain};
        return std::size_t{1};
    });
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial.front().text, "nop");
}

}  // namespace
