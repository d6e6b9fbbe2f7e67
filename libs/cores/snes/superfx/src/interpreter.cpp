// The GSU interpreter: the bus, the ROM and RAM buffers, the instruction fetch through the cache
// with its one-byte pipeline (every jump and branch has a delay slot), the instruction effects,
// the bitmap plotting with its two pixel caches, and the scheduler's slices.

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "decode.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/snes/superfx/superfx.hpp"

namespace zelvo::snes::superfx {

namespace {

constinit log::Target log_target{"snes::superfx::interpreter"};

using interpreter::Op;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Has three outcomes: true means offset indexes ROM, false with a normal offset means it indexes
// SRAM, and false with 0xFFFFFFFF means nothing is mapped. Callers must test for that last value
// before indexing.
bool rom_offset(const cartridge::SnesCartridge& cart, u8 bank, u16 address, u32& offset) noexcept {
    if (bank < 0x40) {
        // These banks hold 32 KiB each and ignore address bit 15, so bank 0x01 gives offset 0x8000
        // for both address 0x0000 and address 0x8000, before reduction.
        offset = cart.reduce_rom(((static_cast<u32>(bank) << 15) & 0x7FFFFF) | (address & 0x7FFFu));
        return true;
    }
    if (bank < 0x60) {
        // These banks are linear 64 KiB: bank 0x41, address 0x1234 gives 0x11234 before reduction.
        offset = cart.reduce_rom((static_cast<u32>(bank & 0x1F) << 16) | address);
        return true;
    }
    if ((bank == 0x70 || bank == 0x71) && !cart.sram.empty()) {
        offset = cart.reduce_sram((static_cast<u32>(bank & 1) << 16) | address);
        return false;
    }
    offset = 0xFFFFFFFF;
    return false;
}

constexpr u8 depth_of(u8 scmr) noexcept {
    // Modes 1 and 2 both mean four bit planes.
    constexpr u8 depths[4] = {2, 4, 4, 8};
    return depths[scmr & 3];
}

}  // namespace

// Same mapping as SuperFx::bus_read, but with no trace output and no need for a SuperFx object;
// unmapped addresses read as 0.
std::uint8_t gsu_peek(const cartridge::SnesCartridge& cart, std::uint8_t bank, std::uint16_t address) noexcept {
    u32 offset = 0;
    if (rom_offset(cart, bank, address, offset)) return cart.rom[offset];
    return offset == 0xFFFFFFFF ? 0 : cart.sram[offset];
}

std::uint8_t SuperFx::bus_read(const cartridge::SnesCartridge& cart, std::uint8_t bank, std::uint16_t address) const {
    u32 offset = 0;
    if (rom_offset(cart, bank, address, offset)) return cart.rom[offset];
    if (offset != 0xFFFFFFFF) return cart.sram[offset];
    ZELVO_TRACE(log_target, "GSU read from unmapped bank bank={:02X} addr={:04X}", bank, address);
    return 0;
}

namespace {

#define ZELVO_GSU_INLINE inline __attribute__((always_inline))

// A slice's (or one step's) view of the chip and the cartridge. The clock speed and the colour
// depth are read once: only the S-CPU writes CLSR and SCMR, and never inside a slice.
class Exec {
public:
    Exec(SuperFx& s, cartridge::SnesCartridge& cart, bool& irq) noexcept
        : s_(s),
          cart_(cart),
          irq_(irq),
          access_(s.fast() ? 5 : 6),
          cached_fetch_(s.fast() ? 1 : 2),
          depth_(depth_of(s.scmr)),
          prefix_(static_cast<u8>(((s.sfr >> 8) & 3u) | ((s.sfr >> 10) & 4u))) {}

    // Runs one opcode byte. The byte at R15 is fetched before the previous one executes, which
    // creates the delay slot: a jump only changes R15, and the byte already in the pipeline still
    // runs next. During execute, R15 is therefore the address of the byte after the opcode.
    ZELVO_GSU_INLINE void run() {
        r15_written_ = false;
        const u8 op = s_.pipeline;
        s_.pipeline = fetch();
        execute(interpreter::decode_tables[prefix_][op], op);
        // A jump target must not be stepped past before it has been fetched, so the increment is
        // skipped when the instruction wrote R15.
        if (!r15_written_) ++s_.r[15];
    }

    // Whole instructions until `limit` cycles have passed, GO is cleared or a bus wait halts.
    [[gnu::noinline]] std::uint32_t run_for(std::uint32_t limit) {
        // Cycles carried over count against this slice's limit and are cleared so that they are
        // charged once. The total returned can exceed the limit, because the last instruction is
        // finished.
        s_.step_cycles = std::exchange(s_.carried_cycles, 0);
        while (s_.step_cycles < limit && s_.go() && !s_.halted()) run();
        return s_.step_cycles;
    }

private:
    // Timing.
    u32 access() const noexcept { return access_; }
    ZELVO_GSU_INLINE void tick(u32 n) { s_.tick(cart_, n); }
    // Lets the remaining delay pass so that the buffered byte reaches RAM before the caller
    // touches the bus or refills the buffer.
    void wait_ram() {
        if (s_.ram_write_wait != 0) tick(s_.ram_write_wait);
    }
    void wait_rom() {
        if (s_.rom_buffer_wait != 0) tick(s_.rom_buffer_wait);
    }
    // Only raises the halt flag. The current instruction still completes, and run_for notices the
    // halt before the next one.
    void check_ram() noexcept {
        if (!s_.ran()) s_.ram_halt = true;
    }

