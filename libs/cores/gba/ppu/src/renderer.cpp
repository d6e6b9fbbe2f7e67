// The line renderer: background layers per mode, objects, the window mask and the composition of
// each pixel by priority with the colour effects, written as RGBA into the frame. Every layer is
// first drawn into a line of packed entries; one pass over the line then finds the two front
// entries of each column and applies the effects, eight columns at a time.

#include "zelvo/gba/ppu/renderer.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "line.hpp"
#include "zelvo/gba/ppu/mosaic.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace zelvo::gba::ppu {

namespace {

constexpr unsigned enable_effects_shift = 5;
constexpr unsigned layer_objects = 4;
constexpr unsigned layer_backdrop = 5;

// The colour effects work on the three 5-bit components at once: spread into 10-bit lanes, no
// product of a component and a coefficient (at most 16) reaches the next lane.
constexpr std::uint32_t lane_low5 = 0x1Fu | (0x1Fu << 10) | (0x1Fu << 20);
constexpr std::uint32_t lane_low6 = 0x3Fu | (0x3Fu << 10) | (0x3Fu << 20);
constexpr std::uint32_t lane_bit0 = 1u | (1u << 10) | (1u << 20);

constexpr std::uint32_t spread(std::uint16_t colour) noexcept {
    return (colour & 0x1Fu) | ((colour & 0x3E0u) << 5) | ((colour & 0x7C00u) << 10);
}

constexpr std::uint16_t pack(std::uint32_t lanes) noexcept {
    return static_cast<std::uint16_t>((lanes & 0x1Fu) | ((lanes >> 5) & 0x3E0u) | ((lanes >> 10) & 0x7C00u));
}

// Per 5-bit component min(31, (top * eva + second * evb) / 16); the results never carry bit 15.
constexpr std::uint16_t alpha_blend(std::uint16_t top, std::uint16_t second, unsigned eva, unsigned evb) noexcept {
    std::uint32_t q = ((spread(top) * eva + spread(second) * evb) >> 4) & lane_low6;
    // A lane of 32 or more saturates at 31.
    q |= ((q >> 5) & lane_bit0) * 31;
    return pack(q & lane_low5);
}

// Per component c + (31 - c) * evy / 16.
constexpr std::uint16_t brighten(std::uint16_t top, unsigned evy) noexcept {
    const std::uint32_t c = spread(top);
    return pack(c + ((((lane_low5 - c) * evy) >> 4) & lane_low6));
}

// Per component c - c * evy / 16.
constexpr std::uint16_t darken(std::uint16_t top, unsigned evy) noexcept {
    const std::uint32_t c = spread(top);
    return pack(c - (((c * evy) >> 4) & lane_low6));
}

// The lane forms against the per-component definitions, over corners and a spread of colours.
consteval bool effects_match_per_component() {
    for (unsigned a = 0; a < 0x8000; a += 0x0421 * 3 + 7) {
        for (unsigned b = 0; b < 0x8000; b += 0x0421 * 5 + 3) {
            for (unsigned ev = 0; ev <= 16; ++ev) {
                std::uint16_t blend = 0, light = 0, dark = 0;
                for (unsigned shift = 0; shift <= 10; shift += 5) {
                    const unsigned c = (a >> shift) & 0x1F, d = (b >> shift) & 0x1F;
                    const unsigned sum = (c * ev + d * (16 - ev / 2)) / 16;
                    blend = static_cast<std::uint16_t>(blend | ((sum < 31 ? sum : 31) << shift));
                    light = static_cast<std::uint16_t>(light | ((c + ((31 - c) * ev) / 16) << shift));
                    dark = static_cast<std::uint16_t>(dark | ((c - (c * ev) / 16) << shift));
                }
                const auto ca = static_cast<std::uint16_t>(a), cb = static_cast<std::uint16_t>(b);
                if (alpha_blend(ca, cb, ev, 16 - ev / 2) != blend || brighten(ca, ev) != light ||
                    darken(ca, ev) != dark)
                    return false;
            }
        }
    }
    return alpha_blend(0x7FFF, 0x7FFF, 16, 16) == 0x7FFF && brighten(0x7FFF, 16) == 0x7FFF && darken(0x7FFF, 16) == 0;
}
static_assert(effects_match_per_component());

// What the composition of one line reads: the drawn background lines front to back (by rank,
// highest first) with their layer numbers, the object line (none without objects in range), the
// window enable mask (none without windows) and the colour effect settings.
struct ComposeInputs {
    std::array<const std::uint32_t*, 4> backgrounds;
    std::array<unsigned, 4> layers;
    unsigned background_count;
    const std::uint32_t* objects;
    const std::uint8_t* enable;
    std::int32_t backdrop;
    unsigned effect;
    unsigned eva;
    unsigned evb;
    unsigned evy;
};

// The colour effects of a column: a top that is a semi-transparent object blends with a second
// that is a second target; otherwise a first-target top takes the BLDCNT effect: alpha (with a
// second target behind it), brighten or darken.
#if defined(__SSE2__)
// Four columns at once, the top and second entries kept in registers. Backgrounds come in rank
// order, so the top is the first opaque one and the second the next; the backdrop follows them;
// the objects' entry, of any rank, goes in by comparison.
struct Front {
    __m128i top;
    __m128i second;
};

// The line's settings as registers, read once: the frame row the loop stores to could alias
// the inputs as far as the compiler knows.
struct LineRegisters {
    std::array<const std::uint32_t*, 4> backgrounds;
    __m128i layer_bits[4];
    unsigned background_count;
    const std::uint32_t* objects;
    __m128i object_bit;
    __m128i backdrop;
    __m128i eva;
    __m128i evb;
    __m128i evy;
};

template <bool Windows, bool Second>
inline Front compose4(const LineRegisters& in, unsigned x, __m128i enable) noexcept {
    const __m128i zero = _mm_setzero_si128();
    // A layer's entries where the window enables its layer, else 0.
    auto visible = [&](__m128i v, __m128i bit) {
        if constexpr (Windows) return _mm_and_si128(v, _mm_cmpeq_epi32(_mm_and_si128(enable, bit), bit));
        return v;
    };
    auto load = [&](const std::uint32_t* px) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)); };
    // The front background is the top wherever it is opaque.
    __m128i top = in.background_count != 0 ? visible(load(in.backgrounds[0]), in.layer_bits[0]) : zero;
    __m128i second = zero;
    auto behind = [&](__m128i v) {
        const __m128i empty = _mm_cmpeq_epi32(top, zero);
        if constexpr (Second)
            second = _mm_or_si128(second, _mm_and_si128(_mm_andnot_si128(empty, v), _mm_cmpeq_epi32(second, zero)));
        top = _mm_or_si128(top, _mm_and_si128(empty, v));
    };
    for (unsigned i = 1; i < in.background_count; ++i) behind(visible(load(in.backgrounds[i]), in.layer_bits[i]));
    behind(in.backdrop);
    if (in.objects != nullptr) {
        const __m128i o = visible(load(in.objects), in.object_bit);
        const __m128i front = _mm_cmpgt_epi32(o, top);
        if constexpr (Second) {
            const __m128i next = _mm_or_si128(_mm_and_si128(front, top), _mm_andnot_si128(front, o));
            const __m128i over = _mm_cmpgt_epi32(next, second);
            second = _mm_or_si128(_mm_and_si128(over, next), _mm_andnot_si128(over, second));
        }
        top = _mm_or_si128(_mm_and_si128(front, o), _mm_andnot_si128(front, top));
    }
    if constexpr (Windows) {
        // Columns whose window turns the colour effects off: the top is no first target there. A
        // semi-transparent object still blends, as that rule does not look at the first targets.
        const __m128i bit = _mm_set1_epi32(1 << enable_effects_shift);
        const __m128i off = _mm_cmpeq_epi32(_mm_and_si128(enable, bit), zero);
        top = _mm_andnot_si128(_mm_and_si128(off, _mm_set1_epi32(static_cast<int>(packed::first_target))), top);
    }
    return Front{top, second};
}

