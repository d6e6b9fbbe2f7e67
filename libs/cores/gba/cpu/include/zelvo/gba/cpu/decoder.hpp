// ARM and Thumb instruction forms of the ARM7TDMI (ARMv4T): the first-match classifiers, the
// mnemonic and operand-kind columns shared with the disassembler, and the precomputed lookup tables
// the interpreter uses so that no step searches for its form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvo::gba::cpu {

// Turns a raw instruction word into a small form number in two stages. The classifiers decode_arm
// and decode_thumb test bit patterns in a fixed order, and the compile-time tables are filled by
// running those same classifiers over the index values, so classifier and tables cannot disagree.
// At run time arm_form_of and thumb_form_of do an array read, and the ARM side falls back to
// decode_arm where the index bits do not settle the form. The form number is also the index into
// the mnemonic and operand-kind arrays, so the order of the form enumerators, the runs written
// into those arrays and the arithmetic in data_processing must change together.
enum class ArmMnemonic : std::uint8_t {
    undefined,
    adc,
    add,
    and_,
    b,
    bic,
    bx,
    cmn,
    cmp,
    eor,
    ldm,
    ldr,
    ldrh,
    ldrsb,
    ldrsh,
    mov,
    mrs,
    msr,
    mul,
    mvn,
    orr,
    rsb,
    rsc,
    sbc,
    smlal,
    smull,
    stm,
    str,
    strh,
    sub,
    swi,
    swp,
    teq,
    tst,
    umlal,
    umull,
};

// Says how the last operand of a form is encoded. Forms without such a choice, for example
// branches, multiplies, swp and block transfers, get none.
enum class ArmOperandKind : std::uint8_t {
    none,
    halfword_immediate,  // (bits 8-11 << 4) | bits 0-3
    halfword_register,   // Rm
    rotated_immediate,   // imm8 rotated right by 2 * bits 8-11
    transfer_immediate,  // bits 0-11
    transfer_register,   // Rm shifted by an immediate
    status_immediate,
    status_register,
    register_shifted_by_immediate,
    register_shifted_by_register,
};

// Form numbers: alphabetical by mnemonic; data processing as immediate, register shifted by
// immediate (`_rsi`), register shifted by register (`_rsr`); transfers as immediate, register.
enum class ArmForm : std::uint8_t {
    // Zero on purpose of the tables: a value-initialised entry reads as undefined until something
    // is written over it.
    undefined,
    // Each data-processing mnemonic takes three consecutive numbers in the order _imm, _rsi, _rsr,
    // because data_processing adds a kind of 0, 1 or 2 to the _imm number.
    adc_imm,
    adc_rsi,
    adc_rsr,
    add_imm,
    add_rsi,
    add_rsr,
    and_imm,
    and_rsi,
    and_rsr,
    // Covers the branch with link too: the classifier does not look at bit 24, so whoever executes
    // or prints the form must.
    b,
    bic_imm,
    bic_rsi,
    bic_rsr,
    bx,
    cmn_imm,
    cmn_rsi,
    cmn_rsr,
    cmp_imm,
    cmp_rsi,
    cmp_rsr,
    eor_imm,
    eor_rsi,
    eor_rsr,
    ldm,
    // The byte/word bit (22) is not part of the form, so ldr and str stand for the byte transfers
    // as well.
    ldr_imm,
    ldr_reg,
    ldrh_imm,
    ldrh_reg,
    ldrsb_imm,
    ldrsb_reg,
    ldrsh_imm,
    ldrsh_reg,
    mov_imm,
    mov_rsi,
    mov_rsr,
    mrs,
    msr_imm,
    msr_reg,
    // Also stands for multiply-accumulate, since the classifier leaves bit 21 untested.
    mul,
    mvn_imm,
    mvn_rsi,
    mvn_rsr,
    orr_imm,
    orr_rsi,
    orr_rsr,
    rsb_imm,
    rsb_rsi,
    rsb_rsr,
    rsc_imm,
    rsc_rsi,
    rsc_rsr,
    sbc_imm,
    sbc_rsi,
    sbc_rsr,
    smlal,
    smull,
    stm,
    str_imm,
    str_reg,
    strh_imm,
    strh_reg,
    sub_imm,
    sub_rsi,
    sub_rsr,
    swi,
    swp,
    teq_imm,
    teq_rsi,
    teq_rsr,
    tst_imm,
    tst_rsi,
    tst_rsr,
    umlal,
    umull,
};
// Must equal the number of ArmForm enumerators, as it sizes the arrays indexed by form. Form
// numbers must also stay below 0xFF, which the lookup table reserves as its marker.
inline constexpr std::size_t ARM_FORM_COUNT = 75;

