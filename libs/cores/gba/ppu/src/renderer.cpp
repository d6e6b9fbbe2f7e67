// The line renderer: background layers per mode, objects, the window mask and the composition of
// each pixel by priority with the colour effects, written as RGBA into the frame.

#include "zelvo/gba/ppu/renderer.hpp"

#include <algorithm>

#include "zelvo/gba/ppu/affine.hpp"
#include "zelvo/gba/ppu/mosaic.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/ppu/tile.hpp"

namespace zelvo::gba::ppu {

namespace {

constexpr std::uint8_t layer_objects = 4;
constexpr std::uint8_t layer_backdrop = 5;
constexpr std::uint8_t backdrop_priority = 255;
constexpr std::uint8_t enable_objects_bit = 1u << 4;
constexpr std::uint8_t enable_effects_bit = 1u << 5;

constexpr LayerPixel transparent_pixel{false, 0};
constexpr ObjectPixel no_object{0, 0, ObjectMode::none};

struct DrawnLayer {
  std::uint8_t layer;
  std::uint8_t priority;
};

struct Candidate {
  std::uint16_t colour;
  std::uint8_t priority;
  std::uint8_t id;
  bool semi_transparent;
};

// `Bytes` bytes of a tile row as one little-endian value.
template <unsigned Bytes>
std::uint64_t row_bits(const std::uint8_t* row) noexcept {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < Bytes; ++i) v |= std::uint64_t{row[i]} << (8 * i);
  return v;
}

std::uint16_t read16(std::span<const std::uint8_t, vram_size> vram, std::uint32_t offset) noexcept {
  return static_cast<std::uint16_t>(vram[offset] | (vram[offset + 1] << 8));
}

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
        if (alpha_blend(ca, cb, ev, 16 - ev / 2) != blend || brighten(ca, ev) != light || darken(ca, ev) != dark)
          return false;
      }
    }
  }
  return alpha_blend(0x7FFF, 0x7FFF, 16, 16) == 0x7FFF && brighten(0x7FFF, 16) == 0x7FFF && darken(0x7FFF, 16) == 0;
}
static_assert(effects_match_per_component());

// What the composition of one line reads: the drawn layers front to back, the object line, the
// window enable mask and the colour effect settings.
struct ComposeInputs {
  std::size_t layer_count;
  std::array<const BackgroundLine*, 4> lines;  // by position in `layers`
  const std::array<DrawnLayer, 4>& layers;
  const ObjectLine* objects;
  const std::array<std::uint8_t, screen_width>* enable;
  std::uint16_t backdrop;
  std::uint16_t bldcnt;
  unsigned effect;
  unsigned eva;
  unsigned evb;
  unsigned evy;
};

// Each column by priority with the colour effects, written as RGBA.
template <bool Windows>
void compose_line(const ComposeInputs& in, std::uint32_t* row) noexcept {
  for (unsigned x = 0; x < screen_width; ++x) {
    const std::uint8_t e = Windows ? (*in.enable)[x] : 0x3F;
    Candidate top{in.backdrop, backdrop_priority, layer_backdrop, false};
    Candidate second{in.backdrop, backdrop_priority, layer_backdrop, false};
    bool have_top = false;
    bool have_second = false;
    for (std::size_t i = 0; i < in.layer_count; ++i) {
      const DrawnLayer& l = in.layers[i];
      if ((e & (1u << l.layer)) == 0) continue;
      const LayerPixel& p = (*in.lines[i])[x];
      if (!p.opaque) continue;
      const Candidate c{p.colour, l.priority, l.layer, false};
      if (!have_top) {
        top = c;
        have_top = true;
      } else {
        second = c;
        break;
      }
    }
    // A background alone has the backdrop behind it; the backdrop alone has nothing behind it.
    have_second = have_top;
    const ObjectPixel& obj = (*in.objects)[x];
    if (obj.mode != ObjectMode::none && (e & enable_objects_bit) != 0) {
      const Candidate c{obj.colour, obj.priority, layer_objects, obj.mode == ObjectMode::semi_transparent};
      if (obj.priority <= top.priority) {
        second = top;
        top = c;
        have_second = true;
      } else if (obj.priority <= second.priority) {
        second = c;
      }
    }

    const bool second_target = have_second && (in.bldcnt & (0x100u << second.id)) != 0;
    std::uint16_t colour = top.colour;
    if (top.semi_transparent && second_target) {
      colour = alpha_blend(top.colour, second.colour, in.eva, in.evb);
    } else if ((e & enable_effects_bit) != 0 && (in.bldcnt & (1u << top.id)) != 0) {
      switch (in.effect) {
        case 1:
          if (second_target) colour = alpha_blend(top.colour, second.colour, in.eva, in.evb);
          break;
        case 2: colour = brighten(top.colour, in.evy); break;
        case 3: colour = darken(top.colour, in.evy); break;
        default: break;
      }
    }
    row[x] = rgba_pixel(colour);
  }
}

}  // namespace