// Eight columns' effects and RGBA pixels, each component in a 16-bit lane: every product and sum
// stays below 1024.
template <unsigned Effect, bool Second>
inline void effects8(const LineRegisters& in, const Front& a, const Front& b, std::uint32_t* row) noexcept {
    const __m128i colour_bits = _mm_set1_epi32(0x7FFF);
    const __m128i low5 = _mm_set1_epi16(31);
    const __m128i zero = _mm_setzero_si128();
    // A flag of eight entries as eight 16-bit lane masks.
    auto flag = [](__m128i a0, __m128i a1, std::uint32_t bit) {
        const __m128i f = _mm_set1_epi32(static_cast<int>(bit));
        return _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(a0, f), f), _mm_cmpeq_epi32(_mm_and_si128(a1, f), f));
    };
    // Colours of eight entries; without bit 15 the signed saturation keeps them as they are.
    auto colours = [&](__m128i a0, __m128i a1) {
        return _mm_packs_epi32(_mm_and_si128(a0, colour_bits), _mm_and_si128(a1, colour_bits));
    };
    auto select = [](__m128i mask, __m128i p, __m128i q) {
        return _mm_or_si128(_mm_and_si128(mask, p), _mm_andnot_si128(mask, q));
    };
    const __m128i tc = colours(a.top, b.top);
    __m128i r = _mm_and_si128(tc, low5);
    __m128i g = _mm_and_si128(_mm_srli_epi16(tc, 5), low5);
    __m128i bl = _mm_srli_epi16(tc, 10);
    [[maybe_unused]] const __m128i first = Effect != 0 ? flag(a.top, b.top, packed::first_target) : zero;
    [[maybe_unused]] __m128i blend = zero;
    [[maybe_unused]] __m128i ra = zero, ga = zero, ba = zero;
    if constexpr (Second) {
        const __m128i semi = flag(a.top, b.top, packed::semi_transparent);
        blend = _mm_and_si128(flag(a.second, b.second, packed::second_target),
                              Effect == 1 ? _mm_or_si128(semi, first) : semi);
        const __m128i sc = colours(a.second, b.second);
        auto mix = [&](__m128i top_c, __m128i second_c) {
            const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top_c, in.eva), _mm_mullo_epi16(second_c, in.evb));
            return _mm_min_epi16(_mm_srli_epi16(sum, 4), low5);
        };
        ra = mix(r, _mm_and_si128(sc, low5));
        ga = mix(g, _mm_and_si128(_mm_srli_epi16(sc, 5), low5));
        ba = mix(bl, _mm_srli_epi16(sc, 10));
    }
    if constexpr (Effect >= 2) {
        const __m128i light = _mm_andnot_si128(blend, first);
        auto apply = [&](__m128i v) {
            if constexpr (Effect == 2)
                return _mm_add_epi16(v, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(low5, v), in.evy), 4));
            return _mm_sub_epi16(v, _mm_srli_epi16(_mm_mullo_epi16(v, in.evy), 4));
        };
        r = select(light, apply(r), r);
        g = select(light, apply(g), g);
        bl = select(light, apply(bl), bl);
    }
    if constexpr (Second) {
        r = select(blend, ra, r);
        g = select(blend, ga, g);
        bl = select(blend, ba, bl);
    }
    // Each component widened to 8 bits as c << 3 | c >> 2; bytes R, G in the low lanes, B and
    // alpha in the high ones.
    const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
    const __m128i b8 = _mm_or_si128(_mm_slli_epi16(bl, 3), _mm_srli_epi16(bl, 2));
    const __m128i rg = _mm_or_si128(r8, _mm_slli_epi16(g8, 8));
    const __m128i ba8 = _mm_or_si128(b8, _mm_set1_epi16(static_cast<short>(0xFF00)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_unpacklo_epi16(rg, ba8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4), _mm_unpackhi_epi16(rg, ba8));
}