enum class ThumbMnemonic : std::uint8_t {
    undefined,
    adc,
    add,
    and_,
    asr,
    b,
    bic,
    blh,
    bll,
    bx,
    cmn,
    cmp,
    eor,
    ldmia,
    ldr,
    ldrb,
    ldrh,
    ldrsb,
    ldrsh,
    lsl,
    lsr,
    mov,
    mul,
    mvn,
    neg,
    orr,
    pop,
    push,
    ror,
    sbc,
    stmia,
    str,
    strb,
    strh,
    sub,
    swi,
    tst,
};

// Forms that share a mnemonic must stay next to each other and in mnemonic order, because
// THUMB_MNEMONIC_OF_FORM is filled by run lengths and not by name.
enum class ThumbForm : std::uint8_t {
    undefined,
    adc,
    add_high,  // Rd = bit 7:bits 0-2, Rs bits 3-6, no flags
    add_imm3,
    add_imm8,
    add_pc,  // Rd := pc-relative address
    add_reg,
    add_sp_rel,  // Rd := sp-relative address
    add_sp,      // sp += imm7 * 4
    and_,
    // The _alu forms come from the register-to-register ALU group, while _imm shifts carry their
    // amount in the opcode; both share one mnemonic.
    asr_alu,
    asr_imm,
    b_cond,
    b,
    bic,
    // A long branch with link is two halfwords, and each is classified alone: blh is the first
    // (0xF000 upwards), bll the second (0xF800 upwards).
    blh,
    bll,
    bx,
    cmn,
    cmp_high,
    cmp_imm8,
    cmp_alu,
    eor,
    ldmia,
    ldr_pc,
    ldr_reg,
    ldr_sp,
    ldr_imm,
    ldrb_imm,
    ldrb_reg,
    ldrh_imm,
    ldrh_reg,
    ldrsb_reg,
    ldrsh_reg,
    lsl_alu,
    lsl_imm,
    lsr_alu,
    lsr_imm,
    mov_high,
    mov_imm8,
    mul,
    mvn,
    neg,
    orr,
    pop,
    push,
    ror,
    sbc,
    stmia,
    str_reg,
    str_sp,
    str_imm,
    strb_imm,
    strb_reg,
    strh_imm,
    strh_reg,
    sub_imm3,
    sub_imm8,
    sub_reg,
    sub_sp,
    swi,
    tst,
};
// Must equal the number of ThumbForm enumerators; the run lengths in THUMB_MNEMONIC_OF_FORM add up
// to it.
inline constexpr std::size_t THUMB_FORM_COUNT = 62;

namespace detail {
using AM = ArmMnemonic;
using AK = ArmOperandKind;
// Indexed by the offset of a form within its mnemonic's triple, so this order has to match _imm,
// _rsi, _rsr.
inline constexpr AK dp3[] = {AK::rotated_immediate, AK::register_shifted_by_immediate,
                             AK::register_shifted_by_register};
}  // namespace detail

