// The register file $2100-$213F: dispatch of reads, writes and peeks, the display, background,
// scroll, screen, window and colour math registers, and the H/V counter latch with STAT78.

#include <memory>

#include "zelvo/common/fatal.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

// Translates between register bytes and the decoded fields that the rendering code reads. write
// splits a byte into bases, flags and sizes or hands it to a port handler, and register_byte packs
// the same fields back together. read adds the side effects of real accesses, such as stepping a
// port, latching the counters or switching counter halves, while peek shares register_byte but
// changes nothing. Some two-write registers depend on latches shared between addresses, so the
// order of writes matters. Addresses without a case give std::nullopt from read and false from
// write.
SnesPpu::SnesPpu() noexcept { framebuffer.fill(0xFF000000u); }

void SnesPpu::power_on() noexcept {
    // Rebuilt where it stands: a temporary of this size would not belong on the stack.
    std::destroy_at(this);
    // The object is rebuilt at the same address, so whatever holds the PPU need not move. The
    // constructor is noexcept, so no exception can leave a destroyed object behind.
    std::construct_at(this);
}

void SnesPpu::write_inidisp(std::uint8_t value, const AccessContext& context) noexcept {
    // Taken before forced_blank is overwritten, since the reload below depends on the change from
    // blanked to visible and not on the new value alone.
    const bool was_blank = forced_blank;
    forced_blank = (value & 0x80) != 0;
    brightness = value & 0x0F;
    // Leaving forced blank on the first vblank line restarts the OAM address the way the vblank
    // reload would have, had the screen not been blanked then.
    if (was_blank && !forced_blank && context.scanline() == 225) {
        oam_internal_address = static_cast<std::uint16_t>((oam_address * 2) & 0x3FE);
    }
}

void SnesPpu::write_scroll(std::uint16_t address, std::uint8_t value) noexcept {
    // The bound keeps the layer index below within 0-3.
    if (address < 0x210D || address > 0x2114) zelvo::fatal("scroll register handler reached outside $210D-$2114");
    const unsigned offset = address - 0x210Du;
    // Addresses go in pairs per layer, horizontal first: $2110 has offset 3, which is the vertical
    // scroll of bg[1].
    BgLayer& layer = bg[offset / 2];
    if (offset % 2 == 0) {
        // The new byte supplies bits 8 and up, the last byte written to any scroll port bits 3-7,
        // and the last horizontal byte bits 0-2. Writing $34 and then $01 gives $0134. Both
        // latches must be read here before the next two lines replace them.
        layer.hofs = static_cast<std::uint16_t>((value << 8) | (scroll_latch & 0xF8) | (hscroll_latch & 7));
        scroll_latch = value;
        hscroll_latch = value;
    } else {
        layer.vofs = static_cast<std::uint16_t>((value << 8) | scroll_latch);
        // A vertical write leaves hscroll_latch alone, so the fine bits of a later horizontal
        // write still come from the last horizontal byte.
        scroll_latch = value;
    }
    // The first layer's two ports also set the mode 7 offsets. write_mode7 combines the byte with
    // its own m7_latch, which the matrix registers share, so the two results can differ.
    if (address == 0x210D || address == 0x210E) write_mode7(address, value);
}

void SnesPpu::latch_counters(const AccessContext& context) noexcept {
    // The position within the current line in master cycles, which becomes a dot number once the
    // long dots are evened out.
    std::uint64_t c = context.now % master_cycles_per_line;
    // Two dots of the line are 6 master cycles long instead of 4.
    if (c >= 1292) c -= 2;
    // The second threshold is compared with the already shortened count. Cycle 1310 becomes 1308,
    // then 1306, and latches dot 326.
    if (c >= 1308) c -= 2;
    latched_h = static_cast<std::uint16_t>(c / 4);
    latched_v = static_cast<std::uint16_t>(context.scanline() & 0x1FF);
    // Makes bit 6 of STAT78 read as set until a read of $213F clears it.
    counter_latched = true;
}

std::uint8_t SnesPpu::read_counter(bool vertical) noexcept {
    // A reference, so the toggle below flips the flag of the chosen counter and the other keeps
    // its place. With 326 ($146) latched, the first read gives $46 and the second $01.
    bool& high_next = vertical ? vcounter_high_next : hcounter_high_next;
    const std::uint16_t counter = vertical ? latched_v : latched_h;
    const auto result = static_cast<std::uint8_t>(high_next ? (counter >> 8) & 1 : counter & 0xFF);
    high_next = !high_next;
    return result;
}