template <bool Windows, bool Second, unsigned Effect>
void compose_as(const ComposeInputs& inputs, std::uint32_t* row) noexcept {
    LineRegisters in{};
    for (unsigned i = 0; i < inputs.background_count; ++i) {
        in.backgrounds[i] = inputs.backgrounds[i];
        in.layer_bits[i] = _mm_set1_epi32(static_cast<int>(1u << inputs.layers[i]));
    }
    in.background_count = inputs.background_count;
    in.objects = inputs.objects;
    in.object_bit = _mm_set1_epi32(1 << layer_objects);
    in.backdrop = _mm_set1_epi32(inputs.backdrop);
    in.eva = _mm_set1_epi16(static_cast<short>(inputs.eva));
    in.evb = _mm_set1_epi16(static_cast<short>(inputs.evb));
    in.evy = _mm_set1_epi16(static_cast<short>(inputs.evy));
    const std::uint8_t* const enable = inputs.enable;
    const __m128i zero = _mm_setzero_si128();
    for (unsigned x = 0; x < screen_width; x += 8) {
        __m128i low = zero;
        __m128i high = zero;
        if constexpr (Windows) {
            const __m128i e16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(enable + x)), zero);
            low = _mm_unpacklo_epi16(e16, zero);
            high = _mm_unpackhi_epi16(e16, zero);
        }
        const Front a = compose4<Windows, Second>(in, x, low);
        const Front b = compose4<Windows, Second>(in, x + 4, high);
        effects8<Effect, Second>(in, a, b, row + x);
    }
}
#else
// The two highest entries of every column: `top` the front pixel, `second` the one behind it
// (0 where the backdrop is the top and nothing lies behind it).
struct Composition {
    std::array<std::int32_t, screen_width> top;
    std::array<std::int32_t, screen_width> second;
};

