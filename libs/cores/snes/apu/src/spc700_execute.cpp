// SPC700 instruction semantics: one dispatch on the family, data accesses through the audio
// unit's bus. Bus cycles and dummy reads inside an instruction are not modelled; the cost of an
// instruction is its table entry.
#include "spc700_templates.hpp"
#include "zelvo/snes/apu/apu.hpp"
#include "zelvo/snes/apu/spc700.hpp"

namespace zelvo::snes::apu {
namespace {

// Runs one instruction at a time against the live registers and the audio unit's memory. A step
// peeks the opcode, handles two frequent ones inline, and otherwise decodes and builds an executor
// whose dispatch picks a body by family; variant or select then picks the exact form. The bodies
// never write the program counter: they change the context's next address, which must already
// point past the instruction, and the step stores it afterwards. Only a taken relative branch
// marks the context, and that mark adds two cycles to the table cost.
enum Mode : std::uint8_t { imm, ind_x, ind_x_inc, dp, dp_x, dp_y, abs, abs_x, abs_y, dp_x_ind, dp_ind_y };

constexpr std::uint8_t u8(unsigned v) { return static_cast<std::uint8_t>(v); }
constexpr std::uint16_t u16(unsigned v) { return static_cast<std::uint16_t>(v); }

class Exec {
public:
    // Holds references to the context and its registers, so the effects of a body are visible at
    // once; only the instruction fields are copied.
    Exec(SpcContext& context, const SpcInstruction& in)
        : ctx_(context), apu_(context.apu), r_(context.apu.cpu), in_{in.op, in.variant, in.select, in.byte, in.word} {}

    // Inlined into both entry points: the step is the SPC700's hot loop.
    [[gnu::always_inline]] inline void run();

private:
    // Direct-page address: the P flag selects page 0 or 1 and the offset wraps inside the page.
    // With P set, 0xF0 + X of 0x20 gives 0x110, cut to 0x10, hence address 0x110 and not 0x210.
    std::uint16_t page(unsigned d) const { return u16(((r_.psw & psw::p) ? 0x100 : 0) | (d & 0xFF)); }
    std::uint8_t rd(std::uint16_t a) { return apu_.read_io(a); }
    void wr(std::uint16_t a, std::uint8_t v) { apu_.write_io(a, v); }
    // The stack occupies 0x100 to 0x1FF whatever P says. The pointer names the next free byte, so
    // a push stores before decrementing and a pull increments before reading.
    void push(std::uint8_t v) {
        wr(u16(0x100 | r_.sp), v);
        --r_.sp;
    }
    std::uint8_t pull() {
        ++r_.sp;
        return rd(u16(0x100 | r_.sp));
    }
    // The bit argument is a mask and may name several flags at once; CLRV clears V and H this way.
    void set_flag(std::uint8_t bit, bool on) { r_.psw = on ? u8(r_.psw | bit) : u8(r_.psw & ~bit); }
    bool flag(std::uint8_t bit) const { return (r_.psw & bit) != 0; }
    void set_nz(std::uint8_t v) {
        set_flag(psw::n, (v & 0x80) != 0);
        set_flag(psw::z, v == 0);
    }
    // Y is the high byte and A the low byte of the 16-bit pair.
    std::uint16_t ya() const { return u16(r_.y << 8 | r_.a); }

    // Effective address of a memory operand. It can have side effects, since the indirect modes
    // read their pointer and one mode increments X, so call it once per access and keep the result
    // for a read-modify-write. Immediate has no address and yields 0; load handles that mode
    // before coming here.
    [[gnu::always_inline]] std::uint16_t address(Mode m) {
        switch (m) {
            case ind_x: return page(r_.x);
            // The post-increment hands the old X to the address and leaves X one higher.
            case ind_x_inc: return page(r_.x++);
            case dp: return page(in_.byte);
            case dp_x: return page(in_.byte + r_.x);
            case dp_y: return page(in_.byte + r_.y);
            case abs: return in_.word;
            case abs_x: return u16(in_.word + r_.x);
            case abs_y: return u16(in_.word + r_.y);
            case dp_x_ind: {
                const unsigned d = in_.byte + r_.x;
                const std::uint8_t lo = rd(page(d));
                // The pointer's high byte also comes from within the direct page: a pointer at
                // offset 0xFF takes its high byte from offset 0x00.
                const std::uint8_t hi = rd(page(d + 1));
                return u16(lo | hi << 8);
            }
            case dp_ind_y: {
                const std::uint8_t lo = rd(page(in_.byte));
                const std::uint8_t hi = rd(page(in_.byte + 1u));
                // Y is added to the finished 16-bit pointer, so this sum may cross pages; in the
                // X-indexed form above, X moves the pointer's own location instead.
                return u16((lo | hi << 8) + r_.y);
            }
            case imm: break;
        }
        return 0;
    }
    [[gnu::always_inline]] std::uint8_t load(Mode m) { return m == imm ? in_.byte : rd(address(m)); }