    // Instruction fetch at R15 through the cache.
    ZELVO_GSU_INLINE u8 fetch() {
        const u16 pc = s_.r[15];
        s_.pipeline_address = pc;
        const u16 off = static_cast<u16>(pc - s_.cbr);
        if (off >= 512) {
            bus_wait();
            tick(access());
            return s_.bus_read(cart_, s_.pbr, pc);
        }
        const unsigned line = off >> 4;
        // The 512 bytes form 32 lines of 16, with one bit of cache_valid for each.
        if (((s_.cache_valid >> line) & 1) == 0) {
            bus_wait();
            for (unsigned i = 0; i < 16; ++i) {
                const u32 a = static_cast<u32>(s_.cbr) + 16 * line + i;
                s_.cache[16 * line + i] = s_.bus_read(cart_, static_cast<u8>(s_.pbr + (a >> 16)), static_cast<u16>(a));
            }
            // Sixteen accesses at 5 or 6 cycles. The cached fetch cost below is added on top, so a
            // miss takes 81 or 98 cycles plus waiting.
            tick(s_.fast() ? 80 : 96);
            s_.cache_valid |= 1u << line;
        }
        tick(cached_fetch_);
        return s_.cache[off];
    }
    // Code fetched from bank 0x60 upward contends with the RAM write buffer, and lower banks with
    // the ROM buffer, so only the buffer on the same bus has to drain.
    void bus_wait() {
        if (s_.pbr >= 0x60) {
            wait_ram();
            check_ram();
        } else {
            wait_rom();
            if (!s_.ron()) s_.rom_halt = true;
        }
    }
    // The next operand byte: R15 moves on and the byte after it enters the pipeline.
    u8 operand() {
        const u8 v = s_.pipeline;
        ++s_.r[15];
        s_.pipeline = fetch();
        return v;
    }

    // Game Pak RAM of the GSU's data accesses.
    bool ram_index(u32 offset, u32& index) const noexcept {
        if (cart_.sram.empty()) return false;
        index = cart_.reduce_sram(offset);
        return true;
    }
    u8 ram_read(u32 offset) const noexcept {
        u32 i = 0;
        return ram_index(offset, i) ? cart_.sram[i] : 0;
    }
    void ram_write(u32 offset, u8 v) noexcept {
        u32 i = 0;
        if (ram_index(offset, i)) cart_.sram[i] = v;
    }
    u32 data_offset(u16 address) const noexcept { return (static_cast<u32>(s_.rambr) << 16) | address; }
    // Remembers the address in ram_address, which Sbk later writes back to.
    u16 load_word(u16 address) {
        s_.ram_address = address;
        wait_ram();
        check_ram();
        // The high byte comes from the address with bit 0 flipped, not from address + 1: a load
        // from 0x0101 takes its low byte there and its high byte from 0x0100.
        return static_cast<u16>(ram_read(data_offset(address)) | (ram_read(data_offset(address ^ 1)) << 8));
    }
    // The buffer holds a single byte, and RAM changes only when advance_buffers runs the wait down
    // to zero. A caller must drain an earlier write first, or that byte is overwritten and lost.
    void buffer_write(u16 address, u8 v) {
        s_.ram_write_address = address;
        s_.ram_write_data = v;
        s_.ram_write_wait = static_cast<u8>(6 - (s_.clsr & 1));
    }
    void store_word(u16 address, u16 v) {
        s_.ram_address = address;
        wait_ram();
        buffer_write(address, static_cast<u8>(v));
        // This time lets the low byte leave the buffer before the high byte takes its place. The
        // high byte stays pending, so the program can carry on while it is written.
        tick(access());
        buffer_write(static_cast<u16>(address ^ 1), static_cast<u8>(v >> 8));
    }