// Merges one layer line into the composition; with windows, a column whose enable mask lacks the
// layer's bit drops the layer's pixel.
template <bool Windows, bool Second>
void merge(const std::uint32_t* __restrict px, const std::uint8_t* __restrict enable, unsigned bit,
           std::int32_t* __restrict top, std::int32_t* __restrict second) noexcept {
    for (unsigned x = 0; x < screen_width; ++x) {
        auto v = static_cast<std::int32_t>(px[x]);
        if constexpr (Windows) v &= -static_cast<std::int32_t>((enable[x] >> bit) & 1u);
        const std::int32_t t = top[x];
        if constexpr (Second) second[x] = std::max(second[x], std::min(t, v));
        top[x] = std::max(t, v);
    }
}

template <bool Windows, bool Second, unsigned Effect>
void compose_as(const ComposeInputs& in, std::uint32_t* row) noexcept {
    Composition c;
    c.top.fill(in.backdrop);
    c.second.fill(0);
    for (unsigned i = 0; i < in.background_count; ++i)
        merge<Windows, Second>(in.backgrounds[i], in.enable, in.layers[i], c.top.data(), c.second.data());
    if (in.objects != nullptr)
        merge<Windows, Second>(in.objects, in.enable, layer_objects, c.top.data(), c.second.data());
    for (unsigned x = 0; x < screen_width; ++x) {
        auto t = static_cast<std::uint32_t>(c.top[x]);
        const auto s = static_cast<std::uint32_t>(c.second[x]);
        // Columns whose window turns the colour effects off: the top is no first target there.
        if (Windows && ((in.enable[x] >> enable_effects_shift) & 1u) == 0) t &= ~packed::first_target;
        const auto top_colour = static_cast<std::uint16_t>(t & packed::colour_mask);
        const bool first = (t & packed::first_target) != 0;
        const bool blend = Second && (s & packed::second_target) != 0 &&
                           ((t & packed::semi_transparent) != 0 || (Effect == 1 && first));
        std::uint16_t colour = top_colour;
        if (blend) {
            colour = alpha_blend(top_colour, static_cast<std::uint16_t>(s & packed::colour_mask), in.eva, in.evb);
        } else if (Effect == 2 && first) {
            colour = brighten(top_colour, in.evy);
        } else if (Effect == 3 && first) {
            colour = darken(top_colour, in.evy);
        }
        row[x] = rgba_pixel(colour);
    }
}
#endif