std::uint8_t SnesPpu::stat78(const AccessContext& context) const noexcept {
    std::uint8_t result = context.pal ? 0x10 : 0x00;
    // Bit 6 also reads as set while bit 7 of wrio is low, whether or not counters were latched.
    if ((context.wrio & 0x80) == 0 || counter_latched) result |= 0x40;
    return result;
}

void SnesPpu::vblank_start() {
    // With no row ever recorded, the previous frame snapshot and its count stay as they are. The
    // rows are copied and not moved, so render_line can overwrite them in place during the next
    // frame.
    if (!row_snapshots.empty()) {
        frame_snapshots = row_snapshots;
        ++snapshot_count;
    }
    if (!forced_blank) oam_internal_address = static_cast<std::uint16_t>((oam_address * 2) & 0x3FE);
}

// The byte a register reads back as, for the registers whose read and peek rebuild or show the
// stored value.
std::uint8_t SnesPpu::register_byte(std::uint16_t address) const noexcept {
    auto bit = [](bool flag, unsigned shift) { return static_cast<unsigned>(flag) << shift; };
    switch (address) {
        case 0x2101:
            // The inverse of the $2101 write: $2B is stored as base $6000, gap $1000 and size 1,
            // and packs back to $2B here.
            return static_cast<std::uint8_t>((obj_name_base >> 13) | ((obj_name_gap >> 12) << 3) | (obj_size << 5));
        case 0x2102: return static_cast<std::uint8_t>(oam_address & 0xFF);
        case 0x2103: return static_cast<std::uint8_t>(oam_address >> 8);
        case 0x2104: return oam[oam_port_index()];
        case 0x2105: {
            unsigned v = (bg_mode & 7) | bit(bg3_priority, 3);
            for (unsigned n = 0; n < 4; ++n) v |= bit(bg[n].large_tiles, 4 + n);
            return static_cast<std::uint8_t>(v);
        }
        // mosaic_size is held as 1-16 and the register as 0-15, hence the subtraction.
        case 0x2106: return static_cast<std::uint8_t>((mosaic_enable & 0x0F) | ((mosaic_size - 1) << 4));
        case 0x2107:
        case 0x2108:
        case 0x2109:
        case 0x210A: {
            const BgLayer& layer = bg[address - 0x2107];
            // map_base is a word address in steps of 1024, so it shrinks to a screen number before
            // moving above the two size bits.
            return static_cast<std::uint8_t>(((layer.map_base >> 10) << 2) | bit(layer.map_tall, 1) |
                                             bit(layer.map_wide, 0));
        }
        case 0x210B: return static_cast<std::uint8_t>((bg[0].char_base >> 12) | ((bg[1].char_base >> 12) << 4));
        case 0x210C: return static_cast<std::uint8_t>((bg[2].char_base >> 12) | ((bg[3].char_base >> 12) << 4));
        case 0x2115: return vmain;
        case 0x2116: return static_cast<std::uint8_t>(vram_address & 0xFF);
        case 0x2117: return static_cast<std::uint8_t>(vram_address >> 8);
        case 0x2118:
        // Shows the prefetched word and not VRAM at the current address. The same holds for the
        // high byte below.
        case 0x2139: return static_cast<std::uint8_t>(vram_prefetch & 0xFF);
        case 0x2119:
        case 0x213A: return static_cast<std::uint8_t>(vram_prefetch >> 8);
        case 0x211A: return mode7.m7sel;
        case 0x2121: return cgram_address;
        case 0x2122:
        case 0x213B: return cgram_port_byte();
        case 0x2123:
        case 0x2124:
        case 0x2125: return window_select[address - 0x2123];
        case 0x2126:
        case 0x2127:
        case 0x2128:
        case 0x2129: return window_positions[address - 0x2126];
        case 0x212A: return wbglog;
        case 0x212B: return wobjlog;
        case 0x212C: return main_screen;
        case 0x212D: return sub_screen;
        case 0x212E: return main_window_mask;
        case 0x212F: return sub_window_mask;
        case 0x2130:
            return static_cast<std::uint8_t>(bit(direct_color, 0) | bit(add_subscreen, 1) |
                                             ((prevent_math_region & 3) << 4) | ((clip_black_region & 3) << 6));
        case 0x2131: return static_cast<std::uint8_t>((math_layers & 0x3F) | bit(math_half, 6) | bit(math_subtract, 7));
        // The signed product of a 16-bit and an 8-bit factor fits in 24 bits, so three bytes carry
        // all of it; a product of -1 reads as $FF from each.
        case 0x2134: return static_cast<std::uint8_t>(mode7.mpy_result & 0xFF);
        case 0x2135: return static_cast<std::uint8_t>((mode7.mpy_result >> 8) & 0xFF);
        case 0x2136: return static_cast<std::uint8_t>((mode7.mpy_result >> 16) & 0xFF);
        case 0x2138: return oam[oam_port_index()];
        // Shows the half that the next real read would return, without flipping the flag as
        // read_counter does.
        case 0x213C: return static_cast<std::uint8_t>(hcounter_high_next ? (latched_h >> 8) & 1 : latched_h & 0xFF);
        case 0x213D: return static_cast<std::uint8_t>(vcounter_high_next ? (latched_v >> 8) & 1 : latched_v & 0xFF);
        // Reached through peek for registers that have no byte to show, such as $2100 or $2132.
        // The addresses that read passes on all have a case above.
        default: return 0xFF;
    }
}