    // Registers and flags.
    u16& sreg() noexcept { return s_.r[s_.src_reg]; }
    // Register writes that may hit R14 or R15 have to come through here. Writing R14 starts a ROM
    // buffer reload and raises the R flag; writing R15 tells run() not to advance it.
    void set(unsigned n, u16 v) noexcept {
        s_.r[n] = v;
        if (n == 14) {
            s_.rom_buffer_wait = static_cast<u8>(6 - (s_.clsr & 1));
            s_.sfr |= sfr_bit::r;
        } else if (n == 15) {
            r15_written_ = true;
        }
    }
    void set_dreg(u16 v) noexcept { set(s_.dst_reg, v); }
    void flag(u16 bit, bool on) noexcept { s_.sfr = static_cast<u16>((s_.sfr & ~bit) | (on ? bit : 0)); }
    bool has(u16 bit) const noexcept { return (s_.sfr & bit) != 0; }
    void sz(u16 v) noexcept {
        flag(sfr_bit::s, (v & 0x8000) != 0);
        flag(sfr_bit::z, v == 0);
    }
    // Ends a non-prefix instruction: both register selections return to R0 and the prefix bits are
    // dropped, in SFR and in prefix_ together. It must come after the last use of sreg() or
    // set_dreg(), which would otherwise refer to R0.
    void finish() noexcept {
        s_.sfr &= static_cast<u16>(~(sfr_bit::alt1 | sfr_bit::alt2 | sfr_bit::b));
        prefix_ = 0;
        s_.src_reg = 0;
        s_.dst_reg = 0;
    }
    void result(u16 v) noexcept {
        set_dreg(v);
        sz(v);
        finish();
    }

    // The displacement counts from the delay slot, since operand() has already moved R15 there. A
    // branch at 0x8000 with operand 0xFE sees R15 = 0x8002 and goes back to 0x8000. There is no
    // finish() here, so prefixes stay in force for the delay slot instruction.
    void branch(bool taken) {
        const auto d = static_cast<std::int8_t>(operand());
        if (taken) {
            s_.r[15] = static_cast<u16>(s_.r[15] + d);
            r15_written_ = true;
        }
    }
    void add(u16 operand_value, bool carry_in) noexcept {
        const u16 a = sreg();
        const u32 sum = static_cast<u32>(a) + operand_value + (carry_in ? (s_.sfr >> 2) & 1u : 0u);
        const u16 v = static_cast<u16>(sum);
        // CY, OV, S and Z in one write.
        const unsigned cy = (sum >> 16) & 1u;
        // Overflow means that both inputs share a sign which the result lacks: 0x7FFF + 1 gives
        // 0x8000 with OV and S set and CY clear.
        const unsigned ov = ((~(a ^ operand_value) & (a ^ v)) >> 15) & 1u;
        s_.sfr = static_cast<u16>((s_.sfr & ~(sfr_bit::cy | sfr_bit::ov | sfr_bit::s | sfr_bit::z)) | (cy << 2) |
                                  (ov << 4) | ((v >> 15) << 3) | (v == 0 ? sfr_bit::z : 0u));
        set_dreg(v);
        finish();
    }
    // Sets the flags but hands the value back, so that Cmp can discard it while the others store
    // it. The caller must still call finish().
    u16 subtract(u16 operand_value, bool borrow_in) noexcept {
        const u16 a = sreg();
        const std::int32_t diff =
            static_cast<std::int32_t>(a) - operand_value - (borrow_in && !has(sfr_bit::cy) ? 1 : 0);
        const u16 v = static_cast<u16>(diff);
        // CY means no borrow: 3 - 5 leaves 0xFFFE with CY clear. For the same reason the borrow
        // form subtracts an extra 1 when CY is clear.
        flag(sfr_bit::cy, diff >= 0);
        flag(sfr_bit::ov, (((a ^ operand_value) & (a ^ v)) & 0x8000) != 0);
        sz(v);
        return v;
    }
    void multiply(u16 operand_value, bool is_signed) {
        u16 v;
        if (is_signed) {
            // Only the low bytes take part. 0xFF times 2 gives 0xFFFE here and 0x01FE in the
            // unsigned case.
            v = static_cast<u16>(static_cast<std::int8_t>(sreg()) * static_cast<std::int8_t>(operand_value));
        } else {
            v = static_cast<u16>((sreg() & 0xFF) * (operand_value & 0xFF));
        }
        result(v);
        // The time passes after the result is stored, so if the destination is R14 its ROM reload
        // already runs during these cycles.
        tick((s_.cfgr & 0x20) ? 1 : 2);
    }
    // Multiplies the source by R6 as signed 16-bit values and keeps the upper half. 0x0100 times
    // 0x0180 is 0x00018000, so the destination gets 1 and CY gets bit 15, here 1; the long form
    // also leaves 0x8000 in R4.
    void fmult(bool long_form) {
        const std::int32_t p = static_cast<std::int16_t>(sreg()) * static_cast<std::int16_t>(s_.r[6]);
        const u32 up = static_cast<u32>(p);
        // R4 is written first, so if R4 is also the destination it ends up with the high half.
        if (long_form) set(4, static_cast<u16>(up));
        const u16 high = static_cast<u16>(up >> 16);
        set_dreg(high);
        flag(sfr_bit::cy, (up & 0x8000) != 0);
        flag(sfr_bit::s, p < 0);
        // Z looks at the high half only, so a small product such as 5 sets it, while S follows the
        // full product.
        flag(sfr_bit::z, high == 0);
        finish();
        const u32 cost = (s_.cfgr & 0x20) ? 3 : 7;
        tick(s_.fast() ? cost : 2 * cost);
    }
    ZELVO_GSU_INLINE void colour(u8 v) noexcept {
        // POR bit 2 takes precedence over bit 3. With COLR 0xA0 and input 0x37, bit 2 gives 0xA3,
        // bit 3 gives 0xA7, and neither gives 0x37.
        if (s_.por & 0x04) {
            s_.colr = static_cast<u8>((s_.colr & 0xF0) | (v >> 4));
        } else if (s_.por & 0x08) {
            s_.colr = static_cast<u8>((s_.colr & 0xF0) | (v & 0x0F));
        } else {
            s_.colr = v;
        }
    }