template <bool Windows, bool Second>
void compose_effect(const ComposeInputs& in, std::uint32_t* row) noexcept {
    switch (in.effect) {
        case 1:
            if constexpr (Second) compose_as<Windows, true, 1>(in, row);
            break;
        case 2: compose_as<Windows, Second, 2>(in, row); break;
        case 3: compose_as<Windows, Second, 3>(in, row); break;
        default: compose_as<Windows, Second, 0>(in, row); break;
    }
}

// The second entry matters only where something can blend: the alpha effect, or a
// semi-transparent object on the line.
void compose_line(const ComposeInputs& in, bool semi_transparent, std::uint32_t* row) noexcept {
    if (in.background_count == 0 && in.objects == nullptr && in.enable == nullptr) {
        // The backdrop alone, as in forced blank or between scenes: one colour for the whole line,
        // with nothing behind it to blend with.
        const auto backdrop = static_cast<std::uint32_t>(in.backdrop);
        auto colour = static_cast<std::uint16_t>(backdrop & packed::colour_mask);
        if ((backdrop & packed::first_target) != 0 && in.effect == 2) colour = brighten(colour, in.evy);
        if ((backdrop & packed::first_target) != 0 && in.effect == 3) colour = darken(colour, in.evy);
        std::fill_n(row, screen_width, rgba_pixel(colour));
        return;
    }
    const bool second = in.effect == 1 || semi_transparent;
    if (in.enable != nullptr) {
        if (second) {
            compose_effect<true, true>(in, row);
        } else {
            compose_effect<true, false>(in, row);
        }
    } else if (second) {
        compose_effect<false, true>(in, row);
    } else {
        compose_effect<false, false>(in, row);
    }
}

// Columns of a window edge pair, as inside_window_span has them, set to `value`.
void fill_window_span(std::uint16_t edges, std::uint8_t value, std::array<std::uint8_t, screen_width>& out) noexcept {
    const unsigned first = edges >> 8;
    const unsigned last = std::min<unsigned>(edges & 0xFF, screen_width);
    auto fill = [&](unsigned from, unsigned to) {
        if (from < to) std::fill(out.begin() + from, out.begin() + to, value);
    };
    if (first <= (edges & 0xFFu)) {
        fill(first, last);
    } else {
        fill(first, screen_width);
        fill(0, last);
    }
}

}  // namespace

void window_enable_mask(std::uint16_t dispctl_value, const std::array<std::uint16_t, 2>& winh,
                        const std::array<std::uint16_t, 2>& winv, std::uint16_t winin, std::uint16_t winout,
                        const WindowMask& obj_window_mask, unsigned line,
                        std::array<std::uint8_t, screen_width>& out) noexcept {
    if ((dispctl_value & dispctl::any_window) == 0) {
        out.fill(0x3F);
        return;
    }
    const bool win0 = (dispctl_value & dispctl::enable_window0) != 0 && inside_window_span(winv[0], line);
    const bool win1 = (dispctl_value & dispctl::enable_window1) != 0 && inside_window_span(winv[1], line);
    const bool obj_win = (dispctl_value & dispctl::enable_obj_window) != 0;
    const auto in0 = static_cast<std::uint8_t>(winin & 0x3F);
    const auto in1 = static_cast<std::uint8_t>((winin >> 8) & 0x3F);
    const auto outside = static_cast<std::uint8_t>(winout & 0x3F);
    const auto in_obj = static_cast<std::uint8_t>((winout >> 8) & 0x3F);
    // From the weakest to the strongest, each over the last: outside, the OBJ window, window 1,
    // window 0.
    out.fill(outside);
    if (obj_win) {
        for (unsigned x = 0; x < screen_width; ++x) out[x] = obj_window_mask[x] == 1 ? in_obj : out[x];
    }
    if (win1) fill_window_span(winh[1], in1, out);
    if (win0) fill_window_span(winh[0], in0, out);
}