// Built by writing runs of mnemonics in form order. A new form needs its run length raised here as
// well, or every later form is paired with the wrong mnemonic.
inline constexpr std::array<ArmMnemonic, ARM_FORM_COUNT> ARM_MNEMONIC_OF_FORM = [] {
    using detail::AM;
    std::array<AM, ARM_FORM_COUNT> t{};
    std::size_t i = 0;
    // Appends n copies at the running index. Writing past the end stops compilation, since this is
    // a constant expression, but too few entries pass silently and leave the tail as undefined.
    auto put = [&](AM m, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) t[i++] = m;
    };
    put(AM::undefined, 1);
    put(AM::adc, 3);
    put(AM::add, 3);
    put(AM::and_, 3);
    put(AM::b, 1);
    put(AM::bic, 3);
    put(AM::bx, 1);
    put(AM::cmn, 3);
    put(AM::cmp, 3);
    put(AM::eor, 3);
    put(AM::ldm, 1);
    put(AM::ldr, 2);
    put(AM::ldrh, 2);
    put(AM::ldrsb, 2);
    put(AM::ldrsh, 2);
    put(AM::mov, 3);
    put(AM::mrs, 1);
    put(AM::msr, 2);
    put(AM::mul, 1);
    put(AM::mvn, 3);
    put(AM::orr, 3);
    put(AM::rsb, 3);
    put(AM::rsc, 3);
    put(AM::sbc, 3);
    put(AM::smlal, 1);
    put(AM::smull, 1);
    put(AM::stm, 1);
    put(AM::str, 2);
    put(AM::strh, 2);
    put(AM::sub, 3);
    put(AM::swi, 1);
    put(AM::swp, 1);
    put(AM::teq, 3);
    put(AM::tst, 3);
    put(AM::umlal, 1);
    put(AM::umull, 1);
    return t;
}();

// Derives the operand kind from a form's position among the forms with the same mnemonic, so it
// relies on those forms being contiguous.
inline constexpr std::array<ArmOperandKind, ARM_FORM_COUNT> ARM_OPERAND_KIND_OF_FORM = [] {
    using detail::AK;
    using detail::AM;
    std::array<AK, ARM_FORM_COUNT> t{};
    for (std::size_t i = 0; i < ARM_FORM_COUNT; ++i) {
        AM m = ARM_MNEMONIC_OF_FORM[i];
        std::size_t first = i;
        while (first > 0 && ARM_MNEMONIC_OF_FORM[first - 1] == m) --first;
        // For add_rsr, form 6, the search stops at add_imm, form 4, giving variant 2 and so
        // register_shifted_by_register.
        std::size_t variant = i - first;
        switch (m) {
            case AM::adc:
            case AM::add:
            case AM::and_:
            case AM::bic:
            case AM::cmn:
            case AM::cmp:
            case AM::eor:
            case AM::mov:
            case AM::mvn:
            case AM::orr:
            case AM::rsb:
            case AM::rsc:
            case AM::sbc:
            case AM::sub:
            case AM::teq:
            case AM::tst: t[i] = detail::dp3[variant]; break;
            case AM::ldr:
            case AM::str: t[i] = variant == 0 ? AK::transfer_immediate : AK::transfer_register; break;
            case AM::ldrh:
            case AM::ldrsb:
            case AM::ldrsh:
            case AM::strh: t[i] = variant == 0 ? AK::halfword_immediate : AK::halfword_register; break;
            case AM::msr: t[i] = variant == 0 ? AK::status_immediate : AK::status_register; break;
            // Mnemonics with a single form end here, undefined included.
            default: t[i] = AK::none; break;
        }
    }
    return t;
}();

inline constexpr std::array<ThumbMnemonic, THUMB_FORM_COUNT> THUMB_MNEMONIC_OF_FORM = [] {
    using M = ThumbMnemonic;
    std::array<M, THUMB_FORM_COUNT> t{};
    std::size_t i = 0;
    auto put = [&](M m, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) t[i++] = m;
    };
    put(M::undefined, 1);
    put(M::adc, 1);
    // The seven add forms run from add_high to add_sp; the enum order inside a run does not matter
    // here, only its length.
    put(M::add, 7);
    put(M::and_, 1);
    put(M::asr, 2);
    put(M::b, 2);
    put(M::bic, 1);
    put(M::blh, 1);
    put(M::bll, 1);
    put(M::bx, 1);
    put(M::cmn, 1);
    put(M::cmp, 3);
    put(M::eor, 1);
    put(M::ldmia, 1);
    put(M::ldr, 4);
    put(M::ldrb, 2);
    put(M::ldrh, 2);
    put(M::ldrsb, 1);
    put(M::ldrsh, 1);
    put(M::lsl, 2);
    put(M::lsr, 2);
    put(M::mov, 2);
    put(M::mul, 1);
    put(M::mvn, 1);
    put(M::neg, 1);
    put(M::orr, 1);
    put(M::pop, 1);
    put(M::push, 1);
    put(M::ror, 1);
    put(M::sbc, 1);
    put(M::stmia, 1);
    put(M::str, 3);
    put(M::strb, 2);
    put(M::strh, 2);
    put(M::sub, 4);
    put(M::swi, 1);
    put(M::tst, 1);
    return t;
}();