    // Bitmap.
    u32 plane_offset(u8 x, u8 y, unsigned plane, unsigned depth) const noexcept {
        // The height selector is split across SCMR: bit 5 becomes its high bit and bit 2 its low
        // bit.
        const unsigned height = ((s_.scmr >> 4) & 2) | ((s_.scmr >> 2) & 1);
        u32 character;
        if ((s_.por & 0x10) || height == 3) {
            // Object layout: four 128 x 128 pixel quadrants, each of 16 x 16 characters numbered
            // row by row. Pixel (136, 8) is character 256 + 16 + 1 = 273.
            character = (static_cast<u32>(x >> 7) << 8) | (static_cast<u32>(y >> 7) << 9) |
                        (static_cast<u32>((y >> 3) & 0x0F) << 4) | ((x >> 3) & 0x0Fu);
        } else {
            constexpr u32 columns[3] = {16, 20, 24};
            // Otherwise characters are numbered down the columns. With 16 per column, pixel (9,
            // 17) is in character 1 * 16 + 2 = 18.
            character = static_cast<u32>(x >> 3) * columns[height] + (y >> 3);
        }
        // Planes are stored in pairs, with the two bytes of a row side by side and the next pair
        // 16 bytes later. Character 18 at depth 4 starts at 576, and row 1 of plane 3 lies 2 + 16
        // + 1 bytes further on, all relative to SCBR * 1024.
        return static_cast<u32>(s_.scbr) * 1024 + character * depth * 8 + (y & 7u) * 2 + (plane >> 1) * 16 +
               (plane & 1);
    }
    // The eight colours as plane bytes: byte k of the result holds bit k of colour j at bit j (an
    // 8 x 8 bit transpose in three swap steps).
    static std::uint64_t planes_of(const PixelCache& c) noexcept {
        std::uint64_t w = 0;
        for (unsigned j = 0; j < 8; ++j) w |= static_cast<std::uint64_t>(c.colours[j]) << (8 * j);
        // Each step exchanges bits across the diagonal at a doubled distance. If colour 0 is 0x02,
        // bit 1 of w moves to bit 8 here, which is bit 0 of byte 1, and the later steps leave it
        // there.
        std::uint64_t t = (w ^ (w >> 7)) & 0x00AA00AA00AA00AAull;
        w ^= t ^ (t << 7);
        t = (w ^ (w >> 14)) & 0x0000CCCC0000CCCCull;
        w ^= t ^ (t << 14);
        t = (w ^ (w >> 28)) & 0x00000000F0F0F0F0ull;
        w ^= t ^ (t << 28);
        return w;
    }
    // Writes a cached row of eight pixels to RAM, one byte per plane. An empty cache costs no
    // time.
    void flush(PixelCache& c) {
        if (c.mask == 0) return;
        const unsigned depth = depth_;
        const std::uint64_t planes = planes_of(c);
        const u32 row = plane_offset(c.x, c.y, 0, depth);
        const bool partial = c.mask != 0xFF;
        // With both buffers idle nothing can complete between the plane accesses, so their time
        // is one sum; otherwise each access advances the buffers in turn.
        const bool idle = (s_.rom_buffer_wait | s_.ram_write_wait) == 0;
        for (unsigned k = 0; k < depth; ++k) {
            auto bits = static_cast<u8>(planes >> (8 * k));
            const u32 offset = row + (k >> 1) * 16 + (k & 1);
            if (partial) {
                if (!idle) tick(access());
                // Pixels that were not plotted keep what RAM already holds, which is why a partial
                // row needs a read before each write and takes twice the time.
                bits = static_cast<u8>((bits & c.mask) | (ram_read(offset) & ~c.mask));
            }
            ram_write(offset, bits);
            if (!idle) tick(access());
        }
        // For example a partial row at depth 4 with 5-cycle accesses takes 5 * 4 * 2 = 40 cycles.
        if (idle) tick(access() * depth * (partial ? 2 : 1));
        check_ram();
        c.mask = 0;
    }
    // The older row must go out before the newer one replaces it. The fresh primary cache starts
    // with an empty mask at the given position.
    void move_primary(u8 x, u8 y) {
        flush(s_.pixel_cache_2);
        s_.pixel_cache_2 = s_.pixel_cache;
        s_.pixel_cache = PixelCache{{}, x, y, 0};
    }
    // Collects a pixel in the primary cache. Pixels reach RAM only when a later row pushes them
    // out or rpix() flushes them.
    void plot() {
        const u8 x = static_cast<u8>(s_.r[1]);
        const u8 y = static_cast<u8>(s_.r[2]);
        const unsigned depth = depth_;
        u8 c = s_.colr;
        const u8 por = s_.por;
        // Dither comes before the transparency test, so one dithered colour can plot half of its
        // pixels and leave the others transparent.
        if ((por & 0x02) && depth != 8) c = ((x ^ y) & 1) ? static_cast<u8>(c >> 4) : static_cast<u8>(c & 0x0F);
        // Colour 0 of the depth is transparent; with freeze-high the 8-bit test looks at the low
        // nibble only.
        const unsigned tested = depth == 2 ? 0x03u : depth == 4 || (por & 0x08) ? 0x0Fu : 0xFFu;
        // POR bit 0 turns transparency off, so colour 0 is then plotted as well.
        const bool transparent = (por & 0x01) == 0 && (c & tested) == 0;
        if (!transparent) {
            const u8 gx = static_cast<u8>(x & 0xF8);
            // A cache covers one aligned group of eight pixels on one line, so leaving that group
            // moves the row on even if it is incomplete.
            if (s_.pixel_cache.x != gx || s_.pixel_cache.y != y) move_primary(gx, y);
            const unsigned p = x & 7u;
            // The leftmost pixel goes to index 7, matching the plane bytes, where bit 7 is
            // leftmost.
            s_.pixel_cache.colours[7 - p] = c;
            s_.pixel_cache.mask = static_cast<u8>(s_.pixel_cache.mask | (1u << (7 - p)));
            if (s_.pixel_cache.mask == 0xFF) move_primary(gx, y);
        }
        // X advances for transparent pixels too, so a run of plots keeps its spacing.
        ++s_.r[1];
        finish();
    }
    void rpix() {
        // The secondary cache holds the older pixels, so it goes first; if both cover the same
        // row, the newer pixels then win. Without the flushes the reads below would miss pixels
        // still in the caches.
        flush(s_.pixel_cache_2);
        flush(s_.pixel_cache);
        const u8 x = static_cast<u8>(s_.r[1]);
        const u8 y = static_cast<u8>(s_.r[2]);
        const unsigned depth = depth_;
        u8 c = 0;
        for (unsigned k = 0; k < depth; ++k) {
            tick(access());
            const u8 bits = ram_read(plane_offset(x, y, k, depth));
            c = static_cast<u8>(c | (((bits >> (7 - (x & 7))) & 1) << k));
        }
        set_dreg(c);
        flag(sfr_bit::z, c == 0);
        flag(sfr_bit::s, false);
        finish();
    }

