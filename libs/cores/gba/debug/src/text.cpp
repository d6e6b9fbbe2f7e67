/*
 * Turns ARM and Thumb instruction words into assembly text. On first use, short templates with
 * braced slots are parsed into lists of pieces, stored by decoded form and kept for later calls.
 * To print a word, arm_text and thumb_text decode its form, pull the operand values out of its
 * bits and hand them with the pieces to render, which evaluates conditions through eval and writes
 * to the sink. Everything is joined by plain indices (form number, position in the operand list,
 * row in the kind table), so these orders must change together. A false from the sink ends the
 * rendering and becomes the result of both functions.
 */
#include "zelvo/gba/debug/text.hpp"

#include <array>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "zelvo/gba/cpu/decoder.hpp"

namespace zelvo::gba::debug::decoder {

namespace {

using U128 = TextUValue;
// The lowest signed 128-bit value, built in unsigned arithmetic. The division in eval needs it to
// catch the one quotient that does not fit.
constexpr TextValue value_min = static_cast<TextValue>(U128{1} << 127);

// Condition 14 has an empty name because ARM text leaves "always" unwritten. Value 15 has no
// entry, so write_operand would use the fallback and print 0xf.
constexpr NamedValue arm_conditions[] = {
    {0, "eq"}, {1, "ne"}, {2, "cs"},  {3, "cc"},  {4, "mi"},  {5, "pl"},  {6, "vs"}, {7, "vc"},
    {8, "hi"}, {9, "ls"}, {10, "ge"}, {11, "lt"}, {12, "gt"}, {13, "le"}, {14, ""},
};
// Differs from the ARM list only at 14, which is spelled out here.
constexpr NamedValue thumb_conditions[] = {
    {0, "eq"}, {1, "ne"}, {2, "cs"},  {3, "cc"},  {4, "mi"},  {5, "pl"},  {6, "vs"},  {7, "vc"},
    {8, "hi"}, {9, "ls"}, {10, "ge"}, {11, "lt"}, {12, "gt"}, {13, "le"}, {14, "al"},
};
// Indexed by the two-bit shift type of the instruction; shiftimm in arm_template relies on 0 being
// lsl and 3 being ror.
constexpr NamedValue shift_names[] = {{0, "lsl"}, {1, "lsr"}, {2, "asr"}, {3, "ror"}};
constexpr NamedValue psr_names[] = {{0, "cpsr"}, {1, "spsr"}};

using St = OperandStyle;
// Each row holds pattern, names, style, fallback for an unnamed value, and signedness. The row
// numbers are written as literals in arm_template, so inserting a row in the middle would make
// existing slots print in the wrong style. New rows belong at the end.
const OperandKind arm_kind_table[] = {
    {"", arm_conditions, St::Named, 2, false},  // 0 condition
    {"r{}", {}, St::Pattern, 0, false},         // 1 register
    {"", {}, St::Natural, 0, false},            // 2 32-bit immediate
    {"", shift_names, St::Named, 2, false},     // 3 shift type
    {"", {}, St::Decimal, 0, false},            // 4 shift amount
    {"", {}, St::SignedHex, 0, true},           // 5 branch offset
    {"", {}, St::Natural, 0, false},            // 6 12-bit offset
    {"", {}, St::Natural, 0, false},            // 7 8-bit offset
    {"", psr_names, St::Named, 2, false},       // 8 status register
    {"", {}, St::Natural, 0, false},            // 9 24-bit comment
};
// The row numbers are used by thumb_shape. Rows that look alike stay separate because a piece
// stores the row number, which also tells what sort of operand it is.
const OperandKind thumb_kind_table[] = {
    {"r{}", {}, St::Pattern, 0, false},           // 0 low register
    {"r{}", {}, St::Pattern, 0, false},           // 1 high register
    {"", {}, St::Natural, 0, false},              // 2 3-bit immediate
    {"", {}, St::Natural, 0, false},              // 3 8-bit immediate
    {"", {}, St::Hex, 0, false},                  // 4 word offset
    {"", {}, St::Hex, 0, false},                  // 5 stack adjustment
    {"", {}, St::Natural, 0, false},              // 6 5-bit immediate
    {"", thumb_conditions, St::Named, 2, false},  // 7 condition
    {"", {}, St::SignedHex, 0, true},             // 8 branch offset
    {"", {}, St::SignedHex, 0, true},             // 9 long-branch high part
    {"", {}, St::Hex, 0, false},                  // 10 long-branch low part
    {"", {}, St::Natural, 0, false},              // 11 scaled 5-bit offset
};

// Digits of a 128-bit magnitude in base 10 or 16, lower case, without leading zeros.
bool write_magnitude(TextSink& sink, U128 v, unsigned base) {
    // Filled from the back, since division yields the lowest digit first. The longest result,
    // 2^128 - 1 in decimal, has 39 digits, so 48 bytes are enough for both bases.
    char buf[48];
    char* end = buf + sizeof buf;
    char* p = end;
    // The test comes after the first digit so that zero still prints as "0".
    do {
        const unsigned digit = static_cast<unsigned>(v % base);
        *--p = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        v /= base;
    } while (v != 0);
    return sink.write(std::string_view(p, static_cast<std::size_t>(end - p)));
}

// Negating after the conversion to unsigned is what makes value_min work: its magnitude 2^127 does
// not fit the signed type.
U128 magnitude(TextValue v) { return v < 0 ? U128{0} - static_cast<U128>(v) : static_cast<U128>(v); }

// Without is_signed a negative value is read as its unsigned 128-bit pattern, so -1 prints as
// 2^128 - 1 and not as "-1".
bool write_decimal(TextSink& sink, TextValue v, bool is_signed) {
    if (is_signed && v < 0) return sink.write("-") && write_magnitude(sink, magnitude(v), 10);
    return write_magnitude(sink, static_cast<U128>(v), 10);
}

// Negative values print as their full two's complement pattern: -1 becomes 0x followed by 32 times
// f. Use write_signed_hex where a sign is wanted.
bool write_hex(TextSink& sink, TextValue v) {
    return sink.write("0x") && write_magnitude(sink, static_cast<U128>(v), 16);
}

// Puts the sign before the prefix, so -8 prints as -0x8.
bool write_signed_hex(TextSink& sink, TextValue v) {
    if (v < 0) return sink.write("-0x") && write_magnitude(sink, magnitude(v), 16);
    return write_hex(sink, v);
}

// Evaluates a tree stored flat in nodes: a, b and c of a node are indices of its children in the
// same span, and the recursion follows them. The indices must be in range and free of cycles, as
// neither is checked here. Comparisons yield 1 or 0.
TextValue eval(std::span<const TextExpr> nodes, std::size_t index, std::span<const TextValue> operands,
               std::uint32_t word) {
    const TextExpr& n = nodes[index];
    const auto sub = [&](std::uint16_t i) { return eval(nodes, i, operands, word); };
    switch (n.kind) {
        case TextExpr::Kind::Constant: return n.constant;
        case TextExpr::Kind::OperandRef:
            if (n.op >= operands.size()) std::abort();  // a template beyond its form's operands
            return operands[n.op];
        case TextExpr::Kind::Word: return static_cast<TextValue>(word);
        case TextExpr::Kind::Unary: {
            const TextValue v = sub(n.a);
            // Operator 0 inverts the bits; any other number negates, in unsigned arithmetic so
            // that value_min wraps to itself.
            if (n.op == 0) return ~v;
            return static_cast<TextValue>(U128{0} - static_cast<U128>(v));
        }
        case TextExpr::Kind::Binary: {
            // Both sides are evaluated before the operator is looked at, so the logical operators
            // do not short-circuit: an operand index out of range aborts even where the other side
            // would already settle the answer.
            const TextValue l = sub(n.a);
            const TextValue r = sub(n.b);
            // Sums, differences and products are formed in unsigned values so that overflow wraps,
            // where signed overflow would be undefined.
            const U128 ul = static_cast<U128>(l), ur = static_cast<U128>(r);
            switch (n.op) {
                case binop::add: return static_cast<TextValue>(ul + ur);
                case binop::sub: return static_cast<TextValue>(ul - ur);
                case binop::mul: return static_cast<TextValue>(ul * ur);
                case binop::div:
                    // Division by zero is defined here as 0.
                    if (r == 0) return 0;
                    // The true quotient, 2^127, is one more than the type can hold, so the result
                    // wraps to value_min.
                    if (l == value_min && r == -1) return value_min;
                    return l / r;
                case binop::rem:
                    // A remainder by -1 is 0 for every value, and answering early avoids the
                    // overflow of value_min % -1.
                    if (r == 0 || r == -1) return 0;
                    return l % r;
                case binop::band: return l & r;
                case binop::bor: return l | r;
                case binop::bxor: return l ^ r;
                // A shift count outside 0 to 127 returns the left value unchanged, not 0; asr
                // follows the same rule.
                case binop::shl: return r < 0 || r >= 128 ? l : static_cast<TextValue>(ul << static_cast<int>(r));
                case binop::asr: return r < 0 || r >= 128 ? l : l >> static_cast<int>(r);
                case binop::eq: return l == r;
                case binop::ne: return l != r;
                case binop::lt: return l < r;
                case binop::le: return l <= r;
                case binop::gt: return l > r;
                case binop::ge: return l >= r;
                case binop::land: return l != 0 && r != 0;
                // Logical or is the default case, so an operator number without a case of its own
                // is treated as or.
                default: return l != 0 || r != 0;
            }
        }
        // Extracts bits c to b of node a, both ends included. On 0xAB with b = 7 and c = 4, the
        // width is 4 and the result is 0xA.
        case TextExpr::Kind::Bits: {
            const U128 v = static_cast<U128>(sub(n.a));
            const unsigned high = n.b, low = n.c;
            if (low > 127) return 0;
            // A high end below the low end counts as a single bit, and one above 127 is cut to
            // 127, so the width stays between 1 and 128.
            const unsigned top = high < low ? low : (high > 127 ? 127 : high);
            const unsigned width = top - low + 1;
            const U128 shifted = v >> low;
            // The full width skips the mask, because shifting a 128-bit value by 128 is undefined.
            // The shift is done on the unsigned value, so no sign bits come in from the top.
            return static_cast<TextValue>(width >= 128 ? shifted : shifted & ((U128{1} << width) - 1));
        }
        // Unlike the binary operators, this evaluates only the branch it takes.
        case TextExpr::Kind::Choose: return sub(n.a) != 0 ? sub(n.b) : sub(n.c);
    }
    return 0;
}

// Writes the pieces in order and calls itself for the branches of a conditional, which see the
// same word, operands and kinds. The first failed write returns false through all levels; text
// already written is not taken back.
bool render(TextSink& sink, std::uint32_t word, std::span<const TextValue> operands, std::span<const TextPiece> pieces,
            std::span<const OperandKind> kinds) {
    for (const TextPiece& p : pieces) {
        switch (p.kind) {
            case TextPiece::Kind::Literal:
                if (!sink.write(p.literal)) return false;
                break;
            case TextPiece::Kind::Operand:
                // A bad index means that template and tables disagree, which is a programming
                // error and not a property of the decoded word, so it ends the program.
                if (p.operand >= operands.size() || p.operand_kind >= kinds.size()) std::abort();
                if (!write_operand(sink, kinds[p.operand_kind], operands[p.operand], p.decimal)) return false;
                break;
            case TextPiece::Kind::Conditional: {
                // The root of a condition is its last node, so every builder must append children
                // before parents, and an empty expression is not allowed here.
                const bool chosen = eval(p.expr, p.expr.size() - 1, operands, word) != 0;
                if (!render(sink, word, operands, chosen ? p.then_template : p.else_template, kinds)) return false;
                break;
            }
        }
    }
    return true;
}

// ---- template building ----

TextPiece literal(std::string text) {
    // Sets no kind, so it relies on a new TextPiece starting out as a literal.
    TextPiece p;
    p.literal = std::move(text);
    return p;
}

// index is the position in the operand values given to render; kind is a row of the ARM or Thumb
// kind table. With decimal set, write_operand ignores the style of that row.
TextPiece operand(std::uint8_t index, std::uint8_t kind, bool decimal = false) {
    TextPiece p;
    p.kind = TextPiece::Kind::Operand;
    p.operand = index;
    p.operand_kind = kind;
    p.decimal = decimal;
    return p;
}

// Leaving out else_t makes the piece print nothing when the condition is 0.
TextPiece conditional(std::vector<TextExpr> expr, std::vector<TextPiece> then_t, std::vector<TextPiece> else_t = {}) {
    TextPiece p;
    p.kind = TextPiece::Kind::Conditional;
    p.expr = std::move(expr);
    p.then_template = std::move(then_t);
    p.else_template = std::move(else_t);
    return p;
}

using Expr = std::vector<TextExpr>;
// A bare operand works as a condition, since render takes any value other than 0 as true.
Expr ref(std::uint8_t i) { return {TextExpr::make_operand(i)}; }
// (operand a == va) and (operand b == vb)
Expr both_equal(std::uint8_t a, TextValue va, std::uint8_t b, TextValue vb) {
    // The numbers are positions in this list: 2 is the first comparison, 5 the second, and the
    // last node, 6, joins them as the root.
    return {TextExpr::make_operand(a),
            TextExpr::make_constant(va),
            TextExpr::make_binary(binop::eq, 0, 1),
            TextExpr::make_operand(b),
            TextExpr::make_constant(vb),
            TextExpr::make_binary(binop::eq, 3, 4),
            TextExpr::make_binary(binop::land, 2, 5)};
}
// Its root is node 2; the {t} slot in arm_template appends to this list and depends on that
// position.
Expr equal(std::uint8_t a, TextValue v) {
    return {TextExpr::make_operand(a), TextExpr::make_constant(v), TextExpr::make_binary(binop::eq, 0, 1)};
}
// As a condition this is true when the operand has at least one bit of mask set.
Expr masked(std::uint8_t a, TextValue mask) {
    return {TextExpr::make_operand(a), TextExpr::make_constant(mask), TextExpr::make_binary(binop::band, 0, 1)};
}

// "{", the set registers r0 upward joined by ", ", then the optional extra name, "}".
void append_list(std::vector<TextPiece>& out, std::uint8_t list, unsigned count, std::optional<std::uint8_t> extra_bit,
                 std::string_view extra_name) {
    // The registers are not known when the template is built, so each one gets a conditional piece
    // that is decided when a word is rendered. Registers are listed singly and not joined into
    // ranges.
    out.push_back(literal("{"));
    for (unsigned i = 0; i < count; ++i) {
        std::vector<TextPiece> name;
        // The comma before a register depends on whether a lower one is set. For list 0x14, r2
        // tests mask 0x3 and gets none, while r4 tests mask 0xF, finds r2 and gets one: "{r2,
        // r4}".
        if (i > 0) name.push_back(conditional(masked(list, (TextValue{1} << i) - 1), {literal(", ")}));
        name.push_back(literal("r" + std::to_string(i)));
        out.push_back(conditional(masked(list, TextValue{1} << i), std::move(name)));
    }
    if (extra_bit) {
        // The comma depends on the list being non-empty, so a lone extra register prints as "{pc}"
        // and not "{, pc}".
        out.push_back(
            conditional(ref(*extra_bit), {conditional(ref(list), {literal(", ")}), literal(std::string(extra_name))}));
    }
    out.push_back(literal("}"));
}

// Splits a template into literal text and braced slots; `slot` appends the pieces of one slot.
template <class SlotFn>
std::vector<TextPiece> parse(std::string_view text, SlotFn&& slot) {
    // Slots cannot nest, because each one ends at the first closing brace after its start. A
    // closing brace outside a slot is copied as ordinary text.
    std::vector<TextPiece> out;
    std::string pending;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '{') {
            const std::size_t close = text.find('}', i);
            if (close == std::string_view::npos) std::abort();
            // The text before a slot must go out first to keep the order; the exchange also
            // empties pending for the text after it.
            if (!pending.empty()) out.push_back(literal(std::exchange(pending, {})));
            slot(text.substr(i + 1, close - i - 1), out);
            i = close + 1;
        } else {
            pending += text[i++];
        }
    }
    if (!pending.empty()) out.push_back(literal(pending));
    return out;
}