// First form of each data-processing opcode (bits 21-24); the other two kinds follow it.
inline constexpr std::array<ArmForm, 16> ARM_DATA_PROCESSING_FORM = {
    ArmForm::and_imm, ArmForm::eor_imm, ArmForm::sub_imm, ArmForm::rsb_imm, ArmForm::add_imm, ArmForm::adc_imm,
    ArmForm::sbc_imm, ArmForm::rsc_imm, ArmForm::tst_imm, ArmForm::teq_imm, ArmForm::cmp_imm, ArmForm::cmn_imm,
    ArmForm::orr_imm, ArmForm::mov_imm, ArmForm::bic_imm, ArmForm::mvn_imm,
};

namespace detail {
// kind: 0 rotated immediate, 1 register shifted by immediate, 2 register shifted by register.
constexpr ArmForm data_processing(std::uint32_t w, unsigned kind) {
    // Example: 0xE0810002 has opcode 4, whose first form is add_imm (4); with kind 1 the result is
    // 5, add_rsi.
    std::uint32_t opcode = (w >> 21) & 0xF;
    bool test_op = opcode >= 8 && opcode <= 11;
    // Compare and test opcodes exist only with the S bit set. Without it the encodings belong to
    // mrs, msr, bx and swp, which decode_arm must therefore try before it calls this.
    if (test_op && (w & (1u << 20)) == 0) return ArmForm::undefined;
    return static_cast<ArmForm>(static_cast<unsigned>(ARM_DATA_PROCESSING_FORM[opcode]) + kind);
}
}  // namespace detail

// First-match classification of an ARM word.
constexpr ArmForm decode_arm(std::uint32_t w) {
    // Condition 15 makes any word undefined, whatever its other bits say. The lookup table does
    // not reproduce this test.
    if ((w >> 28) == 0xF) return ArmForm::undefined;
    // Bits 25-27 select the major group; group 0 is the crowded one, where the order of the tests
    // matters.
    switch ((w >> 25) & 7) {
        case 0:
            // Has bit 4 set and bit 7 clear, so the register-shift test below would otherwise
            // claim it as a teq without S and return undefined.
            if ((w & 0x01FFFFF0) == 0x012FFF10) return ArmForm::bx;
            // Bit 22 is masked out, so one form serves both CPSR and SPSR; msr and swp likewise
            // leave it to the handler, for swp as the byte flag.
            if ((w & 0x01BF0FFF) == 0x010F0000) return ArmForm::mrs;
            if ((w & 0x01B0FFF0) == 0x0120F000) return ArmForm::msr_reg;
            if ((w & 0x01B00FF0) == 0x01000090) return ArmForm::swp;
            // Bits 4-7 equal to 1001 mark the multiplies, so these tests stand ahead of the
            // halfword transfers, which also have bits 4 and 7 set.
            if ((w & 0x0F8000F0) == 0x00800090) {
                // Indexed by bit 22 (signed) and bit 21 (accumulate): index 2 is smull.
                constexpr ArmForm longs[] = {ArmForm::umull, ArmForm::umlal, ArmForm::smull, ArmForm::smlal};
                return longs[(w >> 21) & 3];
            }
            if ((w & 0x01C000F0) == 0x00000090) return ArmForm::mul;
            // Bit 4 set with bit 7 clear means the shift amount comes from a register. Past this
            // line bit 4 is either clear or set together with bit 7.
            if ((w & 0x10) != 0 && (w & 0x80) == 0) return detail::data_processing(w, 2);
            // Keeps bit 22 (immediate offset), bit 20 (load) and bits 4-7 (transfer type). Each
            // case has bits 4 and 7 set, so a shift by immediate, with bit 4 clear, cannot match.
            switch (w & 0x005000F0) {
                case 0x000000B0: return ArmForm::strh_reg;
                case 0x001000B0: return ArmForm::ldrh_reg;
                case 0x001000D0: return ArmForm::ldrsb_reg;
                case 0x001000F0: return ArmForm::ldrsh_reg;
                case 0x004000B0: return ArmForm::strh_imm;
                case 0x005000B0: return ArmForm::ldrh_imm;
                case 0x005000D0: return ArmForm::ldrsb_imm;
                case 0x005000F0: return ArmForm::ldrsh_imm;
                default: break;
            }
            // Words with bit 4 still set here matched no transfer, such as a store with pattern
            // 1101 or 1111, and are undefined.
            if ((w & 0x10) == 0) return detail::data_processing(w, 1);
            return ArmForm::undefined;
        case 1:
            // Must precede data_processing, which would see a test opcode without S and return
            // undefined.
            if ((w & 0x01B0F000) == 0x0120F000) return ArmForm::msr_imm;
            return detail::data_processing(w, 0);
        case 2: return (w & (1u << 20)) != 0 ? ArmForm::ldr_imm : ArmForm::str_imm;
        case 3:
            // A register offset is shifted by an immediate only, so bit 4 has to be clear.
            if ((w & 0x10) != 0) return ArmForm::undefined;
            return (w & (1u << 20)) != 0 ? ArmForm::ldr_reg : ArmForm::str_reg;
        case 4: return (w & (1u << 20)) != 0 ? ArmForm::ldm : ArmForm::stm;
        case 5: return ArmForm::b;
        case 6: return ArmForm::undefined;
        // Group 7 holds swi when bit 24 is set; the rest of it, like group 6, is coprocessor space
        // and is reported as undefined.
        default: return (w & (1u << 24)) != 0 ? ArmForm::swi : ArmForm::undefined;
    }
}

