// The line renderer against a model that applies the drawing rules one pixel at a time, on random
// scenes: the renderer draws whole characters, object slivers and merged layer lines, with the
// screen edges, scroll wrap, flips, mosaic, windows and effects in every combination, and must
// give the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "video_scene.hpp"
#include "zelvo/gba/ppu/objects.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/ppu/renderer.hpp"

namespace zelvo::gba::ppu {
namespace {

using testing::put16;

// Xorshift generator that makes a scene repeatable from its seed. The state must start non-zero:
// shifting and xoring zero gives zero for ever.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
    unsigned below(unsigned n) { return next() % n; }
};

// `id` doubles as a bit number in `bldcnt`: bit `id` makes the layer a first blend target, bit 8 +
// `id` a second one.
struct Candidate {
    std::uint16_t colour;
    unsigned priority;
    unsigned id;  // 0-3 backgrounds, 4 objects, 5 backdrop
    bool semi_transparent;
};

// One pixel at a time, straight from the rules.
struct Model {
    const GbaPpu& p;
    unsigned line;

    // Offsets past the end of video memory read as 0, which the callers then treat as a
    // transparent pixel or an empty map entry.
    unsigned byte(std::uint32_t o) const { return o < vram_size ? p.vram[o] : 0; }
    std::uint16_t half(std::uint32_t o) const { return static_cast<std::uint16_t>(byte(o) | (byte(o + 1) << 8)); }
    std::uint16_t colour(unsigned i) const {
        return static_cast<std::uint16_t>(p.palette[(i * 2) & 0x3FE] | (p.palette[((i * 2) & 0x3FE) + 1] << 8));
    }

    std::optional<std::uint16_t> text(unsigned k, unsigned x) const {
        const std::uint16_t cnt = p.bgcnt[k];
        const bool mosaic = (cnt & bgcnt::mosaic) != 0;
        // The register holds block sizes minus one, so 0 means blocks of one pixel and 15 means
        // 16.
        const unsigned mh = mosaic ? (p.mosaic & 0xF) + 1 : 1, mv = mosaic ? ((p.mosaic >> 4) & 0xF) + 1 : 1;
        // Mosaic snaps the screen position before the scroll is added: with blocks of 4, column 13
        // samples column 12 plus the scroll. Snapping after the scroll would move the block edges
        // with it.
        const unsigned ty = line - line % mv + (p.vofs[k] & 0x1FF), tx = x - x % mh + (p.hofs[k] & 0x1FF);
        const unsigned size = cnt >> 14, width = (size & 1) != 0 ? 512 : 256, hmask = (size & 2) != 0 ? 0x1FF : 0xFF;
        // Picks the 256x256 map block, counted row by row. In a 512x512 map, tx = 300 and ty = 260
        // give 1 * 2 + 1 = block 3; in a 256-wide map the second term is masked to 0.
        const unsigned block = ((ty & hmask) / 256) * (width / 256) + (tx & (width - 256)) / 256;
        const std::uint16_t e =
            half(((cnt >> 8) & 0x1F) * 0x800 + block * 0x800 + (ty / 8 % 32) * 64 + (tx / 8 % 32) * 2);
        const unsigned fx = (e & 0x400) != 0 ? 7 - tx % 8 : tx % 8, fy = (e & 0x800) != 0 ? 7 - ty % 8 : ty % 8;
        const std::uint32_t base = ((cnt >> 2) & 3) * 0x4000;
        if ((cnt & bgcnt::color_depth) != 0) {
            const std::uint32_t t = base + (e & 0x3FF) * 64;
            // A 256-colour character that does not fit whole in video memory is transparent; base
            // 0xC000 with character 0x3FF starts at 0x1BFC0, beyond the end at 0x18000.
            const unsigned i = t + 64 <= vram_size ? byte(t + fy * 8 + fx) : 0;
            return i != 0 ? std::optional(colour(i)) : std::nullopt;
        }
        // Two pixels share a byte with the left one in the low four bits, so an odd `fx` shifts by
        // 4.
        const unsigned i = (byte(base + (e & 0x3FF) * 32 + fy * 4 + fx / 2) >> ((fx & 1) * 4)) & 0xF;
        // The test is on the index before the palette bank is added, so index 0 is transparent in
        // every bank.
        return i != 0 ? std::optional(colour((e >> 12) * 16 + i)) : std::nullopt;
    }

