#pragma once
// Instruction texts of the ARM7TDMI: one builder per decoder form takes the operand values out of
// the word, picks one of the form's templates, and a small interpreter renders it. Templates, kinds
// and name lists are constant data built once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::gba::debug::decoder {

// Signed 128-bit two's-complement values (a compiler extension, hence the marker).
__extension__ typedef __int128 TextValue;
__extension__ typedef unsigned __int128 TextUValue;

// Where a text goes; `write` fails only when the sink cannot take more.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual bool write(std::string_view text) = 0;
};

// A growable text; it never fails.
class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    bool write(std::string_view text) override {
        out_.append(text);
        return true;
    }

private:
    std::string& out_;
};

// One node of a conditional's expression; nodes refer to other nodes of the same list by index.
struct TextExpr {
    enum class Kind : std::uint8_t { Constant, OperandRef, Word, Unary, Binary, Bits, Choose };
    Kind kind = Kind::Constant;
    TextValue constant = 0;
    std::uint8_t op = 0;                // operator of Unary and Binary, operand index of OperandRef
    std::uint16_t a = 0, b = 0, c = 0;  // child nodes; for Bits: node, high bit, low bit

    static TextExpr make_constant(TextValue v) { return {Kind::Constant, v, 0, 0, 0, 0}; }
    static TextExpr make_operand(std::uint8_t index) { return {Kind::OperandRef, 0, index, 0, 0, 0}; }
    static TextExpr make_word() { return {Kind::Word, 0, 0, 0, 0, 0}; }
    static TextExpr make_unary(std::uint8_t op, std::uint16_t node) { return {Kind::Unary, 0, op, node, 0, 0}; }
    static TextExpr make_binary(std::uint8_t op, std::uint16_t left, std::uint16_t right) {
        return {Kind::Binary, 0, op, left, right, 0};
    }
    static TextExpr make_bits(std::uint16_t node, std::uint16_t high, std::uint16_t low) {
        return {Kind::Bits, 0, 0, node, high, low};
    }
    static TextExpr make_choose(std::uint16_t cond, std::uint16_t then_node, std::uint16_t else_node) {
        return {Kind::Choose, 0, 0, cond, then_node, else_node};
    }
};

// Binary operators of `TextExpr`.
namespace binop {
inline constexpr std::uint8_t add = 0, sub = 1, mul = 2, div = 3, rem = 4, band = 5, bor = 6, bxor = 7, shl = 8,
                              asr = 9, eq = 10, ne = 11, lt = 12, le = 13, gt = 14, ge = 15, land = 16, lor = 17;
}

enum class OperandStyle : std::uint8_t { Pattern, Hex, SignedHex, Decimal, Natural, Named };

struct NamedValue {
    std::int64_t value;
    std::string_view text;
};

struct OperandKind {
    std::string_view pattern;
    std::span<const NamedValue> names;
    OperandStyle style;
    std::uint8_t fallback;  // 1 Decimal, 2 Hex, 3 SignedHex, anything else nothing
    bool is_signed;
};

// One piece of a template.
struct TextPiece {
    enum class Kind : std::uint8_t { Literal, Operand, Conditional };
    Kind kind = Kind::Literal;
    std::string literal;
    std::uint8_t operand = 0;
    std::uint8_t operand_kind = 0;
    bool decimal = false;
    std::vector<TextExpr> expr;  // the last node is the root
    std::vector<TextPiece> then_template;
    std::vector<TextPiece> else_template;
};

std::span<const OperandKind> arm_kinds();
std::span<const OperandKind> thumb_kinds();

TextValue eval_arm(std::span<const TextExpr> nodes, std::size_t index, std::span<const TextValue> operands,
                   std::uint32_t word);
TextValue eval_thumb(std::span<const TextExpr> nodes, std::size_t index, std::span<const TextValue> operands,
                     std::uint32_t word);

bool render_arm(TextSink& sink, std::uint32_t word, std::span<const TextValue> operands,
                std::span<const TextPiece> pieces);
bool render_thumb(TextSink& sink, std::uint32_t word, std::span<const TextValue> operands,
                  std::span<const TextPiece> pieces);

// Writes one operand value as its kind prescribes (or in decimal).
bool write_operand(TextSink& sink, const OperandKind& kind, TextValue value, bool decimal);

bool arm_text(std::uint32_t word, TextSink& sink);
bool thumb_text(std::uint16_t halfword, TextSink& sink);

// Convenience for tests and one-off callers.
std::string arm_string(std::uint32_t word);
std::string thumb_string(std::uint16_t halfword);

}  // namespace zelvo::gba::debug::decoder