// Replaces only the first "MN", and must run before parse so that the mnemonic becomes literal
// text. A template without the mark comes back unchanged.
std::string with_mnemonic(std::string_view text, std::string_view mnemonic) {
    std::string out(text);
    if (const auto at = out.find("MN"); at != std::string::npos) out.replace(at, 2, mnemonic);
    return out;
}

// ---- ARM ----

enum class ArmOp : std::uint8_t {
    // Several names read the same bits, as B, psr and caret do with bit 22. They stay separate so
    // that each template slot can find its own entry in the form's operand list.
    cond,
    S,
    rd,
    rn,
    rm,
    rs,
    rdlo,
    rdhi,
    mrd,
    mrn,
    imm,
    shift,
    amount,
    offset,
    off12,
    off8,
    comment,
    psr,
    F,
    Sf,
    X,
    C,
    list,
    B,
    P,
    W,
    U,
    L,
    caret,
    A
};

// Extracts one operand from the word, already scaled or rotated to the value that is printed. It
// does not check that the field exists in the word's form; the operand list of the form has to
// guarantee that.
TextValue arm_value(ArmOp op, std::uint32_t w) {
    // n must stay below 32, as a shift of 1u by 32 is undefined; the widest field read here has 24
    // bits.
    const auto bits = [w](unsigned lo, unsigned n) { return static_cast<TextValue>((w >> lo) & ((1u << n) - 1)); };
    switch (op) {
        case ArmOp::cond: return bits(28, 4);
        case ArmOp::S: return bits(20, 1);
        // Multiplies place their registers the other way round: mrd sits in bits 16 to 19, where
        // other forms have rn, and mrn in bits 12 to 15.
        case ArmOp::rd:
        case ArmOp::rdlo:
        case ArmOp::mrn: return bits(12, 4);
        case ArmOp::rn:
        case ArmOp::rdhi:
        case ArmOp::mrd: return bits(16, 4);
        case ArmOp::rm: return bits(0, 4);
        case ArmOp::rs: return bits(8, 4);
        case ArmOp::imm: {
            const std::uint32_t v = w & 0xFF;
            // The immediate is 8 bits rotated right by twice a 4-bit count. Low bits 0x4FF give v
            // = 0xFF and rot = 8, so the value is 0xFF000000. A rotation of 0 is handled apart
            // because v << 32 would be undefined.
            const unsigned rot = ((w >> 8) & 0xF) * 2;
            return static_cast<TextValue>(rot == 0 ? v : (v >> rot) | (v << (32 - rot)));
        }
        case ArmOp::shift: return bits(5, 2);
        case ArmOp::amount: {
            const TextValue a = bits(7, 5);
            const TextValue type = bits(5, 2);
            // For lsr and asr an encoded 0 means 32. lsl and ror keep their 0, which shiftimm
            // needs to recognise the plain register and rrx.
            return a == 0 && (type == 1 || type == 2) ? 32 : a;
        }
        // The left shift drops the top 8 bits and the arithmetic right shift extends the sign of
        // the 24-bit field. 0xEAFFFFFE holds -2, giving -8, printed as -0x8. The offset is as
        // encoded: the 8 bytes by which the program counter runs ahead are not added.
        case ArmOp::offset: return static_cast<TextValue>(static_cast<std::int32_t>(w << 8) >> 8) * 4;
        case ArmOp::off12: return bits(0, 12);
        // The offset of halfword transfers is split around other fields: high part 1 and low part
        // 2 make 0x12.
        case ArmOp::off8: return bits(0, 4) | (bits(8, 4) << 4);
        case ArmOp::comment: return bits(0, 24);
        case ArmOp::psr:
        case ArmOp::B:
        case ArmOp::caret: return bits(22, 1);
        case ArmOp::F: return bits(19, 1);
        case ArmOp::Sf: return bits(18, 1);
        case ArmOp::X: return bits(17, 1);
        case ArmOp::C: return bits(16, 1);
        case ArmOp::list: return bits(0, 16);
        // Bit 24 is the link bit in a branch and the pre-index bit in a transfer; the form decides
        // which name its list uses.
        case ArmOp::P:
        case ArmOp::L: return bits(24, 1);
        case ArmOp::W:
        case ArmOp::A: return bits(21, 1);
        case ArmOp::U: return bits(23, 1);
    }
    return 0;
}