    void stop() noexcept {
        s_.sfr = static_cast<u16>((s_.sfr & ~sfr_bit::go) | sfr_bit::irq);
        // CFGR bit 7 masks only the interrupt line; the IRQ flag in SFR is set either way.
        if ((s_.cfgr & 0x80) == 0) irq_ = true;
        // Replaces the byte fetched behind Stop with the opcode of Nop, so a restart begins with a
        // Nop while the byte at R15 is being fetched.
        s_.pipeline = 0x01;
        s_.stop_snapshot = {true, s_.scbr, s_.scmr, s_.por};
        finish();
    }

    // The table has already resolved the prefixes, so code is needed only for its low nibble.
    // Operations other than prefixes and branches end in finish(), directly or through a helper.
    ZELVO_GSU_INLINE void execute(Op op, u8 code) {
        const unsigned n = code & 0x0F;
        auto& r = s_.r;
        switch (op) {
            case Op::Stop: stop(); return;
            case Op::Nop: finish(); return;
            case Op::Cache:
                // R15 is already past this opcode here. Lines are dropped only when the base
                // changes, so a loop that runs Cache again at the same place keeps its cached
                // code.
                if ((r[15] & 0xFFF0) != s_.cbr) {
                    s_.cbr = r[15] & 0xFFF0;
                    s_.cache_valid = 0;
                }
                finish();
                return;
            case Op::Lsr: {
                const u16 a = sreg();
                flag(sfr_bit::cy, a & 1);
                result(static_cast<u16>(a >> 1));
                return;
            }
            case Op::Rol: {
                const u16 a = sreg();
                // The old carry is shifted in before the next line overwrites it.
                const u16 v = static_cast<u16>((a << 1) | (has(sfr_bit::cy) ? 1 : 0));
                flag(sfr_bit::cy, (a & 0x8000) != 0);
                result(v);
                return;
            }
            case Op::Bra: branch(true); return;
            case Op::Bge: branch(has(sfr_bit::s) == has(sfr_bit::ov)); return;
            case Op::Blt: branch(has(sfr_bit::s) != has(sfr_bit::ov)); return;
            case Op::Bne: branch(!has(sfr_bit::z)); return;
            case Op::Beq: branch(has(sfr_bit::z)); return;
            case Op::Bpl: branch(!has(sfr_bit::s)); return;
            case Op::Bmi: branch(has(sfr_bit::s)); return;
            case Op::Bcc: branch(!has(sfr_bit::cy)); return;
            case Op::Bcs: branch(has(sfr_bit::cy)); return;
            case Op::Bvc: branch(!has(sfr_bit::ov)); return;
            case Op::Bvs: branch(has(sfr_bit::ov)); return;
            case Op::To: s_.dst_reg = static_cast<u8>(n); return;
            case Op::From: s_.src_reg = static_cast<u8>(n); return;
            case Op::With:
                // Selects one register as source and destination. B then makes a following 0x1n
                // opcode a Move and 0xBn a Moves.
                s_.src_reg = s_.dst_reg = static_cast<u8>(n);
                s_.sfr |= sfr_bit::b;
                prefix_ = static_cast<u8>(prefix_ | 4u);
                return;
            case Op::Alt1:
                // ALT bits accumulate, so Alt1 followed by Alt2 acts like Alt3. B is cleared, but
                // registers chosen by With stay selected.
                s_.sfr = static_cast<u16>((s_.sfr | sfr_bit::alt1) & ~sfr_bit::b);
                prefix_ = static_cast<u8>((prefix_ & 3u) | 1u);
                return;
            case Op::Alt2:
                s_.sfr = static_cast<u16>((s_.sfr | sfr_bit::alt2) & ~sfr_bit::b);
                prefix_ = static_cast<u8>((prefix_ & 3u) | 2u);
                return;
            case Op::Alt3:
                s_.sfr = static_cast<u16>((s_.sfr | sfr_bit::alt1 | sfr_bit::alt2) & ~sfr_bit::b);
                prefix_ = 3;
                return;
            // The nibble names the destination and the flags are untouched: With 3 followed by
            // 0x15 copies R3 to R5. In Moves below the nibble names the source, and the flags are
            // set.
            case Op::Move:
                set(n, sreg());
                finish();
                return;
            case Op::Moves: {
                const u16 v = r[n];
                set_dreg(v);
                flag(sfr_bit::ov, (v & 0x80) != 0);
                sz(v);
                finish();
                return;
            }
            case Op::Stw:
                store_word(r[n], sreg());
                finish();
                return;
            case Op::Sbk:
                store_word(s_.ram_address, sreg());
                finish();
                return;
            case Op::Stb:
                s_.ram_address = r[n];
                wait_ram();
                buffer_write(r[n], static_cast<u8>(sreg()));
                finish();
                return;
            case Op::Loop: {
                // R12 = 1 falls through with 0, while R12 = 0 wraps to 0xFFFF and keeps looping.
                const u16 v = static_cast<u16>(r[12] - 1);
                r[12] = v;
                sz(v);
                if (v != 0) set(15, r[13]);
                finish();
                return;
            }
            case Op::Ldw:
                set_dreg(load_word(r[n]));
                finish();
                return;
            case Op::Ldb: {
                const u16 address = r[n];
                s_.ram_address = address;
                wait_ram();
                check_ram();
                set_dreg(ram_read(data_offset(address)));
                finish();
                return;
            }
            case Op::Plot: plot(); return;
            case Op::Rpix: rpix(); return;
            case Op::Swap: {
                const u16 a = sreg();
                result(static_cast<u16>((a << 8) | (a >> 8)));
                return;
            }
            case Op::Color:
                colour(static_cast<u8>(sreg()));
                finish();
                return;
            case Op::Cmode:
                s_.por = sreg() & 0x1F;
                finish();
                return;
            case Op::Not: result(static_cast<u16>(~sreg())); return;
            case Op::Add: add(r[n], false); return;
            case Op::Adc: add(r[n], true); return;
            case Op::AddI: add(static_cast<u16>(n), false); return;
            case Op::AdcI: add(static_cast<u16>(n), true); return;
            case Op::Sub:
                set_dreg(subtract(r[n], false));
                finish();
                return;
            case Op::Sbc:
                set_dreg(subtract(r[n], true));
                finish();
                return;
            case Op::SubI:
                set_dreg(subtract(static_cast<u16>(n), false));
                finish();
                return;
            case Op::Cmp:
                subtract(r[n], false);
                finish();
                return;
            case Op::Merge: {
                // Joins the high bytes of R7 and R8: 0x1234 and 0x5678 give 0x1256.
                const u16 m = static_cast<u16>((r[7] & 0xFF00) | (r[8] >> 8));
                set_dreg(m);
                flag(sfr_bit::s, (m & 0x8080) != 0);
                flag(sfr_bit::ov, (m & 0xC0C0) != 0);
                flag(sfr_bit::cy, (m & 0xE0E0) != 0);
                // The four masks widen step by step, and here Z is set when the tested bits are
                // not zero, unlike elsewhere.
                flag(sfr_bit::z, (m & 0xF0F0) != 0);
                finish();
                return;
            }
            case Op::And: result(static_cast<u16>(sreg() & r[n])); return;
            case Op::Bic: result(static_cast<u16>(sreg() & ~r[n])); return;
            case Op::AndI: result(static_cast<u16>(sreg() & n)); return;
            case Op::BicI: result(static_cast<u16>(sreg() & ~n)); return;
            case Op::Or: result(static_cast<u16>(sreg() | r[n])); return;
            case Op::Xor: result(static_cast<u16>(sreg() ^ r[n])); return;
            case Op::OrI: result(static_cast<u16>(sreg() | n)); return;
            case Op::XorI: result(static_cast<u16>(sreg() ^ n)); return;
            case Op::Mult: multiply(r[n], true); return;
            case Op::Umult: multiply(r[n], false); return;
            case Op::MultI: multiply(static_cast<u16>(n), true); return;
            case Op::UmultI: multiply(static_cast<u16>(n), false); return;
            // R15 is the address after this opcode. Link 4 at 0x8000 stores 0x8005, just past a
            // three-byte Iwt to R15 and its delay slot.
            case Op::Link:
                set(11, static_cast<u16>(r[15] + n));
                finish();
                return;
            case Op::Sex: result(static_cast<u16>(static_cast<std::int8_t>(sreg()))); return;
            case Op::Asr: {
                const u16 a = sreg();
                flag(sfr_bit::cy, a & 1);
                result(static_cast<u16>(static_cast<std::int16_t>(a) >> 1));
                return;
            }
            case Op::Div2: {
                const u16 a = sreg();
                flag(sfr_bit::cy, a & 1);
                // An arithmetic shift alone would keep -1 at -1; this case makes it 0. Other odd
                // negatives still round down, so -3 becomes -2.
                result(static_cast<u16>((static_cast<std::int16_t>(a) >> 1) + (a == 0xFFFF ? 1 : 0)));
                return;
            }
            case Op::Ror: {
                const u16 a = sreg();
                const u16 v = static_cast<u16>((has(sfr_bit::cy) ? 0x8000 : 0) | (a >> 1));
                flag(sfr_bit::cy, a & 1);
                result(v);
                return;
            }
            case Op::Jmp:
                set(15, r[n]);
                finish();
                return;
            case Op::Ljmp:
                s_.pbr = r[n] & 0x7F;
                set(15, sreg());
                // Uses the new R15. The cache must be emptied because its offsets do not record
                // the bank.
                s_.cbr = r[15] & 0xFFF0;
                s_.cache_valid = 0;
                finish();
                return;
            case Op::Lob: {
                const u16 v = sreg() & 0xFF;
                set_dreg(v);
                flag(sfr_bit::s, (v & 0x80) != 0);
                flag(sfr_bit::z, v == 0);
                finish();
                return;
            }
            case Op::Hib: {
                const u16 a = sreg();
                const u16 v = a >> 8;
                set_dreg(v);
                // S comes from bit 15 of the source, since the shifted value can never have that
                // bit set.
                flag(sfr_bit::s, (a & 0x8000) != 0);
                flag(sfr_bit::z, v == 0);
                finish();
                return;
            }
            case Op::Fmult: fmult(false); return;
            case Op::Lmult: fmult(true); return;
            case Op::Ibt: {
                const u8 v = operand();
                set(n, static_cast<u16>(static_cast<std::int8_t>(v)));
                finish();
                return;
            }
            case Op::Iwt: {
                const u8 lo = operand();
                const u8 hi = operand();
                set(n, static_cast<u16>(lo | (hi << 8)));
                finish();
                return;
            }
            case Op::Lms: {
                // The operand counts words, so 0x81 addresses 0x0102 and the reach is 0x0000 to
                // 0x01FE.
                const u16 address = static_cast<u16>(operand() << 1);
                set(n, load_word(address));
                finish();
                return;
            }
            case Op::Lm: {
                const u8 lo = operand();
                const u8 hi = operand();
                set(n, load_word(static_cast<u16>(lo | (hi << 8))));
                finish();
                return;
            }
            case Op::Sms: {
                const u16 address = static_cast<u16>(operand() << 1);
                store_word(address, r[n]);
                finish();
                return;
            }
            case Op::Sm: {
                const u8 lo = operand();
                const u8 hi = operand();
                store_word(static_cast<u16>(lo | (hi << 8)), r[n]);
                finish();
                return;
            }
            case Op::Inc: {
                // Works on register n and ignores the selected source and destination. Going
                // through set() makes an Inc or Dec of R14 fetch the next ROM byte.
                const u16 v = static_cast<u16>(r[n] + 1);
                set(n, v);
                sz(v);
                finish();
                return;
            }
            case Op::Dec: {
                const u16 v = static_cast<u16>(r[n] - 1);
                set(n, v);
                sz(v);
                finish();
                return;
            }
            case Op::Getc:
                // The byte requested by the last R14 write may still be on its way, so the Get
                // operations wait for it first.
                wait_rom();
                colour(s_.rom_buffer);
                finish();
                return;
            case Op::Getb:
                wait_rom();
                set_dreg(s_.rom_buffer);
                finish();
                return;
            case Op::Getbh:
                wait_rom();
                set_dreg(static_cast<u16>((s_.rom_buffer << 8) | (sreg() & 0xFF)));
                finish();
                return;
            case Op::Getbl:
                wait_rom();
                set_dreg(static_cast<u16>((sreg() & 0xFF00) | s_.rom_buffer));
                finish();
                return;
            case Op::Getbs:
                wait_rom();
                set_dreg(static_cast<u16>(static_cast<std::int8_t>(s_.rom_buffer)));
                finish();
                return;
            case Op::Romb:
                // A pending reload reads RomBR only when it completes, so changing the bank
                // earlier would fetch from the wrong one. Ramb waits for the same reason, as a
                // buffered write uses RAMBR when it lands.
                wait_rom();
                s_.rombr = sreg() & 0x7F;
                finish();
                return;
            case Op::Ramb:
                wait_ram();
                s_.rambr = sreg() & 1;
                finish();
                return;
            case Op::Invalid: break;
        }
        // The static_assert in decode.hpp keeps Invalid out of the tables.
        fatal(fmt::format("Invalid GSU instruction: {}", code));
    }