std::optional<std::uint8_t> SnesPpu::read(std::uint16_t address, const AccessContext& context) {
    switch (address) {
        // This group is answered without side effects: $2104 and $2122 show the byte at their
        // port's position but do not step it, unlike $2138 and $213B further down.
        case 0x2101:
        case 0x2102:
        case 0x2103:
        case 0x2104:
        case 0x2105:
        case 0x2106:
        case 0x2107:
        case 0x2108:
        case 0x2109:
        case 0x210A:
        case 0x210B:
        case 0x210C:
        case 0x2115:
        case 0x2116:
        case 0x2117:
        case 0x2118:
        case 0x2119:
        case 0x211A:
        case 0x2121:
        case 0x2122:
        case 0x2134:
        case 0x2135:
        case 0x2136: return register_byte(address);
        case 0x2137:
            // The counters are captured only while bit 7 of wrio is set; the byte returned is $FF
            // either way.
            if ((context.wrio & 0x80) != 0) latch_counters(context);
            return std::uint8_t{0xFF};
        case 0x2138: return read_oam_data();
        case 0x2139: return read_vram_low();
        case 0x213A: return read_vram_high();
        case 0x213B: return read_cgram_data();
        case 0x213C: return read_counter(false);
        case 0x213D: return read_counter(true);
        case 0x213F: {
            // Built before the latch flag is cleared, so this read still reports the latch that it
            // acknowledges.
            const std::uint8_t result = stat78(context);
            // With bit 7 of wrio low the flag is kept, so a latch made earlier still shows once
            // the line goes high again.
            if ((context.wrio & 0x80) != 0) counter_latched = false;
            // Both counters return to their low byte regardless of wrio, which gives a program a
            // known starting half before it reads $213C or $213D.
            hcounter_high_next = false;
            vcounter_high_next = false;
            return result;
        }
        default: return std::nullopt;
    }
}

std::uint8_t SnesPpu::peek(std::uint16_t address, const AccessContext& context) const noexcept {
    // STAT78 depends on the access context, which register_byte does not receive. Unlike read,
    // this leaves the latch and the half flags alone.
    if (address == 0x213F) return stat78(context);
    return register_byte(address);
}