// How one form prints: the fields to extract and one or two templates over them. An operand index
// in the pieces is a position in ops, so reordering ops requires building the templates again.
// selector is a bit number of the word, or -1 for a single template.
struct ArmShape {
    std::vector<ArmOp> ops;
    std::vector<TextPiece> first;   // the template when the selector bit is set (or the only one)
    std::vector<TextPiece> second;  // the template when it is clear
    int selector = -1;
};

// Turns template text into pieces for the given operand list. Slots naming a plain operand become
// operand pieces; the rest become conditionals or whole groups. Each operand that a slot reads
// must be in ops, otherwise idx aborts while the tables are built, so a mistake shows at the first
// ARM word printed.
std::vector<TextPiece> arm_template(std::string_view text, const std::vector<ArmOp>& ops) {
    const auto idx = [&ops](ArmOp op) {
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (ops[i] == op) return static_cast<std::uint8_t>(i);
        std::abort();  // a slot without its operand
    };
    const auto flag = [&](ArmOp op, std::string_view text_when_set) {
        return conditional(ref(idx(op)), {literal(std::string(text_when_set))});
    };
    return parse(text, [&](std::string_view s, std::vector<TextPiece>& out) {
        struct Reg {
            std::string_view name;
            ArmOp op;
            std::uint8_t kind;
        };
        static constexpr Reg regs[] = {
            {"cond", ArmOp::cond, 0},     {"rd", ArmOp::rd, 1},           {"rn", ArmOp::rn, 1},
            {"rm", ArmOp::rm, 1},         {"rs", ArmOp::rs, 1},           {"rdlo", ArmOp::rdlo, 1},
            {"rdhi", ArmOp::rdhi, 1},     {"mrd", ArmOp::mrd, 1},         {"mrn", ArmOp::mrn, 1},
            {"imm", ArmOp::imm, 2},       {"shift", ArmOp::shift, 3},     {"amount", ArmOp::amount, 4},
            {"offset", ArmOp::offset, 5}, {"off12", ArmOp::off12, 6},     {"off8", ArmOp::off8, 7},
            {"psr", ArmOp::psr, 8},       {"comment", ArmOp::comment, 9},
        };
        // Names must match in full, so "s" falls through to the flag slots and is not taken for
        // "rs". kind is the row in arm_kind_table.
        for (const Reg& r : regs) {
            if (r.name == s) {
                out.push_back(operand(idx(r.op), r.kind));
                return;
            }
        }
        if (s == "s")
            out.push_back(flag(ArmOp::S, "s"));
        else if (s == "b")
            out.push_back(flag(ArmOp::B, "b"));
        else if (s == "!")
            out.push_back(flag(ArmOp::W, "!"));
        else if (s == "l")
            out.push_back(flag(ArmOp::L, "l"));
        else if (s == "^")
            out.push_back(flag(ArmOp::caret, "^"));
        else if (s == "-")
            out.push_back(conditional(equal(idx(ArmOp::U), 0), {literal("-")}));
        else if (s == "t") {
            // User-mode transfer: post-indexed with the write-back bit set.
            Expr e = equal(idx(ArmOp::P), 0);
            // equal fills nodes 0 to 2, so this operand is node 3 and the next line joins 2 and 3.
            // That join has to be appended last, since render starts at the last node.
            e.push_back(TextExpr::make_operand(idx(ArmOp::W)));
            e.push_back(TextExpr::make_binary(binop::land, 2, 3));
            out.push_back(conditional(std::move(e), {literal("t")}));
        } else if (s == "dir")
            out.push_back(conditional(ref(idx(ArmOp::U)), {literal("i")}, {literal("d")}));
        else if (s == "when")
            out.push_back(conditional(ref(idx(ArmOp::P)), {literal("b")}, {literal("a")}));
        else if (s == "fields") {
            // Each mask bit adds its own letter in the fixed order f, s, x, c: a mask with F and C
            // set prints "fc".
            out.push_back(flag(ArmOp::F, "f"));
            out.push_back(flag(ArmOp::Sf, "s"));
            out.push_back(flag(ArmOp::X, "x"));
            out.push_back(flag(ArmOp::C, "c"));
        } else if (s == "shiftimm") {
            // Tests the values after arm_value has changed them, so an encoded lsr 0 arrives as 32
            // and prints ", lsr #32". The leading comma belongs to this slot, as an unshifted
            // register must print nothing at all.
            const std::uint8_t t = idx(ArmOp::shift), a = idx(ArmOp::amount);
            // lsl #0 is no shift at all; ror #0 encodes the rotate through carry.
            out.push_back(conditional(both_equal(t, 0, a, 0), {},
                                      {conditional(both_equal(t, 3, a, 0), {literal(", rrx")},
                                                   {literal(", "), operand(t, 3), literal(" #"), operand(a, 4)})}));
        } else if (s == "list") {
            append_list(out, idx(ArmOp::list), 16, std::nullopt, {});
        } else {
            // An unknown slot name ends the program instead of printing a damaged template.
            std::abort();
        }
    });
}