std::optional<BitmapLayout> bitmap_layout(std::uint16_t dispctl_value) noexcept {
  const std::uint32_t page = (dispctl_value & dispctl::frame_select) != 0 ? 0xA000 : 0;
  switch (dispctl_value & dispctl::mode) {
    case 3: return BitmapLayout{.width = 240, .height = 160, .bytes_per_pixel = 2, .base = 0};
    case 4: return BitmapLayout{.width = 240, .height = 160, .bytes_per_pixel = 1, .base = page};
    case 5: return BitmapLayout{.width = 160, .height = 128, .bytes_per_pixel = 2, .base = page};
    default: return std::nullopt;
  }
}

void render_text_background(const VideoMemory& memory, std::uint16_t cnt, std::uint16_t hofs, std::uint16_t vofs,
                            std::uint16_t mosaic, unsigned line, BackgroundLine& out) noexcept {
  const MosaicSizes sizes = (cnt & bgcnt::mosaic) != 0 ? mosaic_sizes(mosaic) : MosaicSizes{1, 1, 1, 1};
  const unsigned ty = mosaic_start(line, sizes.bg_v) + (vofs & 0x1FF);
  const unsigned size = bgcnt::screen_size(cnt);
  const unsigned map_width = (size & 1) != 0 ? 512 : 256;
  const unsigned height_mask = (size & 2) != 0 ? 0x1FF : 0xFF;
  const std::uint32_t map_base = bgcnt::tilemap_base(cnt) * 0x800u;
  const std::uint32_t tile_base = bgcnt::tileset_base(cnt) * 0x4000u;
  const bool colours_256 = (cnt & bgcnt::color_depth) != 0;
  const std::uint32_t tile_bytes = colours_256 ? tile_bytes_8bpp : tile_bytes_4bpp;
  const std::uint32_t row_block = ((ty & height_mask) / 256) * (map_width / 256);
  const std::uint32_t row_offset = ((ty / 8) % 32) * 64;
  const unsigned fy_plain = ty % 8;

  if (sizes.bg_h == 1) {
    // Without horizontal mosaic the line walks the map tile by tile: one entry and one tile row
    // per 8 columns.
    unsigned x = 0;
    unsigned tx = hofs & 0x1FFu;
    while (x < screen_width) {
      const unsigned fx0 = tx % 8;
      const unsigned run = std::min(8 - fx0, screen_width - x);
      const std::uint32_t block = row_block + (tx & (map_width - 256)) / 256;
      const std::uint16_t e = read16(memory.vram, map_base + block * 0x800 + row_offset + ((tx / 8) % 32) * 2);
      const std::uint32_t t = tile_base + (e & 0x3FFu) * tile_bytes;
      // A 256-colour tile near the end of VRAM would reach past it; it shows nothing.
      if (tile_in_vram(t, tile_bytes)) {
        const unsigned fy = (e & 0x0800) != 0 ? 7 - fy_plain : fy_plain;
        const unsigned flip = (e & 0x0400) != 0 ? 7 : 0;
        // The tile row is read once, as one little-endian word (byte fx of a 256-colour row,
        // nibble fx of a 16-colour row); a row of transparent pixels draws nothing.
        if (colours_256) {
          const std::uint64_t pixels = row_bits<8>(memory.vram.data() + t + fy * 8);
          if (pixels != 0) {
            for (unsigned k = 0; k < run; ++k) {
              const auto index = static_cast<unsigned>((pixels >> (((fx0 + k) ^ flip) * 8)) & 0xFFu);
              if (index != 0) out[x + k] = LayerPixel{true, palette_colour(memory.palette, index)};
            }
          }
        } else {
          const std::uint64_t pixels = row_bits<4>(memory.vram.data() + t + fy * 4);
          if (pixels != 0) {
            const unsigned bank = (e >> 12) * 16u;
            for (unsigned k = 0; k < run; ++k) {
              const auto index = static_cast<unsigned>((pixels >> (((fx0 + k) ^ flip) * 4)) & 0x0Fu);
              if (index != 0) out[x + k] = LayerPixel{true, palette_colour(memory.palette, bank + index)};
            }
          }
        }
      }
      x += run;
      tx += run;
    }
    return;
  }

  // With mosaic the map entry still changes only every 8 source columns, so it is fetched once
  // per tile.
  unsigned cached_column = ~0u;
  std::uint16_t entry = 0;
  std::uint32_t tile = 0;
  bool tile_ok = false;
  for (unsigned x = 0; x < screen_width; ++x) {
    const unsigned tx = mosaic_start(x, sizes.bg_h) + (hofs & 0x1FF);
    const unsigned column = tx / 8;
    if (column != cached_column) {
      cached_column = column;
      const std::uint32_t block = row_block + (tx & (map_width - 256)) / 256;
      entry = read16(memory.vram, map_base + block * 0x800 + row_offset + (column % 32) * 2);
      tile = tile_base + (entry & 0x3FFu) * tile_bytes;
      // A 256-colour tile near the end of VRAM would reach past it; it shows nothing.
      tile_ok = tile_in_vram(tile, tile_bytes);
    }
    if (!tile_ok) continue;
    const unsigned fx = (entry & 0x0400) != 0 ? 7 - tx % 8 : tx % 8;
    const unsigned fy = (entry & 0x0800) != 0 ? 7 - fy_plain : fy_plain;
    if (colours_256) {
      const unsigned index = tile_index_8bpp(memory.vram, tile, fx, fy);
      if (index != 0) out[x] = LayerPixel{true, palette_colour(memory.palette, index)};
    } else {
      const unsigned index = tile_index_4bpp(memory.vram, tile, fx, fy);
      if (index != 0) out[x] = LayerPixel{true, palette_colour(memory.palette, (entry >> 12) * 16 + index)};
    }
  }
}