    SuperFx& s_;
    cartridge::SnesCartridge& cart_;
    bool& irq_;
    const u32 access_;
    const u32 cached_fetch_;
    const unsigned depth_;
    // SFR's B << 2 | ALT2 << 1 | ALT1, the decode table of the next instruction.
    u8 prefix_;
    // Valid for one instruction; run() clears it at the start and reads it at the end.
    bool r15_written_ = false;
};

}  // namespace

// Lets n cycles pass for both buffers and completes whatever falls due. Waits stop at zero: a wait
// of 5 with n = 2 leaves 3, and with n = 9 it completes.
void SuperFx::advance_buffers(cartridge::SnesCartridge& cart, std::uint32_t n) {
    if (rom_buffer_wait != 0) {
        rom_buffer_wait = static_cast<u8>(n >= rom_buffer_wait ? 0 : rom_buffer_wait - n);
        if (rom_buffer_wait == 0) {
            if (!ron()) rom_halt = true;
            // Bank and address are taken at completion, not when R14 was written. The R flag drops
            // only once the byte is in the buffer.
            rom_buffer = bus_read(cart, rombr, r[14]);
            sfr &= static_cast<u16>(~sfr_bit::r);
        }
    }
    if (ram_write_wait != 0) {
        ram_write_wait = static_cast<u8>(n >= ram_write_wait ? 0 : ram_write_wait - n);
        if (ram_write_wait == 0) {
            if (!ran()) ram_halt = true;
            if (!cart.sram.empty()) {
                cart.sram[cart.reduce_sram((static_cast<u32>(rambr) << 16) | ram_write_address)] = ram_write_data;
            }
        }
    }
}

// Runs a single opcode byte without testing GO or the halt flags, and returns only its own cycles.
std::uint32_t SuperFx::step(cartridge::SnesCartridge& cart, bool& coprocessor_irq) {
    step_cycles = 0;
    Exec(*this, cart, coprocessor_irq).run();
    return step_cycles;
}

void SuperFx::start(scheduler::Scheduler& scheduler) {
    sfr |= sfr_bit::go;
    // At most one slice may be queued; a second start while one is pending only sets GO again.
    if (!slice_scheduled) {
        slice_scheduled = true;
        scheduler.schedule_once(scheduler::SnesEventKind::SuperFxSlice, scheduler.now + 1);
    }
}

void SuperFx::run_slice(cartridge::SnesCartridge& cart, bool& coprocessor_irq, scheduler::Scheduler& scheduler,
                        std::uint64_t due) {
    slice_scheduled = false;
    std::uint32_t c = 0;
    // A new Exec for each slice picks up the speed, depth and prefix state as they are now, so a
    // slice may end between a prefix and its instruction.
    if (go() && !halted()) c = Exec(*this, cart, coprocessor_irq).run_for(slice_cycles);
    if (go() && !halted()) {
        if (!slice_scheduled) {
            slice_scheduled = true;
            // Counting from the due time, not from the moment of handling, keeps lateness from
            // adding up.
            scheduler.schedule_once(scheduler::SnesEventKind::SuperFxSlice, due + c);
        }
        return;
    }
    // Once the GSU has stopped or halted, no further slice is queued to run the buffers down.
    // Passing the longer of the two waits completes both: with 3 and 5 left, 5 cycles are enough.
    const std::uint32_t outstanding = std::max(rom_buffer_wait, ram_write_wait);
    if (outstanding != 0) tick(cart, outstanding);
}

}  // namespace zelvo::snes::superfx