// Indexed by the numeric value of cpu::ArmMnemonic, so the order must match that enumeration
// exactly.
constexpr std::string_view arm_mnemonic_names[] = {
    "",      "adc",   "add",   "and", "b",    "bic", "bx",  "cmn", "cmp", "eor", "ldm",   "ldr",
    "ldrh",  "ldrsb", "ldrsh", "mov", "mrs",  "msr", "mul", "mvn", "orr", "rsb", "rsc",   "sbc",
    "smlal", "smull", "stm",   "str", "strh", "sub", "swi", "swp", "teq", "tst", "umlal", "umull",
};

// Indexed by form number. Entry 0 stays empty because arm_text answers that form itself.
struct ArmTables {
    std::array<ArmShape, cpu::ARM_FORM_COUNT> shapes;
};

// Builds all templates on the first call and returns the same object afterwards. Initialisation of
// a local static is guarded by the language, so simultaneous first calls build it once.
const ArmTables& arm_tables() {
    static const ArmTables tables = [] {
        using O = ArmOp;
        using F = cpu::ArmForm;
        ArmTables t;
        for (std::size_t f = 1; f < cpu::ARM_FORM_COUNT; ++f) {
            const auto form = static_cast<F>(f);
            const std::string_view mn = arm_mnemonic_names[static_cast<std::size_t>(cpu::ARM_MNEMONIC_OF_FORM[f])];
            const cpu::ArmMnemonic m = cpu::ARM_MNEMONIC_OF_FORM[f];
            const cpu::ArmOperandKind k = cpu::ARM_OPERAND_KIND_OF_FORM[f];
            ArmShape& s = t.shapes[f];
            // s.ops has to be filled before arm_template runs, because the slots look up their
            // indices in it.
            const auto one = [&](std::vector<ArmOp> ops, std::string_view text) {
                s.ops = std::move(ops);
                s.first = arm_template(with_mnemonic(text, mn), s.ops);
            };
            // For forms whose syntax depends on one bit of the word. Both templates share one
            // operand list, so ops must hold whatever either of them uses.
            const auto two = [&](std::vector<ArmOp> ops, int bit, std::string_view set, std::string_view clear) {
                s.ops = std::move(ops);
                s.selector = bit;
                s.first = arm_template(with_mnemonic(set, mn), s.ops);
                s.second = arm_template(with_mnemonic(clear, mn), s.ops);
            };
            // Moves have no first source register, and tests have no destination and no {s}, so
            // each group needs its own operand list and template.
            const bool moves = m == cpu::ArmMnemonic::mov || m == cpu::ArmMnemonic::mvn;
            const bool tests = m == cpu::ArmMnemonic::cmn || m == cpu::ArmMnemonic::cmp || m == cpu::ArmMnemonic::teq ||
                               m == cpu::ArmMnemonic::tst;
            using K = cpu::ArmOperandKind;
            // msr with an immediate has the same operand kind but a different syntax; it is left
            // to the switch below.
            if (k == K::rotated_immediate && m != cpu::ArmMnemonic::msr) {
                if (moves)
                    one({O::cond, O::S, O::rd, O::imm}, "MN{cond}{s} {rd}, #{imm}");
                else if (tests)
                    one({O::cond, O::rn, O::imm}, "MN{cond} {rn}, #{imm}");
                else
                    one({O::cond, O::S, O::rd, O::rn, O::imm}, "MN{cond}{s} {rd}, {rn}, #{imm}");
                continue;
            }
            // {shiftimm} needs both shift and amount in the list and brings its own comma, which
            // is why the template has none before it.
            if (k == K::register_shifted_by_immediate) {
                if (moves)
                    one({O::cond, O::S, O::rd, O::rm, O::shift, O::amount}, "MN{cond}{s} {rd}, {rm}{shiftimm}");
                else if (tests)
                    one({O::cond, O::rn, O::rm, O::shift, O::amount}, "MN{cond} {rn}, {rm}{shiftimm}");
                else
                    one({O::cond, O::S, O::rd, O::rn, O::rm, O::shift, O::amount},
                        "MN{cond}{s} {rd}, {rn}, {rm}{shiftimm}");
                continue;
            }
            // The amount comes from a register here, so the shift name is always printed and
            // neither the 32 rule nor rrx applies.
            if (k == K::register_shifted_by_register) {
                if (moves)
                    one({O::cond, O::S, O::rd, O::rm, O::shift, O::rs}, "MN{cond}{s} {rd}, {rm}, {shift} {rs}");
                else if (tests)
                    one({O::cond, O::rn, O::rm, O::shift, O::rs}, "MN{cond} {rn}, {rm}, {shift} {rs}");
                else
                    one({O::cond, O::S, O::rd, O::rn, O::rm, O::shift, O::rs},
                        "MN{cond}{s} {rd}, {rn}, {rm}, {shift} {rs}");
                continue;
            }
            // Halfword and signed transfers put the condition before their suffix.
            std::string half;
            // Built by hand without the "MN" mark, because the condition goes inside the mnemonic:
            // with eq the text is "ldreqh". half is used only by the transfer cases of the next
            // switch.
            switch (form) {
                case F::ldrh_imm:
                case F::ldrh_reg: half = "ldr{cond}h"; break;
                case F::ldrsb_imm:
                case F::ldrsb_reg: half = "ldr{cond}sb"; break;
                case F::ldrsh_imm:
                case F::ldrsh_reg: half = "ldr{cond}sh"; break;
                case F::strh_imm:
                case F::strh_reg: half = "str{cond}h"; break;
                default: break;
            }
            // Handles the forms that the operand kinds above did not finish with continue.
            switch (form) {
                // The link letter comes before the condition, so a linked branch on equal prints
                // "bleq".
                case F::b: one({O::L, O::cond, O::offset}, "b{l}{cond} {offset}"); break;
                case F::bx: one({O::cond, O::rm}, "bx{cond} {rm}"); break;
                case F::ldm:
                case F::stm:
                    // {dir} and {when} form the addressing suffix: U set and P clear give "ia", U
                    // clear and P set give "db". {list} writes its own braces.
                    one({O::cond, O::U, O::P, O::rn, O::W, O::list, O::caret},
                        "MN{cond}{dir}{when} {rn}{!}, {list}{^}");
                    break;
                case F::ldr_imm:
                case F::str_imm:
                    // Bit 24 separates pre-indexed from post-indexed. {t} prints only with P
                    // clear, so it stays silent in the first template; there the write-back bit
                    // shows as "!". Sign and size are separate operands: U clear with offset 4
                    // prints "#-0x4".
                    two({O::cond, O::B, O::P, O::W, O::rd, O::rn, O::U, O::off12}, 24,
                        "MN{cond}{b}{t} {rd}, [{rn}, #{-}{off12}]{!}", "MN{cond}{b}{t} {rd}, [{rn}], #{-}{off12}");
                    break;
                case F::ldr_reg:
                case F::str_reg:
                    // The ten operands here are the most that a form uses, and they exactly fill
                    // the values array in arm_text.
                    two({O::cond, O::B, O::P, O::W, O::rd, O::rn, O::U, O::rm, O::shift, O::amount}, 24,
                        "MN{cond}{b}{t} {rd}, [{rn}, {-}{rm}{shiftimm}]{!}",
                        "MN{cond}{b}{t} {rd}, [{rn}], {-}{rm}{shiftimm}");
                    break;
                case F::ldrh_imm:
                case F::ldrsb_imm:
                case F::ldrsh_imm:
                case F::strh_imm:
                    // W serves only the pre-indexed template. These transfers have no {t}, so a
                    // post-indexed one does not show the bit.
                    two({O::cond, O::rd, O::rn, O::U, O::off8, O::W}, 24, half + " {rd}, [{rn}, #{-}{off8}]{!}",
                        half + " {rd}, [{rn}], #{-}{off8}");
                    break;
                case F::ldrh_reg:
                case F::ldrsb_reg:
                case F::ldrsh_reg:
                case F::strh_reg:
                    two({O::cond, O::rd, O::rn, O::U, O::rm, O::W}, 24, half + " {rd}, [{rn}, {-}{rm}]{!}",
                        half + " {rd}, [{rn}], {-}{rm}");
                    break;
                case F::mrs: one({O::cond, O::rd, O::psr}, "mrs{cond} {rd}, {psr}"); break;
                case F::msr_imm:
                    one({O::cond, O::psr, O::F, O::Sf, O::X, O::C, O::imm}, "msr{cond} {psr}_{fields}, #{imm}");
                    break;
                case F::msr_reg:
                    one({O::cond, O::psr, O::F, O::Sf, O::X, O::C, O::rm}, "msr{cond} {psr}_{fields}, {rm}");
                    break;
                case F::mul:
                    // The decoder has one form for mul and mla, and bit 21 tells them apart. mrn
                    // is in the shared list although only the mla text prints it.
                    two({O::A, O::cond, O::S, O::mrd, O::rm, O::rs, O::mrn}, 21,
                        "mla{cond}{s} {mrd}, {rm}, {rs}, {mrn}", "mul{cond}{s} {mrd}, {rm}, {rs}");
                    break;
                case F::smlal:
                case F::smull:
                case F::umlal:
                case F::umull:
                    one({O::cond, O::S, O::rdlo, O::rdhi, O::rm, O::rs}, "MN{cond}{s} {rdlo}, {rdhi}, {rm}, {rs}");
                    break;
                case F::swi: one({O::cond, O::comment}, "swi{cond} #{comment}"); break;
                case F::swp: one({O::cond, O::B, O::rd, O::rm, O::rn}, "swp{cond}{b} {rd}, {rm}, [{rn}]"); break;
                // Aborts on the first use of the tables if a new form was added without a
                // template.
                default: std::abort();  // every form has its template
            }
        }
        return t;
    }();
    return tables;
}