// First-match classification of a Thumb halfword.
constexpr ThumbForm decode_thumb(std::uint16_t h) {
    using F = ThumbForm;
    // Bits 11-12 pick the subgroup in most of the groups below.
    unsigned op11 = (h >> 11) & 3;
    switch (h >> 13) {
        case 0:
            // Value 3 would be a fourth shift type but encodes add and subtract. Example: 0x1C48
            // has 2 in bits 9-10, giving add_imm3.
            if (op11 == 3) {
                constexpr F t[] = {F::add_reg, F::sub_reg, F::add_imm3, F::sub_imm3};
                return t[(h >> 9) & 3];
            } else {
                constexpr F t[] = {F::lsl_imm, F::lsr_imm, F::asr_imm};
                return t[op11];
            }
        case 1: {
            constexpr F t[] = {F::mov_imm8, F::cmp_imm8, F::add_imm8, F::sub_imm8};
            return t[op11];
        }
        case 2:
            // Bits 10-12 equal to 0 select the ALU group, and the order of this table is the
            // opcode in bits 6-9.
            if (((h >> 10) & 7) == 0) {
                constexpr F t[] = {F::and_, F::eor, F::lsl_alu, F::lsr_alu, F::asr_alu, F::adc, F::sbc, F::ror,
                                   F::tst,  F::neg, F::cmp_alu, F::cmn,     F::orr,     F::mul, F::bic, F::mvn};
                return t[(h >> 6) & 15];
            }
            if (((h >> 10) & 7) == 1) {
                constexpr F t[] = {F::add_high, F::cmp_high, F::mov_high, F::bx};
                return t[(h >> 8) & 3];
            }
            // Only bits 11-12 are compared, because bit 10 is already part of the register number.
            // Bit 12 is set in everything that passes this line, so bits 9-11 alone select the
            // register-offset transfer.
            if (op11 == 1) return F::ldr_pc;
            {
                constexpr F t[] = {F::str_reg, F::strh_reg, F::strb_reg, F::ldrsb_reg,
                                   F::ldr_reg, F::ldrh_reg, F::ldrb_reg, F::ldrsh_reg};
                return t[(h >> 9) & 7];
            }
        case 3: {
            constexpr F t[] = {F::str_imm, F::ldr_imm, F::strb_imm, F::ldrb_imm};
            return t[op11];
        }
        case 4: {
            constexpr F t[] = {F::strh_imm, F::ldrh_imm, F::str_sp, F::ldr_sp};
            return t[op11];
        }
        case 5: {
            // Bits 7-12; bit 7 is the sign of the stack adjustment, which is why add_sp and sub_sp
            // are separate forms.
            unsigned b7 = (h >> 7) & 0x3F;
            if (b7 == 0x20) return F::add_sp;
            if (b7 == 0x21) return F::sub_sp;
            // Bits 9-12. Bit 8, which adds lr to a push or pc to a pop, is left for the handler.
            unsigned b9 = (h >> 9) & 0xF;
            if (b9 == 0xA) return F::push;
            if (b9 == 0xE) return F::pop;
            if (op11 == 0) return F::add_pc;
            if (op11 == 1) return F::add_sp_rel;
            return F::undefined;
        }
        case 6:
            // Condition 15 of the conditional branch encodes swi, so it is tested before b_cond.
            // Condition 14 (0xDExx) still comes out as b_cond.
            if (((h >> 8) & 0x1F) == 0x1F) return F::swi;
            if (op11 == 0) return F::stmia;
            if (op11 == 1) return F::ldmia;
            return F::b_cond;
        default: {
            constexpr F t[] = {F::b, F::undefined, F::blh, F::bll};
            return t[op11];
        }
    }
}