    // The displacement is signed and counts from the following instruction. With the next address
    // at 0x0202, 0xFE means -2 and leads to 0x0200.
    void branch(bool taken, std::uint8_t displacement) {
        if (!taken) return;
        ctx_.next_pc = u16(ctx_.next_pc + static_cast<std::int8_t>(displacement));
        ctx_.taken = true;
    }

    std::uint8_t alu(unsigned kind, std::uint8_t a, std::uint8_t b);
    std::uint8_t shift(unsigned kind, std::uint8_t v);

    [[gnu::always_inline]] inline void mov_load();
    [[gnu::always_inline]] inline void mov_store();
    void word_op();
    [[gnu::always_inline]] inline void alu_op();
    void shift_op();
    void test_branch();
    void call();
    void bit_op();

    // The fields the bodies read, copied one by one: the decode's result can stay in registers
    // instead of being stored and read back as a whole.
    struct Fields {
        std::uint8_t op;
        std::uint8_t variant;
        std::uint8_t select;
        std::uint8_t byte;
        std::uint16_t word;
    };

    SpcContext& ctx_;
    Apu& apu_;
    Spc700& r_;
    const Fields in_;
};

// ALU kinds: 0 OR, 1 AND, 2 EOR, 3 CMP, 4 ADC, 5 SBC.
std::uint8_t Exec::alu(unsigned kind, std::uint8_t a, std::uint8_t b) {
    switch (kind) {
        case 0: a = u8(a | b); break;
        case 1: a = u8(a & b); break;
        case 2: a = u8(a ^ b); break;
        case 3: {
            const unsigned diff = a - b;
            set_flag(psw::n, (diff & 0x80) != 0);
            set_flag(psw::z, a == b);
            set_flag(psw::c, a >= b);
            // CMP hands back its left operand unchanged, so a caller may store the result into A
            // without harm.
            return a;
        }
        default: {
            // Subtraction is addition of the complement, with C meaning no borrow. For 5 - 3 with
            // C set: 5 + 0xFC + 1 = 0x102, so the result is 2 and C stays set.
            if (kind == 5) b = u8(~b);
            const unsigned r = a + b + (flag(psw::c) ? 1u : 0u);
            set_flag(psw::c, r > 0xFF);
            // Bit 4 of a ^ b ^ r is the carry out of the low nibble.
            set_flag(psw::h, ((a ^ b ^ r) & 0x10) != 0);
            // Overflow happens when both operands share a sign and the result has the other: 0x7F
            // + 0x01 gives 0x80 and sets V.
            set_flag(psw::v, (~(a ^ b) & (a ^ r) & 0x80) != 0);
            a = u8(r);
            break;
        }
    }
    set_nz(a);
    return a;
}

// Shift kinds: 0 ASL, 1 LSR, 2 ROL, 3 ROR.
std::uint8_t Exec::shift(unsigned kind, std::uint8_t v) {
    // Taken before the switch, because each case overwrites C with the bit shifted out. ROR of
    // 0x01 with C set gives 0x80 and leaves C set.
    const unsigned carry_in = flag(psw::c) ? 1u : 0u;
    unsigned r = 0;
    switch (kind) {
        case 0:
            set_flag(psw::c, (v & 0x80) != 0);
            r = v << 1;
            break;
        case 1:
            set_flag(psw::c, (v & 1) != 0);
            r = v >> 1;
            break;
        case 2:
            set_flag(psw::c, (v & 0x80) != 0);
            r = (v << 1) | carry_in;
            break;
        default:
            set_flag(psw::c, (v & 1) != 0);
            r = (v >> 1) | (carry_in << 7);
            break;
    }
    // The left shifts can leave a ninth bit in r, so it is cut off before the zero test: ASL of
    // 0x80 must set Z.
    set_nz(u8(r));
    return u8(r);
}

inline void Exec::mov_load() {
    // Indexed by select: 0 to 9 load A, 10 to 13 load X, 14 to 17 load Y. Select 16, for example,
    // is a load of Y from dp+X. The order must match the template table and the range tests below.
    static constexpr Mode modes[18] = {imm,      ind_x, ind_x_inc, dp,   dp_x, abs, abs_x, abs_y, dp_x_ind,
                                       dp_ind_y, imm,   dp,        dp_y, abs,  imm, dp,    dp_x,  abs};
    const unsigned s = in_.select;
    const std::uint8_t v = load(modes[s]);
    if (s < 10) {
        r_.a = v;
    } else if (s < 14) {
        r_.x = v;
    } else {
        r_.y = v;
    }
    set_nz(v);
}

inline void Exec::mov_store() {
    // Indexed by select: 0 to 8 store A, 9 to 11 store X, 12 to 14 store Y. Unlike loads, stores
    // leave the flags alone.
    static constexpr Mode modes[15] = {ind_x,    ind_x_inc, dp,   dp_x, abs, abs_x, abs_y, dp_x_ind,
                                       dp_ind_y, dp,        dp_y, abs,  dp,  dp_x,  abs};
    const unsigned s = in_.select;
    const std::uint8_t v = s < 9 ? r_.a : s < 12 ? r_.x : r_.y;
    wr(address(modes[s]), v);
}

void Exec::word_op() {
    const std::uint16_t lo_addr = page(in_.byte);
    // The high byte wraps within the direct page, so a word at offset 0xFF has its high byte at
    // offset 0x00.
    const std::uint16_t hi_addr = page(in_.byte + 1u);
    switch (in_.variant) {
        case 0: {  // MOVW YA,dp
            r_.a = rd(lo_addr);
            r_.y = rd(hi_addr);
            set_flag(psw::n, (r_.y & 0x80) != 0);
            // Zero is judged on the whole pair, while N comes from the high byte.
            set_flag(psw::z, ya() == 0);
            return;
        }
        case 1:  // MOVW dp,YA
            wr(lo_addr, r_.a);
            wr(hi_addr, r_.y);
            return;
        case 2:
        case 3: {  // INCW, DECW
            const unsigned lo = rd(lo_addr);
            const unsigned hi = rd(hi_addr);
            // Adding 0xFFFF is subtracting one once the sum is cut to 16 bits. Both bytes are read
            // before either is written, and C is left unchanged.
            const std::uint16_t r = u16((hi << 8 | lo) + (in_.variant == 2 ? 1 : 0xFFFF));
            wr(lo_addr, u8(r));
            wr(hi_addr, u8(r >> 8));
            set_flag(psw::n, (r & 0x8000) != 0);
            set_flag(psw::z, r == 0);
            return;
        }
        default: break;
    }
    const std::uint8_t lo = rd(lo_addr);
    const std::uint8_t hi = rd(hi_addr);
    const unsigned word = static_cast<unsigned>(lo | hi << 8);
    const unsigned yav = ya();
    if (in_.variant == 6) {  // CMPW
        // The unsigned difference may wrap; only its bit 15 is used, and C comes from the direct
        // comparison. V and H stay as they were.
        const unsigned diff = yav - word;
        set_flag(psw::n, (diff & 0x8000) != 0);
        set_flag(psw::z, yav == word);
        set_flag(psw::c, yav >= word);
        return;
    }
    // ADDW, or SUBW as YA + ~word + 1.
    const unsigned b = in_.variant == 4 ? word : (~word & 0xFFFF);
    // The incoming C is not used, unlike in ADC and SBC. For SUBW with YA = 0x1000 and a word of
    // 1: 0x1000 + 0xFFFE + 1 = 0x10FFF, giving 0x0FFF with C set for no borrow.
    const unsigned r = yav + b + (in_.variant == 4 ? 0u : 1u);
    set_flag(psw::c, (r & 0x10000) != 0);
    set_flag(psw::n, (r & 0x8000) != 0);
    set_flag(psw::z, (r & 0xFFFF) == 0);
    set_flag(psw::v, (~(yav ^ b) & (yav ^ r) & 0x8000) != 0);
    // The half carry of a word operation is the carry from bit 11 into bit 12, so it describes the
    // high byte's low nibble.
    set_flag(psw::h, ((yav ^ b ^ r) & 0x1000) != 0);
    r_.a = u8(r);
    r_.y = u8(r >> 8);
}

inline void Exec::alu_op() {
    const unsigned s = in_.select;
    // These six selects sit between the CMP and ADC groups, which is why the later groups count
    // from 54 and not 48.
    if (s >= 48 && s < 54) {  // CMP X / CMP Y
        static constexpr Mode modes[3] = {imm, dp, abs};
        const std::uint8_t reg = s < 51 ? r_.x : r_.y;
        alu(3, reg, load(modes[(s - 48) % 3]));
        return;
    }
    unsigned kind = 0;
    unsigned form = 0;
    if (s < 48) {
        kind = s / 12;
        form = s % 12;
    } else {
        // Undoes the template numbering of base plus form. Opcode 0xA4 has select 66 + 2 = 68, so
        // (68 - 54) / 12 = 1 gives kind 5, SBC, and the remainder 2 gives the dp form.
        kind = 4 + (s - 54) / 12;
        form = (s - 54) % 12;
    }
    // Forms 0 to 8 work on A; the remaining three have a memory destination.
    if (form <= 8) {
        static constexpr Mode modes[9] = {imm, ind_x, dp, dp_x, abs, abs_x, abs_y, dp_x_ind, dp_ind_y};
        r_.a = alu(kind, r_.a, load(modes[form]));
        return;
    }
    std::uint16_t dest = 0;
    std::uint8_t src = 0;
    std::uint8_t dst = 0;
    if (form == 9) {  // (X),(Y)
        dest = page(r_.x);
        dst = rd(dest);
        src = rd(page(r_.y));
    } else if (form == 10) {  // dp,dp: source first
        src = rd(page(in_.byte));
        // The second operand byte is the destination offset; the layout places it in word because
        // byte already holds the first one, the source.
        dest = page(in_.word);
        dst = rd(dest);
    } else {  // dp,#imm
        src = in_.byte;
        dest = page(in_.word);
        dst = rd(dest);
    }
    const std::uint8_t r = alu(kind, dst, src);
    // CMP only sets flags, so memory is not written.
    if (kind != 3) wr(dest, r);
}

void Exec::shift_op() {
    const unsigned s = in_.select;
    if (s == 16) {  // XCN
        r_.a = u8(r_.a >> 4 | r_.a << 4);
        set_nz(r_.a);
        return;
    }
    // Select packs the kind above a two-bit form: 9 is kind 2, ROL, with form 1, dp. Form 0 is the
    // accumulator, so the first entry of the mode table is never used.
    const unsigned kind = s >> 2;
    switch (s & 3) {
        case 0: r_.a = shift(kind, r_.a); return;
        default: {
            static constexpr Mode modes[4] = {imm, dp, dp_x, abs};
            const std::uint16_t a = address(modes[s & 3]);
            wr(a, shift(kind, rd(a)));
            return;
        }
    }
}

void Exec::test_branch() {
    const unsigned v = in_.variant;
    // Variants 0 to 7 branch on a set bit and 8 to 15 on a clear one, with the low three bits
    // giving the bit number. Select holds the tested address and byte the displacement.
    if (v < 16) {  // BBS / BBC
        const bool set = ((rd(page(in_.select)) >> (v & 7)) & 1) != 0;
        branch(v < 8 ? set : !set, in_.byte);
        return;
    }
    switch (v) {
        case 16: branch(r_.a != rd(page(in_.select)), in_.byte); return;
        case 17: branch(r_.a != rd(page(in_.select + r_.x)), in_.byte); return;
        case 18: {
            const std::uint16_t a = page(in_.select);
            const std::uint8_t m = rd(a);
            wr(a, u8(m - 1));
            // The old value being 1 is the one case where the decrement reaches zero. An old value
            // of 0 wraps to 0xFF and branches. No flags change.
            branch(m != 1, in_.byte);
            return;
        }
        default: {
            const std::uint8_t old = r_.y--;
            // This form has a single operand byte, and its layout puts the displacement in select.
            branch(old != 1, in_.select);
            return;
        }
    }
}

void Exec::call() {
    const unsigned s = in_.select;
    std::uint16_t target = 0;
    if (s == 0) {
        target = in_.word;
    } else if (s == 1) {
        // PCALL reaches only the top page, 0xFF00 to 0xFFFF.
        target = u16(0xFF00 | in_.byte);
    } else {
        const unsigned n = s - 2;
        // The TCALL vectors run downwards from 0xFFDE: n = 0 reads 0xFFDE and 0xFFDF, n = 15 reads
        // 0xFFC0 and 0xFFC1.
        const std::uint8_t lo = rd(u16(0xFFDE - 2 * n));
        const std::uint8_t hi = rd(u16(0xFFDF - 2 * n));
        target = u16(lo | hi << 8);
    }
    // The return address is the next instruction, pushed high byte first so that the return pulls
    // the low byte first. It must be pushed before the target replaces it.
    push(u8(ctx_.next_pc >> 8));
    push(u8(ctx_.next_pc));
    ctx_.next_pc = target;
    apu_.note_call(r_.pc, target, 0);
}

void Exec::bit_op() {
    const unsigned s = in_.select;
    if (s < 16) {  // SET1 / CLR1 dp.b
        const std::uint16_t a = page(in_.byte);
        const std::uint8_t m = rd(a);
        const std::uint8_t bit = u8(1u << (s & 7));
        wr(a, s < 8 ? u8(m | bit) : u8(m & ~bit));
        return;
    }
    if (s < 18) {  // TSET1 / TCLR1
        const std::uint8_t m = rd(in_.word);
        // N and Z come from A minus the old memory value, not from the value written back; C is
        // not changed.
        set_flag(psw::n, ((r_.a - m) & 0x80) != 0);
        set_flag(psw::z, r_.a == m);
        wr(in_.word, s == 16 ? u8(m | r_.a) : u8(m & ~r_.a));
        return;
    }
    // The operand word packs a 13-bit address under a 3-bit bit number: 0x6123 means bit 3 of
    // address 0x0123.
    const std::uint16_t a = in_.word & 0x1FFF;
    const unsigned bitno = in_.word >> 13;
    const std::uint8_t m = rd(a);
    const bool bit = ((m >> bitno) & 1) != 0;
    const bool c = flag(psw::c);
    // Selects 18 to 23 combine the bit, or its inverse, into C and leave memory alone; 24 stores C
    // into the bit and 25 inverts it, both without touching flags.
    switch (s) {
        case 18: set_flag(psw::c, c || bit); return;
        case 19: set_flag(psw::c, c || !bit); return;
        case 20: set_flag(psw::c, c && bit); return;
        case 21: set_flag(psw::c, c && !bit); return;
        case 22: set_flag(psw::c, c != bit); return;
        case 23: set_flag(psw::c, bit); return;
        case 24: wr(a, c ? u8(m | (1u << bitno)) : u8(m & ~(1u << bitno))); return;
        default: wr(a, u8(m ^ (1u << bitno))); return;
    }
}

inline void Exec::run() {
    switch (in_.op) {
        case MovLoad: mov_load(); return;
        case MovStore: mov_store(); return;
        case Transfer:
            switch (in_.variant) {
                case 0:
                    r_.a = r_.x;
                    set_nz(r_.a);
                    return;
                case 1:
                    r_.a = r_.y;
                    set_nz(r_.a);
                    return;
                case 2:
                    r_.x = r_.a;
                    set_nz(r_.x);
                    return;
                case 3:
                    r_.y = r_.a;
                    set_nz(r_.y);
                    return;
                case 4:
                    r_.x = r_.sp;
                    set_nz(r_.x);
                    return;
                // Setting the stack pointer is the one transfer that leaves N and Z alone.
                default: r_.sp = r_.x; return;
            }
        case MovMem:
            if (in_.variant == 0) {
                // Select holds the first operand byte and byte the second, so the source comes
                // before the destination in the instruction stream.
                const std::uint8_t v = rd(page(in_.select));
                wr(page(in_.byte), v);
            } else {
                wr(page(in_.byte), in_.select);
            }
            return;
        case Word: word_op(); return;
        case Alu: alu_op(); return;
        case MulDiv:
            if (in_.variant == 0) {
                const unsigned r = r_.y * r_.a;
                r_.a = u8(r);
                r_.y = u8(r >> 8);
                // N and Z reflect only the high byte: Y = 1 and A = 0x10 give 0x0010, with Z set
                // although the product is not zero.
                set_nz(r_.y);
            } else {
                // The divider's nine shift-and-subtract steps on a 17-bit value; it also defines
                // the results for quotients that overflow and for division by zero.
                const std::uint8_t x = r_.x;
                // Kept because Y receives the remainder before the H test needs the old value.
                const std::uint8_t y_before = r_.y;
                std::uint32_t v = ya();
                const std::uint32_t s = static_cast<std::uint32_t>(x) * 512;
                for (int i = 0; i < 9; ++i) {
                    // A 17-bit rotate. Quotient bits enter at bit 0 while the remainder builds up
                    // from bit 9, where the divisor was aligned by the factor 512.
                    v = ((v << 1) & 0x1FFFF) | (v >> 16);
                    if (v >= s) v ^= 1;
                    if (v & 1) v = (v - s) & 0x1FFFF;
                }
                // Bits 0 to 7 are the quotient, bit 8 its overflow into V, and bits 9 to 16 the
                // remainder. Dividing 7 by 2 ends with v = 0x203: A = 3, Y = 1, V clear.
                r_.a = u8(v);
                r_.y = u8(v >> 9);
                set_flag(psw::v, (v & 0x100) != 0);
                set_flag(psw::h, (y_before & 0x0F) >= (x & 0x0F));
                set_nz(r_.a);
            }
            return;
        case Decimal:
            if (in_.variant == 0) {
                if (flag(psw::c) || r_.a > 0x99) {
                    r_.a = u8(r_.a + 0x60);
                    set_flag(psw::c, true);
                }
                // Adding 0x60 leaves the low nibble alone, so this test still sees the original
                // digit. After 0x15 + 0x27 = 0x3C, the nibble 0xC exceeds 9 and A becomes 0x42.
                if (flag(psw::h) || (r_.a & 0x0F) > 9) r_.a = u8(r_.a + 6);
            } else {
                if (!flag(psw::c) || r_.a > 0x99) {
                    r_.a = u8(r_.a - 0x60);
                    set_flag(psw::c, false);
                }
                // A clear H means the low digit borrowed. After 0x42 - 0x15 = 0x2D, subtracting 6
                // gives 0x27.
                if (!flag(psw::h) || (r_.a & 0x0F) > 9) r_.a = u8(r_.a - 6);
            }
            set_nz(r_.a);
            return;
        case Shift: shift_op(); return;
        case IncDecReg: {
            // The variant modulo 3 picks A, X or Y; variants below 3 increment and the others
            // decrement by adding 0xFF. C is untouched.
            std::uint8_t& reg = (in_.variant % 3) == 0 ? r_.a : (in_.variant % 3) == 1 ? r_.x : r_.y;
            reg = u8(reg + (in_.variant < 3 ? 1 : 0xFF));
            set_nz(reg);
            return;
        }
        case IncDecMem: {
            static constexpr Mode modes[3] = {dp, dp_x, abs};
            // The address is worked out once and used for both the read and the write.
            const std::uint16_t a = address(modes[in_.select % 3]);
            const std::uint8_t r = u8(rd(a) + (in_.select < 3 ? 1 : 0xFF));
            wr(a, r);
            set_nz(r);
            return;
        }
        case Branch: {
            bool take = true;
            switch (in_.variant) {
                case 1: take = flag(psw::z); break;
                case 2: take = !flag(psw::z); break;
                case 3: take = flag(psw::c); break;
                case 4: take = !flag(psw::c); break;
                case 5: take = flag(psw::v); break;
                case 6: take = !flag(psw::v); break;
                case 7: take = flag(psw::n); break;
                case 8: take = !flag(psw::n); break;
                default: break;
            }
            branch(take, in_.byte);
            return;
        }
        case TestBranch: test_branch(); return;
        case Call: call(); return;
        case Return:
            // RETI pulls the flags first because BRK pushes them last.
            if (in_.variant == 1) r_.psw = pull();
            {
                const std::uint8_t lo = pull();
                const std::uint8_t hi = pull();
                ctx_.next_pc = u16(lo | hi << 8);
            }
            apu_.note_return();
            return;
        case Flag:
            switch (in_.variant) {
                case 0: set_flag(psw::c, false); return;
                case 1: set_flag(psw::c, true); return;
                case 2: set_flag(psw::c, !flag(psw::c)); return;
                case 3: set_flag(psw::v | psw::h, false); return;
                case 4: set_flag(psw::p, false); return;
                case 5: set_flag(psw::p, true); return;
                case 6: set_flag(psw::i, true); return;
                default: set_flag(psw::i, false); return;
            }
        case Bit: bit_op(); return;
        case Sleep: return;
        case Brk: {
            push(u8(ctx_.next_pc >> 8));
            push(u8(ctx_.next_pc));
            push(r_.psw);
            r_.psw = u8((r_.psw & 0xEB) | psw::b);
            // BRK shares its vector with TCALL 0.
            const std::uint8_t lo = rd(0xFFDE);
            const std::uint8_t hi = rd(0xFFDF);
            ctx_.next_pc = u16(lo | hi << 8);
            apu_.note_call(r_.pc, ctx_.next_pc, 2);
            return;
        }
        case Jmp: ctx_.next_pc = u16(in_.select | in_.byte << 8); return;
        case JmpIndexed: {
            // X is added to the pointer's address, with 16-bit wrap, before the target is read
            // through it.
            const std::uint16_t pointer = u16((in_.select | in_.byte << 8) + r_.x);
            const std::uint8_t lo = rd(pointer);
            const std::uint8_t hi = rd(u16(pointer + 1));
            ctx_.next_pc = u16(lo | hi << 8);
            return;
        }
        case Nop: return;
        case PopA: r_.a = pull(); return;
        case PopPsw: r_.psw = pull(); return;
        case PopX: r_.x = pull(); return;
        case PopY: r_.y = pull(); return;
        case PushA: push(r_.a); return;
        case PushPsw: push(r_.psw); return;
        case PushX: push(r_.x); return;
        case PushY: push(r_.y); return;
        default: return;
    }
}

}  // namespace

// The caller sets the context's next address beforehand and applies it afterwards; this neither
// moves the program counter nor counts cycles.
void Spc700::execute(SpcContext& context, const SpcInstruction& instruction) noexcept {
    Exec(context, instruction).run();
}

std::uint32_t Apu::step() noexcept {
    const std::uint16_t pc = cpu.pc;
    const std::uint8_t opcode = peek(pc);
    // A program waiting on a port spins on these two (the boot ROM's wait for the main
    // processor's kick among them) for most of a frame: they skip the decode and the dispatch.
    if (opcode == 0xD0) {  // BNE rel
        const std::uint8_t displacement = peek(static_cast<std::uint16_t>(pc + 1));
        const bool taken = (cpu.psw & psw::z) == 0;
        // Same outcome as the general branch: two bytes of length plus the signed displacement if
        // taken, with flags untouched.
        cpu.pc = static_cast<std::uint16_t>(pc + 2 + (taken ? static_cast<std::int8_t>(displacement) : 0));
        return spc_cycle_table[0xD0] + (taken ? 2u : 0u);
    }
    if (opcode == 0x78) {  // CMP dp,#imm
        const std::uint8_t imm = peek(static_cast<std::uint16_t>(pc + 1));
        const std::uint8_t d = peek(static_cast<std::uint16_t>(pc + 2));
        // The operand is read through the I/O path, as in the general route, while instruction
        // bytes are only peeked. The page rule repeats the executor's and must stay in step with
        // it.
        const std::uint8_t a = read_io(static_cast<std::uint16_t>(((cpu.psw & psw::p) ? 0x100 : 0) | d));
        const unsigned diff = static_cast<unsigned>(a - imm);
        // CMP replaces just N, Z and C; the remaining flags carry over.
        std::uint8_t flags = static_cast<std::uint8_t>(cpu.psw & ~(psw::n | psw::z | psw::c));
        if (diff & 0x80) flags |= psw::n;
        if (a == imm) flags |= psw::z;
        if (a >= imm) flags |= psw::c;
        cpu.psw = flags;
        cpu.pc = static_cast<std::uint16_t>(pc + 3);
        return spc_cycle_table[0x78];
    }
    return step_decoded(pc, opcode);
}

std::uint32_t Apu::step_decoded(std::uint16_t pc, std::uint8_t opcode) noexcept {
    const std::uint8_t length = spc_length_table[opcode];
    const std::uint8_t o1 = length > 1 ? peek(static_cast<std::uint16_t>(pc + 1)) : 0;
    const std::uint8_t o2 = length > 2 ? peek(static_cast<std::uint16_t>(pc + 2)) : 0;
    const SpcInstruction in = templates::decode(opcode, o1, o2);
    // The next address starts just past the instruction, since relative branches count from it and
    // calls push it.
    SpcContext context{*this, static_cast<std::uint16_t>(pc + in.length), false};
    Exec(context, in).run();
    // Stored only now because calls report the current program counter as the call site while the
    // body runs.
    cpu.pc = context.next_pc;
    return spc_cycle_table[opcode] + (context.taken ? 2u : 0u);
}

}  // namespace zelvo::snes::apu