// ---- Thumb ----

enum class ThumbSlot : std::uint8_t {
    // Names the fields of a Thumb halfword, each with its own scaling. Like ArmOp, it keeps names
    // apart that read the same bits but print differently.
    rd,
    rs,
    ro,
    rd8,
    hd,
    hs,
    imm3,
    imm8,
    word8,
    sp7,
    imm5,
    amount,
    amount32,
    off5w,
    off5h,
    cond,
    offset8,
    offset11,
    hi,
    lo,
    list8,
    list_lr,
    list_pc
};

// The Thumb counterpart of arm_value: offsets come out in bytes, with the scale of the instruction
// applied.
TextValue thumb_value(ThumbSlot s, std::uint16_t h) {
    const auto bits = [h](unsigned lo, unsigned n) { return static_cast<TextValue>((h >> lo) & ((1u << n) - 1)); };
    const auto signed_bits = [h](unsigned n) {
        // Moves the n-bit field to the top of 32 bits, which drops the bits above it, then shifts
        // back with the sign. For 0xE7FE and n = 11 the field is 0x7FE, giving -2 and a branch
        // offset of -4.
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) << (32 - n)) >> (32 - n);
        return static_cast<TextValue>(v);
    };
    switch (s) {
        case ThumbSlot::rd: return bits(0, 3);
        case ThumbSlot::rs: return bits(3, 3);
        case ThumbSlot::ro:
        case ThumbSlot::imm3: return bits(6, 3);
        case ThumbSlot::rd8: return bits(8, 3);
        // The fourth bit of the register number sits apart in bit 7: low bits 5 with bit 7 set
        // give r13. hs has its four bits together.
        case ThumbSlot::hd: return bits(0, 3) | (bits(7, 1) << 3);
        case ThumbSlot::hs: return bits(3, 4);
        case ThumbSlot::imm8:
        case ThumbSlot::list8:
        case ThumbSlot::list_lr:
        case ThumbSlot::list_pc: return bits(0, 8);
        case ThumbSlot::word8: return bits(0, 8) * 4;
        case ThumbSlot::sp7: return bits(0, 7) * 4;
        case ThumbSlot::imm5:
        case ThumbSlot::amount:
        // A raw 0 is returned here even for lsr and asr; the 32 is put in by the amount32 slot,
        // whereas on the ARM side arm_value does it.
        case ThumbSlot::amount32: return bits(6, 5);
        case ThumbSlot::off5w: return bits(6, 5) * 4;
        case ThumbSlot::off5h: return bits(6, 5) * 2;
        case ThumbSlot::cond: return bits(8, 4);
        case ThumbSlot::offset8: return signed_bits(8) * 2;
        case ThumbSlot::offset11: return signed_bits(11) * 2;
        // The two halves of a long branch are printed separately: this one is signed and counts
        // units of 4096 bytes, the low one is unsigned and counts units of 2. Together they add up
        // to the whole offset.
        case ThumbSlot::hi: return signed_bits(11) * 4096;
        case ThumbSlot::lo: return bits(0, 11) * 2;
    }
    return 0;
}