    std::optional<std::uint16_t> affine(unsigned k, unsigned x) const {
        const std::uint16_t cnt = p.bgcnt[k];
        const auto& m = k == 2 ? p.bg2_params : p.bg3_params;
        // `bg_ref_current` holds X and Y for BG2 first, then for BG3.
        const std::size_t r = k == 2 ? 0 : 2;
        const std::int64_t size = 128 << (cnt >> 14);
        // The sum is done unsigned so that it wraps at 32 bits without signed overflow, then the
        // signed shift drops the 8 fraction bits, rounding down. A start of 0x180 with a step of
        // 0x80 gives 0x300 at x = 3, which is pixel 3.
        std::int64_t ix = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.bg_ref_current[r]) +
                                                    x * static_cast<std::uint32_t>(std::int32_t{m[0]})) >>
                          8;
        std::int64_t iy = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.bg_ref_current[r + 1]) +
                                                    x * static_cast<std::uint32_t>(std::int32_t{m[2]})) >>
                          8;
        if ((cnt & bgcnt::wraparound) != 0) {
            // The mask wraps negative positions too, as `size` is a power of two: -1 & 127 is 127.
            ix &= size - 1;
            iy &= size - 1;
        } else if (ix < 0 || iy < 0 || ix >= size || iy >= size) {
            return std::nullopt;
        }
        const unsigned tile =
            byte(static_cast<std::uint32_t>(((cnt >> 8) & 0x1F) * 0x800 + (iy / 8) * (size / 8) + ix / 8));
        const unsigned i =
            byte(static_cast<std::uint32_t>(((cnt >> 2) & 3) * 0x4000 + tile * 64 + (iy % 8) * 8 + ix % 8));
        return i != 0 ? std::optional(colour(i)) : std::nullopt;
    }

    std::optional<std::uint16_t> bitmap(unsigned x) const {
        // The layout is dereferenced unchecked, so call this just in a mode with a bitmap; `pixel`
        // does so after ruling out the other background kinds.
        const BitmapLayout b = *bitmap_layout(p.dispctl);
        const bool mosaic = (p.bgcnt[2] & bgcnt::mosaic) != 0;
        const unsigned mh = mosaic ? (p.mosaic & 0xF) + 1 : 1, mv = mosaic ? ((p.mosaic >> 4) & 0xF) + 1 : 1;
        // BG2's transform places the bitmap: the column of the mosaic block's first pixel, from the
        // reference point of the block's first line.
        const std::uint32_t held = line % mv, sx = x - x % mh;
        const auto pa = static_cast<std::uint32_t>(std::int32_t{p.bg2_params[0]});
        const auto pb = static_cast<std::uint32_t>(std::int32_t{p.bg2_params[1]});
        const auto pc = static_cast<std::uint32_t>(std::int32_t{p.bg2_params[2]});
        const auto pd = static_cast<std::uint32_t>(std::int32_t{p.bg2_params[3]});
        const std::int64_t ix =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p.bg_ref_current[0]) - held * pb + sx * pa) >> 8;
        const std::int64_t iy =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p.bg_ref_current[1]) - held * pd + sx * pc) >> 8;
        if (ix < 0 || iy < 0 || ix >= b.width || iy >= b.height) return std::nullopt;
        const auto at = static_cast<std::uint32_t>(b.base + (iy * b.width + ix) * b.bytes_per_pixel);
        // Two-byte pixels are colours rather than palette indices, so a value of 0 is drawn as
        // black and not skipped.
        if (b.bytes_per_pixel == 2) return half(at);
        return p.vram[at] != 0 ? std::optional(colour(p.vram[at])) : std::nullopt;
    }

    // Entry n's pixel on screen column `sx`: its colour index, or 0.
    unsigned object_index(unsigned n, unsigned sx, unsigned row, int w, int h, int bw, int bh) const {
        const std::uint16_t attr0 = static_cast<std::uint16_t>(p.oam[n * 8] | (p.oam[n * 8 + 1] << 8));
        const std::uint16_t attr1 = static_cast<std::uint16_t>(p.oam[n * 8 + 2] | (p.oam[n * 8 + 3] << 8));
        const std::uint16_t attr2 = static_cast<std::uint16_t>(p.oam[n * 8 + 4] | (p.oam[n * 8 + 5] << 8));
        const unsigned mh = (attr0 & 0x1000) != 0 ? ((p.mosaic >> 8) & 0xF) + 1 : 1;
        // Column inside the object's box, modulo 512, so an object at X 500 has column 12 of its
        // box at screen column 0.
        const int i = static_cast<int>((sx - (attr1 & 0x1FF)) & 0x1FF);
        // Mosaic blocks are aligned to the screen, not to the object. Where a block begins left of
        // the object, the clamp holds the object's first column instead of reading outside it.
        const int c = std::max(0, i - static_cast<int>(sx % mh));
        int tx = c, ty = static_cast<int>(row);
        if ((attr0 & 0x100) != 0) {
            auto param = [&](unsigned j) {
                // Parameter groups are threaded through OAM in the last halfword of each 8-byte
                // entry: group 2, parameter 1 sits at 64 + 6 + 8 = byte 78.
                const unsigned o = ((attr1 >> 9) & 0x1F) * 32 + 6 + j * 8;
                return static_cast<std::int16_t>(p.oam[o] | (p.oam[o + 1] << 8));
            };
            // Distances are taken from the centre of the box, which for a double-size object is
            // twice the picture's size, while the result is centred on the picture itself.
            const int dx = c - bw / 2, dy = static_cast<int>(row) - bh / 2;
            tx = w / 2 + ((param(0) * dx + param(1) * dy) >> 8);
            ty = h / 2 + ((param(2) * dx + param(3) * dy) >> 8);
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) return 0;
        } else {
            // Flips apply to regular objects alone, because in affine ones these bits are part of
            // the parameter group number.
            if ((attr1 & 0x1000) != 0) tx = w - 1 - c;
            if ((attr1 & 0x2000) != 0) ty = h - 1 - ty;
        }
        const bool c256 = (attr0 & 0x2000) != 0;
        // Tiles from one row of the object to the next: its own width with linear mapping,
        // otherwise a fixed 1024-byte row, which is 32 tiles of 32 bytes or 16 of 64.
        const unsigned stride =
            (p.dispctl & dispctl::sprite_mapping) != 0 ? static_cast<unsigned>(w) / 8 : (c256 ? 16 : 32);
        const std::uint32_t bytes = c256 ? 64 : 32;
        // Tile numbers count in 32-byte steps even for 256-colour objects, whose tiles take 64
        // bytes.
        const std::uint32_t tile = 0x10000 + (attr2 & 0x3FF) * 32 +
                                   (static_cast<unsigned>(tx) / 8 + static_cast<unsigned>(ty) / 8 * stride) * bytes;
        if (tile + bytes > vram_size) return 0;
        if (c256) return byte(tile + ty % 8 * 8 + tx % 8);
        return (byte(tile + ty % 8 * 4 + tx % 8 / 2) >> ((tx & 1) * 4)) & 0xF;
    }

    // The object pixel of every column (lowest priority number, then lowest entry) and the OBJ window.
    void objects(std::array<std::optional<Candidate>, screen_width>& out,
                 std::array<bool, screen_width>& window) const {
        if ((p.dispctl & dispctl::enable_obj) == 0) return;
        for (unsigned n = 0; n < 128; ++n) {
            const std::uint16_t attr0 = static_cast<std::uint16_t>(p.oam[n * 8] | (p.oam[n * 8 + 1] << 8));
            const std::uint16_t attr1 = static_cast<std::uint16_t>(p.oam[n * 8 + 2] | (p.oam[n * 8 + 3] << 8));
            const std::uint16_t attr2 = static_cast<std::uint16_t>(p.oam[n * 8 + 4] | (p.oam[n * 8 + 5] << 8));
            const unsigned mode = (attr0 >> 10) & 3;
            // Skips hidden entries, mode 3, and window objects while the object window is off.
            if ((attr0 & 0x300) == 0x200 || mode == 3 || (mode == 2 && (p.dispctl & dispctl::enable_obj_window) == 0))
                continue;
            const auto size = object_size(attr0 >> 14, attr1 >> 14);
            if (!size) continue;
            const int w = static_cast<int>(size->width), h = static_cast<int>(size->height);
            const bool dbl = (attr0 & 0x300) == 0x300;
            const int bw = dbl ? 2 * w : w, bh = dbl ? 2 * h : h;
            int row = static_cast<int>((line - attr0) & 0xFF);
            if (row >= bh) continue;
            // Done after the height test, so mosaic changes which row is sampled but not which
            // lines the object covers.
            if ((attr0 & 0x1000) != 0) row = std::max(0, row - static_cast<int>(line % (((p.mosaic >> 12) & 0xF) + 1)));
            for (int i = 0; i < bw; ++i) {
                const unsigned sx = ((attr1 & 0x1FF) + static_cast<unsigned>(i)) & 0x1FF;
                // Must skip rather than stop, since a box that starts off the right side can wrap
                // round to column 0.
                if (sx >= screen_width) continue;
                const unsigned index = object_index(n, sx, static_cast<unsigned>(row), w, h, bw, bh);
                if (index == 0) continue;
                // A window object marks its opaque pixels and is never drawn, whatever its
                // priority or the objects already found there.
                if (mode == 2) {
                    window[sx] = true;
                } else if (!out[sx] || ((attr2 >> 10) & 3) < out[sx]->priority) {
                    // Object colours occupy the second half of the palette, from entry 256.
                    const unsigned palette = (attr0 & 0x2000) != 0 ? 256 + index : 256 + (attr2 >> 12) * 16 + index;
                    out[sx] = Candidate{colour(palette), (attr2 >> 10) & 3u, 4, mode == 1};
                }
            }
        }
    }

    std::uint32_t pixel(unsigned x, const std::optional<Candidate>& object, bool in_obj_window) const {
        // One enable bit per layer: 0-3 backgrounds, 4 objects, 5 colour effects. With no window
        // switched on, everything is allowed.
        unsigned e = 0x3F;
        if ((p.dispctl & dispctl::any_window) != 0) {
            auto inside = [](std::uint16_t edges, unsigned v) {
                const unsigned a = edges >> 8, b = edges & 0xFF;
                // The end edge is exclusive, and a start beyond the end wraps round: 200 to 32
                // contains 210 and 10 but not 100. Equal edges contain nothing.
                return a <= b ? v >= a && v < b : v >= a || v < b;
            };
            if ((p.dispctl & dispctl::enable_window0) != 0 && inside(p.winh[0], x) && inside(p.winv[0], line))
                e = p.winin & 0x3F;
            else if ((p.dispctl & dispctl::enable_window1) != 0 && inside(p.winh[1], x) && inside(p.winv[1], line))
                e = (p.winin >> 8) & 0x3F;
            else if ((p.dispctl & dispctl::enable_obj_window) != 0 && in_obj_window)
                e = (p.winout >> 8) & 0x3F;
            else
                e = p.winout & 0x3F;
        }
        // Filled by priority and then by background number, so the first entry is the front one
        // and ties go to the lower number.
        std::vector<Candidate> list;
        for (unsigned priority = 0; priority < 4; ++priority) {
            for (unsigned k = 0; k < 4; ++k) {
                const BackgroundKind kind = background_kind(p.dispctl & 7, k);
                if ((p.bgcnt[k] & 3) != priority || (p.dispctl & (0x100 << k)) == 0 ||
                    kind == BackgroundKind::unavailable)
                    continue;
                const auto c = kind == BackgroundKind::text     ? text(k, x)
                               : kind == BackgroundKind::affine ? affine(k, x)
                                                                : bitmap(x);
                if (c && ((e >> k) & 1) != 0) list.push_back(Candidate{*c, priority, k, false});
            }
        }
        const Candidate backdrop{colour(0), 255, 5, false};
        Candidate top = list.empty() ? backdrop : list[0];
        std::optional<Candidate> second;
        // With no background pixel the backdrop is already on top, and `second` stays empty so
        // that it cannot blend with itself.
        if (!list.empty()) second = list.size() > 1 ? list[1] : backdrop;
        if (object && ((e >> 4) & 1) != 0) {
            // An object wins a tie against a background. The backdrop's priority of 255 loses to
            // any object, so when `second` is empty this branch is taken and the dereference below
            // is not reached.
            if (object->priority <= top.priority) {
                second = top;
                top = *object;
            } else if (object->priority <= second->priority) {
                second = object;
            }
        }
        // Weights are in sixteenths; register values 17-31 act as 16.
        const unsigned eva = std::min(p.bldalpha & 0x1Fu, 16u), evb = std::min((p.bldalpha >> 8) & 0x1Fu, 16u);
        const unsigned evy = std::min(p.bldy & 0x1Fu, 16u);
        const bool second_target = second && ((p.bldcnt >> (8 + second->id)) & 1) != 0;
        auto per_component = [&](auto f) {
            unsigned out = 0;
            for (unsigned shift = 0; shift <= 10; shift += 5)
                out |= f((top.colour >> shift) & 31u, second ? (second->colour >> shift) & 31u : 0u) << shift;
            return out;
        };
        // Equal weights of 8 turn 20 and 10 into 240 / 16 = 15. Two full weights could give 62,
        // hence the limit of 31.
        auto alpha = [&](unsigned c, unsigned d) { return std::min(31u, (c * eva + d * evb) / 16); };
        unsigned result = top.colour & 0x7FFF;
        // A semi-transparent object blends whatever effect `bldcnt` selects and even where the
        // window forbids effects. Without a second target below it, it falls through to the
        // ordinary rules.
        if (top.semi_transparent && second_target) {
            result = per_component(alpha);
        } else if (((e >> 5) & 1) != 0 && ((p.bldcnt >> top.id) & 1) != 0) {
            switch ((p.bldcnt >> 6) & 3) {
                case 1:
                    if (second_target) result = per_component(alpha);
                    break;
                // At a weight of 8, a component of 10 rises by 21 * 8 / 16 = 10 to 20; the
                // darkening case would bring it down to 5.
                case 2: result = per_component([&](unsigned c, unsigned) { return c + (31 - c) * evy / 16; }); break;
                case 3: result = per_component([&](unsigned c, unsigned) { return c - c * evy / 16; }); break;
                default: break;
            }
        }
        auto byte8 = [&](unsigned shift) {
            const unsigned c = (result >> shift) & 31;
            // Repeating the top three bits at the bottom stretches 31 to 255, where a plain shift
            // would stop at 248.
            return (c << 3) | (c >> 2);
        };
        return byte8(0) | (byte8(5) << 8) | (byte8(10) << 16) | 0xFF000000u;
    }
};