bool SnesPpu::write(std::uint16_t address, std::uint8_t value, const AccessContext& context) {
    switch (address) {
        case 0x2100: write_inidisp(value, context); return true;
        case 0x2101:
            // Bases are kept as word addresses, so the renderer adds them directly and doubles
            // them only where it needs bytes.
            obj_name_base = static_cast<std::uint32_t>(value & 7) << 13;
            obj_name_gap = static_cast<std::uint32_t>((value >> 3) & 3) << 12;
            obj_size = static_cast<std::uint8_t>(value >> 5);
            return true;
        case 0x2102: write_oam_address(false, value); return true;
        case 0x2103: write_oam_address(true, value); return true;
        case 0x2104: write_oam_data(value); return true;
        case 0x2105:
            bg_mode = value & 7;
            bg3_priority = (value & 0x08) != 0;
            for (unsigned n = 0; n < 4; ++n) bg[n].large_tiles = ((value >> (4 + n)) & 1) != 0;
            return true;
        case 0x2106:
            mosaic_enable = value & 0x0F;
            // Kept as the mosaic size itself, 1-16: $F3 enables layers 0 and 1 with a size of 16,
            // and a high nibble of 0 means 1.
            mosaic_size = static_cast<std::uint8_t>((value >> 4) + 1);
            return true;
        case 0x2107:
        case 0x2108:
        case 0x2109:
        case 0x210A: {
            BgLayer& layer = bg[address - 0x2107];
            // $59 gives map base $5800 with a wide, single-height map: 22 screens of 1024 words,
            // bit 0 set and bit 1 clear.
            layer.map_base = static_cast<std::uint32_t>(value >> 2) << 10;
            layer.map_wide = (value & 1) != 0;
            layer.map_tall = (value & 2) != 0;
            return true;
        }
        case 0x210B:
            // One byte serves two layers: $21 puts bg[0] at word $1000 and bg[1] at $2000.
            bg[0].char_base = static_cast<std::uint32_t>(value & 0x0F) << 12;
            bg[1].char_base = static_cast<std::uint32_t>(value >> 4) << 12;
            return true;
        case 0x210C:
            bg[2].char_base = static_cast<std::uint32_t>(value & 0x0F) << 12;
            bg[3].char_base = static_cast<std::uint32_t>(value >> 4) << 12;
            return true;
        case 0x210D:
        case 0x210E:
        case 0x210F:
        case 0x2110:
        case 0x2111:
        case 0x2112:
        case 0x2113:
        case 0x2114: write_scroll(address, value); return true;
        case 0x2115: vmain = value; return true;
        case 0x2116:
        case 0x2117:
            vram_address = address == 0x2116 ? static_cast<std::uint16_t>((vram_address & 0xFF00) | value)
                                             : static_cast<std::uint16_t>((vram_address & 0x00FF) | (value << 8));
            // The fetch has to follow the address update, and it happens for either half, so
            // setting both halves fetches twice and the second word stays.
            vram_prefetch = vram[vram_effective_address()];
            return true;
        case 0x2118: write_vram_low(value); return true;
        case 0x2119: write_vram_high(value); return true;
        case 0x211A: mode7.m7sel = value; return true;
        case 0x211B:
        case 0x211C:
        case 0x211D:
        case 0x211E:
        case 0x211F:
        case 0x2120: write_mode7(address, value); return true;
        case 0x2121:
            cgram_address = value;
            // Choosing a colour starts again at its low byte, even if an earlier access had left
            // the high byte pending.
            cgram_high_next = false;
            return true;
        case 0x2122: write_cgram_data(value); return true;
        case 0x2123:
        case 0x2124:
        case 0x2125: window_select[address - 0x2123] = value; return true;
        case 0x2126:
        case 0x2127:
        case 0x2128:
        case 0x2129: window_positions[address - 0x2126] = value; return true;
        case 0x212A: wbglog = value; return true;
        case 0x212B: wobjlog = value; return true;
        // Bits 0-3 enable the backgrounds and bit 4 the objects, as compose tests them.
        case 0x212C: main_screen = value & 0x3F; return true;
        case 0x212D: sub_screen = value & 0x3F; return true;
        case 0x212E: main_window_mask = value & 0x1F; return true;
        case 0x212F: sub_window_mask = value & 0x1F; return true;
        case 0x2130:
            direct_color = (value & 0x01) != 0;
            add_subscreen = (value & 0x02) != 0;
            // Both regions are two-bit codes that region_applies decodes against the colour
            // window.
            prevent_math_region = (value >> 4) & 3;
            clip_black_region = (value >> 6) & 3;
            return true;
        case 0x2131:
            math_layers = value & 0x3F;
            math_half = (value & 0x40) != 0;
            math_subtract = (value & 0x80) != 0;
            return true;
        case 0x2132: {
            const std::uint16_t b = value & 0x1F;
            // Bits 5-7 choose which channels take the five-bit level and the rest keep theirs: $3F
            // sets red to 31 alone, $FF makes the whole colour $7FFF.
            if (value & 0x20) fixed_color = static_cast<std::uint16_t>((fixed_color & ~0x001F) | b);
            if (value & 0x40) fixed_color = static_cast<std::uint16_t>((fixed_color & ~0x03E0) | (b << 5));
            if (value & 0x80) fixed_color = static_cast<std::uint16_t>((fixed_color & ~0x7C00) | (b << 10));
            return true;
        }
        case 0x2133:
            pseudo_hires = (value & 0x08) != 0;
            extbg = (value & 0x40) != 0;
            return true;
        // The read-only registers take writes silently.
        case 0x2137:
        case 0x2138:
        case 0x2139:
        case 0x213A:
        case 0x213B:
        case 0x213C:
        case 0x213D:
        case 0x213F: return true;
        default: return false;
    }
}

}  // namespace zelvo::snes::ppu