// slots says what to extract and pieces how to print it. Operand indices count values, not slots,
// and the two differ after a list slot with lr or pc.
struct ThumbShape {
    std::vector<ThumbSlot> slots;  // push and pop's list gives two operand values
    std::vector<TextPiece> pieces;
};

// Builds the operand list from the template itself: each slot takes the next free index in reading
// order, so no separate list has to be kept as for ARM. A slot named twice would be extracted
// twice.
ThumbShape thumb_shape(std::string_view text) {
    ThumbShape shape;
    std::uint8_t next = 0;
    shape.pieces = parse(text, [&](std::string_view s, std::vector<TextPiece>& out) {
        struct Slot {
            std::string_view name;
            ThumbSlot slot;
            std::uint8_t kind;
        };
        static constexpr Slot plain[] = {
            {"rd", ThumbSlot::rd, 0},           {"rs", ThumbSlot::rs, 0},
            {"ro", ThumbSlot::ro, 0},           {"rd8", ThumbSlot::rd8, 0},
            {"hd", ThumbSlot::hd, 1},           {"hs", ThumbSlot::hs, 1},
            {"imm3", ThumbSlot::imm3, 2},       {"imm8", ThumbSlot::imm8, 3},
            {"word8", ThumbSlot::word8, 4},     {"sp7", ThumbSlot::sp7, 5},
            {"imm5", ThumbSlot::imm5, 6},       {"off5w", ThumbSlot::off5w, 11},
            {"off5h", ThumbSlot::off5h, 11},    {"cond", ThumbSlot::cond, 7},
            {"offset8", ThumbSlot::offset8, 8}, {"offset11", ThumbSlot::offset11, 8},
            {"hi", ThumbSlot::hi, 9},           {"lo", ThumbSlot::lo, 10},
        };
        for (const Slot& p : plain) {
            if (p.name == s) {
                shape.slots.push_back(p.slot);
                out.push_back(operand(next++, p.kind));
                return;
            }
        }
        if (s == "amount") {
            shape.slots.push_back(ThumbSlot::amount);
            // Kind 6 would print in hexadecimal; the decimal flag makes a shift of 12 appear as
            // "#12" and not "#0xc".
            out.push_back(operand(next++, 6, true));
        } else if (s == "amount32") {
            // An encoded shift of 0 means 32 for lsr and asr.
            shape.slots.push_back(ThumbSlot::amount32);
            // The test and the printed operand refer to the same value, so next may advance only
            // after both pieces exist.
            out.push_back(conditional(equal(next, 0), {literal("32")}, {operand(next, 6, true)}));
            ++next;
        } else if (s == "list") {
            shape.slots.push_back(ThumbSlot::list8);
            append_list(out, next++, 8, std::nullopt, {});
        } else if (s == "listlr" || s == "listpc") {
            // One slot claims two indices: the register list, then the bit for lr or pc.
            // thumb_text adds the second value in the same order, and both places must change
            // together.
            shape.slots.push_back(s == "listlr" ? ThumbSlot::list_lr : ThumbSlot::list_pc);
            const std::uint8_t list = next++;
            const std::uint8_t extra = next++;
            append_list(out, list, 8, extra, s == "listlr" ? "lr" : "pc");
        } else {
            std::abort();
        }
    });
    return shape;
}

