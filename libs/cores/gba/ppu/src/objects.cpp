// The object renderer: one line of the 128 OAM entries, regular and affine, with mosaic, 1D/2D tile
// mapping and the OBJ window. Object timing limits (cycles per line) are not modelled: every
// object on a line is drawn.

#include <algorithm>

#include "zelvo/gba/ppu/affine.hpp"
#include "zelvo/gba/ppu/objects.hpp"
#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/ppu/tile.hpp"

namespace zelvo::gba::ppu {

namespace {

// Colour index of object pixel (tx, ty); 0 is transparent, as is a tile reaching past VRAM.
struct ObjectFetch {
  std::span<const std::uint8_t, vram_size> vram;
  std::uint32_t first_tile;  // VRAM offset of the object's tile number
  std::uint32_t row_stride;  // tiles per tile row
  bool colours_256;

  unsigned index(unsigned tx, unsigned ty) const noexcept {
    const std::uint32_t tile_bytes = colours_256 ? tile_bytes_8bpp : tile_bytes_4bpp;
    const std::uint32_t tile = first_tile + ((tx / 8) + (ty / 8) * row_stride) * tile_bytes;
    if (!tile_in_vram(tile, tile_bytes)) return 0;
    return colours_256 ? tile_index_8bpp(vram, tile, tx % 8, ty % 8) : tile_index_4bpp(vram, tile, tx % 8, ty % 8);
  }
};

}  // namespace

void GbaPpu::render_objects(std::uint16_t dispctl_value, unsigned mosaic_h, unsigned mosaic_v,
                            const VideoMemory& memory, unsigned line, ObjectLine& object_line,
                            WindowMask& window_mask) noexcept {
  if ((dispctl_value & dispctl::enable_obj) == 0) return;
  const bool one_d = (dispctl_value & dispctl::sprite_mapping) != 0;
  const bool obj_window = (dispctl_value & dispctl::enable_obj_window) != 0;
  mosaic_h = std::max(mosaic_h, 1u);
  mosaic_v = std::max(mosaic_v, 1u);

  for (unsigned n = 0; n < object_count; ++n) {
    const ObjectAttributes obj = object_attributes(memory.oam, n);
    if (obj.disabled()) continue;
    const ObjectKind kind = obj.kind();
    if (kind == ObjectKind::hidden) continue;
    if (kind == ObjectKind::window && !obj_window) continue;
    const auto size = object_size(obj.shape(), obj.size());
    if (!size) continue;
    const int w = static_cast<int>(size->width);
    const int h = static_cast<int>(size->height);
    const bool dbl = obj.double_size();
    const int bw = dbl ? w * 2 : w;
    const int bh = dbl ? h * 2 : h;

    int row = static_cast<int>((line - obj.y()) & 0xFF);
    if (row >= bh) continue;
    if (obj.mosaic()) row = std::max(0, row - static_cast<int>(line % mosaic_v));

    const ObjectFetch fetch{
        .vram = memory.vram,
        .first_tile = object_tile_base + obj.tile() * tile_bytes_4bpp,
        .row_stride = one_d ? size->width / 8 : (obj.colours_256() ? 16u : 32u),
        .colours_256 = obj.colours_256(),
    };
    const unsigned palette_base = obj.colours_256() ? 256u : 256u + obj.palette_bank() * 16;
    const bool window = kind == ObjectKind::window;
    const bool affine = obj.affine();
    const AffineMatrix matrix = affine ? affine_group(memory.oam, obj.affine_group()) : AffineMatrix{0, 0, 0, 0};
    const auto priority = static_cast<std::uint8_t>(obj.priority());
    const ObjectMode mode = kind == ObjectKind::semi_transparent ? ObjectMode::semi_transparent : ObjectMode::normal;
    const unsigned x = obj.x();

    for (int i = 0; i < bw; ++i) {
      const unsigned sx = (x + static_cast<unsigned>(i)) & 0x1FF;
      if (sx >= screen_width) continue;
      ObjectPixel& out = object_line[sx];
      // An earlier entry keeps the column against a later one of equal priority, and a marked
      // window column stays marked, so such columns need no fetch at all.
      if (window ? window_mask[sx] == 1 : out.mode != ObjectMode::none && priority >= out.priority) continue;
      const int c = obj.mosaic() ? std::max(0, i - static_cast<int>(sx % mosaic_h)) : i;
      int tx;
      int ty;
      if (affine) {
        const Texel t = affine_object_texel(matrix, w, h, bw, bh, c, row);
        if (t.x < 0 || t.y < 0 || t.x >= w || t.y >= h) continue;
        tx = t.x;
        ty = t.y;
      } else {
        tx = obj.hflip() ? w - 1 - c : c;
        ty = obj.vflip() ? h - 1 - row : row;
      }
      const unsigned index = fetch.index(static_cast<unsigned>(tx), static_cast<unsigned>(ty));
      if (index == 0) continue;
      if (window) {
        window_mask[sx] = 1;
      } else {
        out = ObjectPixel{palette_colour(memory.palette, palette_base + index), priority, mode};
      }
    }
  }
}

}  // namespace zelvo::gba::ppu