void render_affine_background(const VideoMemory& memory, std::uint16_t cnt, std::int32_t ref_x, std::int32_t ref_y,
                              std::int16_t pa, std::int16_t pc, BackgroundLine& out) noexcept {
  const auto size = static_cast<std::int32_t>(affine_background_size(bgcnt::screen_size(cnt)));
  const std::uint32_t tiles_per_row = static_cast<std::uint32_t>(size) / 8;
  const std::uint32_t map_base = bgcnt::tilemap_base(cnt) * 0x800u;
  const std::uint32_t tile_base = bgcnt::tileset_base(cnt) * 0x4000u;
  const bool wrap = (cnt & bgcnt::wraparound) != 0;
  auto cx = static_cast<std::uint32_t>(ref_x);
  auto cy = static_cast<std::uint32_t>(ref_y);
  for (unsigned x = 0; x < screen_width; ++x) {
    std::int32_t ix = static_cast<std::int32_t>(cx) >> 8;
    std::int32_t iy = static_cast<std::int32_t>(cy) >> 8;
    cx += static_cast<std::uint32_t>(std::int32_t{pa});
    cy += static_cast<std::uint32_t>(std::int32_t{pc});
    if (wrap) {
      ix &= size - 1;
      iy &= size - 1;
    } else if (ix < 0 || iy < 0 || ix >= size || iy >= size) {
      continue;
    }
    const auto ux = static_cast<std::uint32_t>(ix);
    const auto uy = static_cast<std::uint32_t>(iy);
    const std::uint8_t tile = memory.vram[map_base + (uy / 8) * tiles_per_row + ux / 8];
    const unsigned index = tile_index_8bpp(memory.vram, tile_base + tile * tile_bytes_8bpp, ux % 8, uy % 8);
    if (index != 0) out[x] = LayerPixel{true, palette_colour(memory.palette, index)};
  }
}

void GbaPpu::apply_mosaic(const BitmapLayout& layout, unsigned mosaic_h, unsigned mosaic_v,
                          const VideoMemory& memory, unsigned line, BackgroundLine& out) noexcept {
  if (line >= layout.height || layout.width == 0) return;
  mosaic_h = std::max(mosaic_h, 1u);
  mosaic_v = std::max(mosaic_v, 1u);
  const std::uint64_t bpp = layout.bytes_per_pixel == 1 ? 1 : 2;
  const std::uint64_t row = mosaic_start(line, mosaic_v);
  const std::uint64_t start = layout.base + row * layout.width * bpp;
  const unsigned columns = std::min<std::uint32_t>(layout.width, screen_width);
  for (unsigned x = 0; x < columns; ++x) {
    const std::uint64_t at = start + (mosaic_h == 1 ? x : mosaic_start(x, mosaic_h)) * bpp;
    // Layouts other than the three of the hardware modes could reach past VRAM; such pixels stay
    // unwritten.
    if (at + bpp > vram_size) break;
    if (bpp == 1) {
      const unsigned index = memory.vram[at];
      if (index != 0) out[x] = LayerPixel{true, palette_colour(memory.palette, index)};
    } else {
      out[x] = LayerPixel{true, read16(memory.vram, static_cast<std::uint32_t>(at))};
    }
  }
}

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
  for (unsigned x = 0; x < screen_width; ++x) {
    if (win0 && inside_window_span(winh[0], x)) {
      out[x] = in0;
    } else if (win1 && inside_window_span(winh[1], x)) {
      out[x] = in1;
    } else if (obj_win && obj_window_mask[x] == 1) {
      out[x] = in_obj;
    } else {
      out[x] = outside;
    }
  }
}