// The position is the form number from cpu::decode_thumb, so the order must match that
// enumeration. Names in braces are the slots known to thumb_shape. Entry 0 only holds the place,
// as the parse loop starts at 1.
constexpr std::array<std::string_view, cpu::THUMB_FORM_COUNT> thumb_templates = {
    "(invalid)",
    "adcs {rd}, {rs}",
    "add {hd}, {hs}",
    "adds {rd}, {rs}, #{imm3}",
    "adds {rd8}, #{imm8}",
    "add {rd8}, pc, #{word8}",
    "adds {rd}, {rs}, {ro}",
    "add {rd8}, sp, #{word8}",
    "add sp, #{sp7}",
    "ands {rd}, {rs}",
    "asrs {rd}, {rs}",
    "asrs {rd}, {rs}, #{amount32}",
    "b{cond} {offset8}",
    "b {offset11}",
    "bics {rd}, {rs}",
    "blh {hi}",
    "bll lr, #{lo}",
    "bx {hs}",
    "cmn {rd}, {rs}",
    "cmp {hd}, {hs}",
    "cmp {rd8}, #{imm8}",
    "cmp {rd}, {rs}",
    "eors {rd}, {rs}",
    "ldmia {rd8}!, {list}",
    "ldr {rd8}, [pc, #{word8}]",
    "ldr {rd}, [{rs}, {ro}]",
    "ldr {rd8}, [sp, #{word8}]",
    "ldr {rd}, [{rs}, #{off5w}]",
    "ldrb {rd}, [{rs}, #{imm5}]",
    "ldrb {rd}, [{rs}, {ro}]",
    "ldrh {rd}, [{rs}, #{off5h}]",
    "ldrh {rd}, [{rs}, {ro}]",
    "ldrsb {rd}, [{rs}, {ro}]",
    "ldrsh {rd}, [{rs}, {ro}]",
    "lsls {rd}, {rs}",
    "lsls {rd}, {rs}, #{amount}",
    "lsrs {rd}, {rs}",
    "lsrs {rd}, {rs}, #{amount32}",
    "mov {hd}, {hs}",
    "movs {rd8}, #{imm8}",
    "muls {rd}, {rs}",
    "mvns {rd}, {rs}",
    "negs {rd}, {rs}",
    "orrs {rd}, {rs}",
    "pop {listpc}",
    "push {listlr}",
    "rors {rd}, {rs}",
    "sbcs {rd}, {rs}",
    "stmia {rd8}!, {list}",
    "str {rd}, [{rs}, {ro}]",
    "str {rd8}, [sp, #{word8}]",
    "str {rd}, [{rs}, #{off5w}]",
    "strb {rd}, [{rs}, #{imm5}]",
    "strb {rd}, [{rs}, {ro}]",
    "strh {rd}, [{rs}, #{off5h}]",
    "strh {rd}, [{rs}, {ro}]",
    "subs {rd}, {rs}, #{imm3}",
    "subs {rd8}, #{imm8}",
    "subs {rd}, {rs}, {ro}",
    "sub sp, #{sp7}",
    "swi #{imm8}",
    "tst {rd}, {rs}",
};