void GbaPpu::draw_line(unsigned line) {
    if (line >= screen_height) return;
    const VideoMemory mem = memory();
    Colours colours;
    load_colours(mem.palette, colours);
    const unsigned mode = dispctl & dispctl::mode;
    const MosaicSizes sizes = mosaic_sizes(mosaic);

    std::array<PackedLine, 4> backgrounds;
    ComposeInputs in{};
    std::array<std::uint32_t, 4> ranks{};
    for (unsigned k = 0; k < 4; ++k) {
        if ((dispctl & (dispctl::bg0_enabled << k)) == 0) continue;
        const BackgroundKind kind = background_kind(mode, k);
        if (kind == BackgroundKind::unavailable) continue;
        PackedLine& out = backgrounds[k];
        const std::uint16_t cnt = bgcnt[k];
        const std::uint32_t tag = packed::tag(packed::background_rank(k, cnt & bgcnt::priority), k, bldcnt);
        switch (kind) {
            case BackgroundKind::text:
                draw_text_line(mem, colours, cnt, hofs[k], vofs[k], mosaic, line, tag, out);
                break;
            case BackgroundKind::affine: {
                const auto& params = k == 2 ? bg2_params : bg3_params;
                const std::size_t ref = k == 2 ? 0 : 2;
                draw_affine_line(mem, colours, cnt, bg_ref_current[ref], bg_ref_current[ref + 1], params[0], params[2],
                                 tag, out);
                break;
            }
            case BackgroundKind::bitmap: {
                const bool mosaic_on = (cnt & bgcnt::mosaic) != 0;
                // Vertical mosaic holds the reference point of the block's first line: it stepped
                // by (PB, PD) once per line since then.
                const unsigned held = mosaic_on ? line % std::max(sizes.bg_v, 1u) : 0;
                const AffineWalk walk{
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(bg_ref_current[0]) -
                                              held * static_cast<std::uint32_t>(std::int32_t{bg2_params[1]})),
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(bg_ref_current[1]) -
                                              held * static_cast<std::uint32_t>(std::int32_t{bg2_params[3]})),
                    bg2_params[0], bg2_params[2]};
                out.clear();
                draw_bitmap_line(*bitmap_layout(dispctl), mosaic_on ? sizes.bg_h : 1, mem, colours, walk, tag, out);
                break;
            }
            case BackgroundKind::unavailable: break;
        }
        // Kept front to back: by priority, then by layer number.
        unsigned i = in.background_count++;
        for (; i > 0 && ranks[i - 1] < (tag >> packed::rank_shift); --i) {
            in.backgrounds[i] = in.backgrounds[i - 1];
            in.layers[i] = in.layers[i - 1];
            ranks[i] = ranks[i - 1];
        }
        in.backgrounds[i] = out.px();
        in.layers[i] = k;
        ranks[i] = tag >> packed::rank_shift;
    }

    ObjectTags tags;
    for (unsigned p = 0; p < 4; ++p) {
        tags[p][0] = packed::tag(packed::object_rank(p), layer_objects, bldcnt);
        tags[p][1] = tags[p][0] | packed::semi_transparent;
    }
    PackedLine objects;
    PackedMask obj_window;
    obj_window.clear();
    ObjectLineSummary summary{false, false};
    if ((dispctl & dispctl::enable_obj) != 0) {
        objects.clear();
        summary = draw_object_line(dispctl, sizes.obj_h, sizes.obj_v, mem, colours, line, tags, objects, obj_window);
    }
    WindowMask obj_window_mask;
    std::memcpy(obj_window_mask.data(), obj_window.px(), screen_width);
    record_window_trace(line, obj_window_mask);

    std::array<std::uint8_t, screen_width> enable;
    if ((dispctl & dispctl::any_window) != 0) {
        window_enable_mask(dispctl, winh, winv, winin, winout, obj_window_mask, line, enable);
        in.enable = enable.data();
    }
    in.objects = summary.any ? objects.px() : nullptr;
    in.backdrop = static_cast<std::int32_t>(packed::tag(packed::backdrop_rank, layer_backdrop, bldcnt) | colours[0]);
    in.effect = (bldcnt >> 6) & 3;
    in.eva = std::min(bldalpha & 0x1Fu, 16u);
    in.evb = std::min((bldalpha >> 8) & 0x1Fu, 16u);
    in.evy = std::min(bldy & 0x1Fu, 16u);
    compose_line(in, summary.semi_transparent, frame.data() + static_cast<std::size_t>(line) * screen_width);
}

}  // namespace zelvo::gba::ppu