// Lookup by bits 20-27 and 4-7 of an ARM word. The entry is the form for every word with those
// bits, except ARM_FORM_NEEDS_DECODE: there (bx, mrs, msr, swp and their neighbours) the form also
// depends on bits 8-19 and the classifier decides.
inline constexpr std::uint8_t ARM_FORM_NEEDS_DECODE = 0xFF;

// Bits 20-27 become index bits 4-11 and bits 4-7 become bits 0-3: 0xE0810002 gives 0x080.
constexpr std::size_t arm_table_index(std::uint32_t w) { return ((w >> 16) & 0xFF0) | ((w >> 4) & 0xF); }

// Probes each index with four fillings of the unindexed bits. A new test in decode_arm that
// examines those bits in another pattern needs a probe of its own here, or the table may hold one
// form for words that differ.
inline constexpr std::array<std::uint8_t, 4096> ARM_FORM_TABLE = [] {
    std::array<std::uint8_t, 4096> t{};
    for (std::uint32_t i = 0; i < 4096; ++i) {
        // Undoes arm_table_index and puts in condition 14, since condition 15 would make every
        // entry undefined.
        std::uint32_t base = 0xE0000000u | ((i & 0xFF0) << 16) | ((i & 0xF) << 4);
        // The only classifier tests that look outside the indexed bits compare bits 0-3 and 8-19 with
        // all zeros or all ones; a word is ambiguous exactly when those two fillers disagree.
        ArmForm zeros = decode_arm(base);
        // Ones in bits 0-3 and 8-19 satisfy the bx pattern, while the all-zero filling satisfies
        // swp.
        ArmForm ones = decode_arm(base | 0x000FFF0F);
        // Ones in bits 16-19 alone are what mrs requires; neither uniform filling would reveal it.
        ArmForm mixed1 = decode_arm(base | 0x000F0000);
        // Ones in bits 12-15 with zeros in bits 8-11 are what msr_reg requires.
        ArmForm mixed2 = decode_arm(base | 0x0000F000);
        bool same = zeros == ones && zeros == mixed1 && zeros == mixed2;
        t[i] = same ? static_cast<std::uint8_t>(zeros) : ARM_FORM_NEEDS_DECODE;
    }
    return t;
}();

// The form of an ARM word whose condition is not 0xF (the caller tests the condition first).
constexpr ArmForm arm_form_of(std::uint32_t w) {
    // For a word with condition 15 this yields the form of its remaining bits instead of
    // undefined, hence the precondition.
    std::uint8_t f = ARM_FORM_TABLE[arm_table_index(w)];
    if (f == ARM_FORM_NEEDS_DECODE) [[unlikely]]
        return decode_arm(w);
    return static_cast<ArmForm>(f);
}

// Thumb forms depend only on bits 6-15.
inline constexpr std::array<ThumbForm, 1024> THUMB_FORM_TABLE = [] {
    std::array<ThumbForm, 1024> t{};
    // The low six bits are passed as zero, so decode_thumb must not come to depend on them.
    for (std::uint32_t i = 0; i < 1024; ++i) t[i] = decode_thumb(static_cast<std::uint16_t>(i << 6));
    return t;
}();

// A 16-bit value shifted right by 6 is at most 1023, so the index stays within the table.
constexpr ThumbForm thumb_form_of(std::uint16_t h) { return THUMB_FORM_TABLE[h >> 6]; }

}  // namespace zelvo::gba::cpu
