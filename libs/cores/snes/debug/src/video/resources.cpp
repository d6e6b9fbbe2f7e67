// The list of SNES video resources and their change keys. The keys hash the PPU's write
// counters and the row log's snapshot counter rather than the memories, so a viewer can ask for
// them on every refresh; only OAM and the SuperFX's Game Pak RAM are hashed byte by byte.

#include <fmt/format.h>

#include "layers.hpp"
#include "panels/panels.hpp"
#include "zelvo/common/siphash.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/snes/debug/long_address.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::debug {

namespace {

using digest::SipHasher13;

bool has_superfx(const SnesMachine& m) noexcept {
    return m.bus.cartridge.coprocessor.kind == cartridge::Coprocessor::superfx;
}

// P: what the palette view shows.
std::uint64_t palette_hash(const ppu::SnesPpu& ppu) noexcept {
    SipHasher13 h;
    h.write_u64(ppu.cgram_write_count);
    h.write_u64(ppu.cgram_address);
    return h.finish();
}

// V: what the tile, map and object images depend on.
std::uint64_t video_state_hash(const ppu::SnesPpu& ppu) noexcept {
    SipHasher13 h;
    h.write_u64(ppu.vram_write_count);
    h.write_u64(ppu.cgram_write_count);
    h.write_u8(ppu.bg_mode);
    h.write_u16(video::logged_modes(ppu));
    h.write_u8(ppu.extbg);
    h.write_u8(ppu.direct_color);
    h.write_u8(ppu.bg3_priority);
    for (const auto& bg : ppu.bg) {
        h.write_u32(bg.char_base);
        h.write_u32(bg.map_base);
        h.write_u8(bg.map_wide);
        h.write_u8(bg.map_tall);
        h.write_u8(bg.large_tiles);
    }
    h.write_u32(ppu.obj_name_base);
    h.write_u32(ppu.obj_name_gap);
    h.write_u8(ppu.obj_size);
    return h.finish();
}

// W: the window registers and which frame's row log the overlays come from.
std::uint64_t window_hash(const ppu::SnesPpu& ppu) noexcept {
    SipHasher13 h;
    for (const std::uint8_t byte :
         {ppu.window_select[0], ppu.window_select[1], ppu.window_select[2], ppu.window_positions[0],
          ppu.window_positions[1], ppu.window_positions[2], ppu.window_positions[3], ppu.wbglog, ppu.wobjlog,
          ppu.main_window_mask, ppu.sub_window_mask}) {
        h.write_u8(byte);
    }
    h.write_u64(ppu.snapshot_count);
    return h.finish();
}

// M(n): the overlays and the viewport of map n.
std::uint64_t map_overlay_hash(const ppu::SnesPpu& ppu, unsigned layer) noexcept {
    SipHasher13 h;
    h.write_u64(window_hash(ppu));
    if (ppu::layer_depth(ppu.bg_mode, layer) != 0) {
        h.write_u32(ppu.bg[layer].hofs & 0x3FF);
        h.write_u32(ppu.bg[layer].vofs & 0x3FF);
    }
    return h.finish();
}

}  // namespace

std::string LongAddress::text() const { return fmt::format("{:02X}:{:04X}", bank, offset); }

const VideoInspector* SnesDebugCore::video() const {
    if (!video_) video_ = std::make_unique<SnesVideoInspector>(core_->machine());
    return video_.get();
}

std::vector<VideoResource> SnesVideoInspector::resources() const {
    auto entry = [](std::string id, std::string_view label, ResourceKind kind) {
        return VideoResource{std::nullopt, SharedString(std::move(id)), SharedString(label), kind, true};
    };
    std::vector<VideoResource> out;
    out.reserve(11);
    out.push_back(entry(std::string(video::palette_id), "CGRAM", ResourceKind::Palette));
    out.push_back(entry(std::string(video::objects_id), "Objects", ResourceKind::Objects));
    for (unsigned n = 0; n < 4; ++n) {
        const std::string label = panels::layer_label(machine_, n);
        out.push_back(entry(fmt::format("{}{}", video::tiles_prefix, n), label, ResourceKind::Tiles));
        out.push_back(entry(fmt::format("{}{}", video::map_prefix, n), label, ResourceKind::Map));
    }
    if (has_superfx(machine_))
        out.push_back(entry(std::string(video::gsu_bitmap_id), "GSU Bitmap", ResourceKind::Bitmap));
    return out;
}

std::optional<ResourceKey> SnesVideoInspector::resource_hash(const SharedString& id) const {
    const ppu::SnesPpu& ppu = *machine_.ppu;
    auto same = [](std::uint64_t primary, std::uint64_t overlay = 0) { return ResourceKey{primary, primary, overlay}; };
    if (id == video::palette_id) return same(palette_hash(ppu));
    if (id == video::objects_id) {
        SipHasher13 h;
        h.write_u64(video_state_hash(ppu));
        h.write(ppu.oam);
        return same(h.finish());
    }
    if (id == video::gsu_bitmap_id) {
        if (!has_superfx(machine_)) return std::nullopt;
        const auto& fx = machine_.superfx;
        const auto& latched = fx.stop_snapshot;
        SipHasher13 h;
        h.write(machine_.bus.cartridge.sram);
        h.write_u8(latched.taken ? latched.scbr : fx.scbr);
        h.write_u8(latched.taken ? latched.scmr : fx.scmr);
        h.write_u8(latched.taken ? latched.por : fx.por);
        h.write_u64(palette_hash(ppu));
        return same(h.finish());
    }
    if (video::parse_layer_id(id, video::tiles_prefix)) return same(video_state_hash(ppu));
    if (const auto layer = video::parse_layer_id(id, video::map_prefix)) {
        return same(video_state_hash(ppu), map_overlay_hash(ppu, *layer));
    }
    return std::nullopt;
}

}  // namespace zelvo::snes::debug