// Parses the templates once, on the first call, and hands out the same array afterwards.
const std::array<ThumbShape, cpu::THUMB_FORM_COUNT>& thumb_shapes() {
    static const auto shapes = [] {
        std::array<ThumbShape, cpu::THUMB_FORM_COUNT> t;
        for (std::size_t f = 1; f < cpu::THUMB_FORM_COUNT; ++f) t[f] = thumb_shape(thumb_templates[f]);
        return t;
    }();
    return shapes;
}

}  // namespace

std::span<const OperandKind> arm_kinds() { return arm_kind_table; }
std::span<const OperandKind> thumb_kinds() { return thumb_kind_table; }

// Writes one value in the style of its kind and returns false only when the sink does. The decimal
// flag goes first and overrides names and patterns as well as the number style.
bool write_operand(TextSink& sink, const OperandKind& kind, TextValue value, bool decimal) {
    if (decimal) return write_decimal(sink, value, kind.is_signed);
    OperandStyle style = kind.style;
    if (style == OperandStyle::Named) {
        for (const NamedValue& n : kind.names)
            if (n.value == value) return sink.write(n.text);
        // Reached only when no name matched. Fallback 0 prints nothing and still counts as
        // success, so a kind that must show unknown values needs 1, 2 or 3.
        switch (kind.fallback) {
            case 1: style = OperandStyle::Decimal; break;
            case 2: style = OperandStyle::Hex; break;
            case 3: style = OperandStyle::SignedHex; break;
            default: return true;
        }
    }
    switch (style) {
        case OperandStyle::Pattern: {
            // The first "{}" is replaced by the decimal value, so "r{}" with 13 prints "r13";
            // registers get no names such as sp or pc. A pattern without the mark is written as it
            // stands.
            const std::size_t at = kind.pattern.find("{}");
            if (at == std::string_view::npos) return sink.write(kind.pattern);
            return sink.write(kind.pattern.substr(0, at)) && write_decimal(sink, value, true) &&
                   sink.write(kind.pattern.substr(at + 2));
        }
        case OperandStyle::Hex: return write_hex(sink, value);
        case OperandStyle::SignedHex: return write_signed_hex(sink, value);
        case OperandStyle::Decimal: return write_decimal(sink, value, kind.is_signed);
        // Signed kinds print in decimal and unsigned ones in hexadecimal, so an unsigned 12
        // appears as 0xc.
        case OperandStyle::Natural: return kind.is_signed ? write_decimal(sink, value, true) : write_hex(sink, value);
        case OperandStyle::Named: break;
    }
    return true;
}

// ARM and Thumb expressions follow the same rules. index is the node to start from, which for a
// whole expression built here is the last one.
TextValue eval_arm(std::span<const TextExpr> nodes, std::size_t index, std::span<const TextValue> operands,
                   std::uint32_t word) {
    return eval(nodes, index, operands, word);
}
TextValue eval_thumb(std::span<const TextExpr> nodes, std::size_t index, std::span<const TextValue> operands,
                     std::uint32_t word) {
    return eval(nodes, index, operands, word);
}

// Fixes the kind table to the ARM one; pieces built for Thumb would have their kind numbers read
// against the wrong rows.
bool render_arm(TextSink& sink, std::uint32_t word, std::span<const TextValue> operands,
                std::span<const TextPiece> pieces) {
    return render(sink, word, operands, pieces, arm_kind_table);
}
bool render_thumb(TextSink& sink, std::uint32_t word, std::span<const TextValue> operands,
                  std::span<const TextPiece> pieces) {
    return render(sink, word, operands, pieces, thumb_kind_table);
}

// Decodes, extracts and renders one word. 0xE2811004 has condition 14, rn and rd 1 and immediate
// 4, and prints "add r1, r1, #0x4".
bool arm_text(std::uint32_t word, TextSink& sink) {
    const std::size_t form = static_cast<std::size_t>(cpu::decode_arm(word));
    if (form == 0) return sink.write("(invalid)");
    const ArmShape& shape = arm_tables().shapes[form];
    // Ten is the length of the longest operand list. The loop below does not check it, so a form
    // with more operands needs a larger array here.
    std::array<TextValue, 10> values{};
    for (std::size_t i = 0; i < shape.ops.size(); ++i) values[i] = arm_value(shape.ops[i], word);
    const std::span<const TextValue> ops(values.data(), shape.ops.size());
    // With selector 24, a word with bit 24 set takes the first template. Forms with one template
    // have -1, which must be tested before the shift, as a negative shift count is undefined.
    const bool use_first = shape.selector < 0 || ((word >> shape.selector) & 1) != 0;
    return render_arm(sink, word, ops, use_first ? shape.first : shape.second);
}

// As arm_text, but without a choice of template. 0xB510 has register list 0x10 and bit 8 set, and
// prints "push {r4, lr}".
bool thumb_text(std::uint16_t halfword, TextSink& sink) {
    const std::size_t form = static_cast<std::size_t>(cpu::decode_thumb(halfword));
    if (form == 0) return sink.write("(invalid)");
    const ThumbShape& shape = thumb_shapes()[form];
    std::array<TextValue, 10> values{};
    std::size_t n = 0;
    for (const ThumbSlot s : shape.slots) {
        values[n++] = thumb_value(s, halfword);
        // The bit for lr or pc must directly follow its list, since thumb_shape gave it the next
        // index; without it, the operands after the list would shift and the extra name would have
        // no value.
        if (s == ThumbSlot::list_lr || s == ThumbSlot::list_pc) values[n++] = (halfword >> 8) & 1;
    }
    return render_thumb(sink, halfword, std::span<const TextValue>(values.data(), n), shape.pieces);
}

// Collects the text in a string for callers that have no sink of their own.
std::string arm_string(std::uint32_t word) {
    std::string out;
    StringSink sink(out);
    arm_text(word, sink);
    return out;
}

std::string thumb_string(std::uint16_t halfword) {
    std::string out;
    StringSink sink(out);
    thumb_text(halfword, sink);
    return out;
}

}  // namespace zelvo::gba::debug::decoder