void random_scene(Random& r, GbaPpu& p) {
    // Sparse tiles, whole transparent rows and small tile numbers turn up as often as noise.
    const unsigned sparse = r.below(3);
    // A `sparse` of 0 fills every byte with noise, 1 fills about a quarter of them and 2 about
    // half.
    for (std::size_t i = 0; i < vram_size; ++i)
        p.vram[i] = sparse == 0 || r.below(4) < sparse ? static_cast<std::uint8_t>(r.next()) : 0;
    // Half the scenes clear bits 2-3 of the odd bytes in the first 64 KiB; read as text map
    // entries, those are the two flip bits.
    if (r.below(2) == 0)
        for (std::size_t i = 1; i < 0x10000; i += 2) p.vram[i] &= 0xF3;
    for (auto& b : p.palette) b = static_cast<std::uint8_t>(r.next());
    for (auto& b : p.oam) b = static_cast<std::uint8_t>(r.next());
    for (unsigned n = 0; n < 128; ++n)
        if (r.below(4) != 0) p.oam[n * 8 + 1] &= 0xE1;  // mostly drawn, no mosaic, regular or affine
    // Three quarters of the scenes stay in modes 0-2; the rest draw from all eight values.
    const unsigned mode = r.below(8) < 6 ? r.below(3) : r.below(8);
    p.dispctl = static_cast<std::uint16_t>((r.next() & 0xFFF8) | mode);
    if (r.below(2) == 0) p.dispctl &= static_cast<std::uint16_t>(~dispctl::any_window);
    for (unsigned k = 0; k < 4; ++k) {
        p.bgcnt[k] = static_cast<std::uint16_t>(r.next() & (r.below(3) == 0 ? 0xFFFF : ~bgcnt::mosaic));
        // Scroll registers get all 16 bits although the model uses nine, so a renderer that failed
        // to mask them would differ.
        p.hofs[k] = static_cast<std::uint16_t>(r.next());
        p.vofs[k] = static_cast<std::uint16_t>(r.next());
    }
    for (unsigned i = 0; i < 4; ++i) {
        // Steps run from -2 to just under 2 pixels, with 8 fraction bits, so pictures are shrunk,
        // enlarged and mirrored.
        p.bg2_params[i] = static_cast<std::int16_t>(static_cast<int>(r.below(0x400)) - 0x200);
        p.bg3_params[i] = static_cast<std::int16_t>(static_cast<int>(r.below(0x400)) - 0x200);
        p.bg_ref_current[i] = static_cast<std::int32_t>(r.below(0x40000)) - 0x20000;
    }
    for (unsigned i = 0; i < 2; ++i) {
        p.winh[i] = static_cast<std::uint16_t>((r.below(256) << 8) | r.below(256));
        p.winv[i] = static_cast<std::uint16_t>((r.below(256) << 8) | r.below(256));
    }
    p.winin = static_cast<std::uint16_t>(r.next());
    p.winout = static_cast<std::uint16_t>(r.next());
    p.mosaic = static_cast<std::uint16_t>(r.next());
    p.bldcnt = static_cast<std::uint16_t>(r.next() & 0x3FFF);
    p.bldalpha = static_cast<std::uint16_t>(r.next() & 0x1F1F);
    p.bldy = static_cast<std::uint16_t>(r.next() & 0x1F);
}

TEST(LineRenderer, MatchesAPixelByPixelModelOnRandomScenes) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        // Multiplying by an odd constant cannot turn a non-zero seed into 0, which the generator
        // could not leave.
        Random r{seed * 0x9E3779B97F4A7C15ull};
        GbaPpu p;
        random_scene(r, p);
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned line = r.below(screen_height);
            // The model runs afterwards on the same object, so it relies on drawing a line leaving
            // the registers and memories it reads unchanged.
            p.draw_line(line);
            const Model model{p, line};
            std::array<std::optional<Candidate>, screen_width> objects{};
            std::array<bool, screen_width> window{};
            // Resolved once for the whole line, because an entry covers many columns and the
            // winner depends on entry order.
            model.objects(objects, window);
            for (unsigned x = 0; x < screen_width; ++x) {
                const std::uint32_t want = model.pixel(x, objects[x], window[x]);
                // Stops at the first difference; the seed in the message is enough to rebuild the
                // scene.
                ASSERT_EQ(p.frame[line * screen_width + x], want)
                    << "seed " << seed << ", line " << line << ", column " << x;
            }
        }
    }
}

}  // namespace
}  // namespace zelvo::gba::ppu