void GbaPpu::draw_line(unsigned line) {
  if (line >= screen_height) return;
  const VideoMemory mem = memory();
  const unsigned mode = dispctl & dispctl::mode;
  const MosaicSizes sizes = mosaic_sizes(mosaic);

  std::array<BackgroundLine, 4> backgrounds;
  std::array<DrawnLayer, 4> layers{};
  std::size_t layer_count = 0;
  for (unsigned k = 0; k < 4; ++k) {
    if ((dispctl & (dispctl::bg0_enabled << k)) == 0) continue;
    const BackgroundKind kind = background_kind(mode, k);
    if (kind == BackgroundKind::unavailable) continue;
    BackgroundLine& out = backgrounds[k];
    out.fill(transparent_pixel);
    const std::uint16_t cnt = bgcnt[k];
    switch (kind) {
      case BackgroundKind::text:
        render_text_background(mem, cnt, hofs[k], vofs[k], mosaic, line, out);
        break;
      case BackgroundKind::affine: {
        const auto& params = k == 2 ? bg2_params : bg3_params;
        const std::size_t ref = k == 2 ? 0 : 2;
        render_affine_background(mem, cnt, bg_ref_current[ref], bg_ref_current[ref + 1], params[0], params[2], out);
        break;
      }
      case BackgroundKind::bitmap: {
        const bool mosaic_on = (cnt & bgcnt::mosaic) != 0;
        apply_mosaic(*bitmap_layout(dispctl), mosaic_on ? sizes.bg_h : 1, mosaic_on ? sizes.bg_v : 1, mem, line, out);
        break;
      }
      case BackgroundKind::unavailable: break;
    }
    layers[layer_count++] = DrawnLayer{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(cnt & bgcnt::priority)};
  }
  // Equal priorities keep layer order: the lower layer number is in front.
  // An insertion sort: stable, and at most four entries, without the buffer std::stable_sort takes.
  for (std::size_t i = 1; i < layer_count; ++i) {
    const DrawnLayer entry = layers[i];
    std::size_t j = i;
    for (; j > 0 && layers[j - 1].priority > entry.priority; --j) layers[j] = layers[j - 1];
    layers[j] = entry;
  }

  ObjectLine objects;
  objects.fill(no_object);
  WindowMask obj_window{};
  render_objects(dispctl, sizes.obj_h, sizes.obj_v, mem, line, objects, obj_window);
  record_window_trace(line, obj_window);

  std::array<std::uint8_t, screen_width> enable;
  window_enable_mask(dispctl, winh, winv, winin, winout, obj_window, line, enable);

  const std::uint16_t backdrop = palette_colour(mem.palette, 0);
  const unsigned effect = (bldcnt >> 6) & 3;
  const unsigned eva = std::min(bldalpha & 0x1Fu, 16u);
  const unsigned evb = std::min((bldalpha >> 8) & 0x1Fu, 16u);
  const unsigned evy = std::min(bldy & 0x1Fu, 16u);
  std::uint32_t* row = frame.data() + static_cast<std::size_t>(line) * screen_width;

  const ComposeInputs in{
      .layer_count = layer_count,
      .lines = {&backgrounds[layers[0].layer], &backgrounds[layers[1].layer], &backgrounds[layers[2].layer],
                &backgrounds[layers[3].layer]},
      .layers = layers,
      .objects = &objects,
      .enable = &enable,
      .backdrop = backdrop,
      .bldcnt = bldcnt,
      .effect = effect,
      .eva = eva,
      .evb = evb,
      .evy = evy,
  };
  // Without a window every column enables every layer and the effects, so the tests fold away.
  if ((dispctl & dispctl::any_window) == 0)
    compose_line<false>(in, row);
  else
    compose_line<true>(in, row);
}

}  // namespace zelvo::gba::ppu
