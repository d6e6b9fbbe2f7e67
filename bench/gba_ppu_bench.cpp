// Frames per second of the GBA picture unit over busy scenes: four scrolled text layers with 128
// objects, windows and blending; an affine mode with two rotated layers; a bitmap mode; and the
// video scene of the whole-core busy benchmark on its own.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace {

using namespace zelvo::gba::ppu;

// Stores the low byte first, as the console's memory is little-endian. The offset is not checked:
// offset + 1 must lie inside the vector.
void put16(std::vector<std::uint8_t>& memory, std::size_t offset, std::uint16_t value) {
    memory[offset] = static_cast<std::uint8_t>(value);
    memory[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Deterministic filler so every tile, map entry and colour differs.
struct Noise {
    // The seed must not be zero, because shifts and exclusive-ors of zero stay zero forever. Each
    // new Noise repeats the same sequence, so runs stay comparable.
    std::uint32_t state = 0x12345678;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Fills video memory, palette and objects, then sets window, blend and mosaic registers. It leaves
// dispctl and the background registers to the caller, which must change any shared setting after
// this call.
void fill_common(GbaPpu& ppu) {
    Noise noise;
    for (auto& b : ppu.vram) b = static_cast<std::uint8_t>(noise.next());
    for (std::size_t i = 0; i < 512; ++i) put16(ppu.palette, i * 2, static_cast<std::uint16_t>(noise.next() & 0x7FFF));
    // 128 objects of 32x32, a quarter of them affine with a double-size box, spread over the screen.
    for (unsigned n = 0; n < 128; ++n) {
        const bool affine = n % 4 == 0;
        // Bits 8 and 9 turn on affine drawing and the double-size box, 0x0400 makes an object
        // semi-transparent and 0x2000 gives it 256 colours. For n = 4, y is 148 and the result is
        // 0x0394.
        const std::uint16_t attr0 = static_cast<std::uint16_t>(((n * 37) % 160) | (affine ? 0x0300 : 0) |
                                                               (n % 8 == 1 ? 0x0400 : 0) | (n % 3 == 0 ? 0x2000 : 0));
        // Size 2 with the square shape left in attr0 gives 32x32. Bits 9 to 13 pick the affine
        // group, so they are filled only for affine objects; n = 4 gives 0x88D4.
        const std::uint16_t attr1 =
            static_cast<std::uint16_t>(((n * 53) % 240) | (2u << 14) | (affine ? (n % 32) << 9 : 0));
        const std::uint16_t attr2 = static_cast<std::uint16_t>((n * 16) % 1024 | ((n % 4) << 10) | ((n % 16) << 12));
        put16(ppu.oam, n * 8, attr0);
        put16(ppu.oam, n * 8 + 2, attr1);
        put16(ppu.oam, n * 8 + 4, attr2);
    }
    for (unsigned g = 0; g < 32; ++g) {
        // Each group's four parameters sit in the unused fourth halfword of four successive
        // objects, so these writes leave the attributes above intact. They are 8.8 fixed point:
        // 0x00E0 is 0.875 and 0x0040 is 0.25.
        put16(ppu.oam, g * 32 + 6, static_cast<std::uint16_t>(0x00E0 + g));
        put16(ppu.oam, g * 32 + 14, static_cast<std::uint16_t>(0x0040));
        put16(ppu.oam, g * 32 + 22, static_cast<std::uint16_t>(-0x0040));
        put16(ppu.oam, g * 32 + 30, static_cast<std::uint16_t>(0x00E0 + g));
    }
    // The start is in the high byte and the end in the low byte. The second window starts at 180
    // and ends at 60, so it wraps round the screen's edge.
    ppu.winh = {(30 << 8) | 200, (180 << 8) | 60};
    ppu.winv = {(20 << 8) | 140, (0 << 8) | 80};
    ppu.winin = 0x3F3F;
    // Outside both windows BG3 is off (0x37 lacks bit 3); the high byte, for the object window,
    // drops BG2 instead.
    ppu.winout = 0x3B37;
    ppu.bldcnt = 0x3F41;
    // Weights of 6/16 for the first target and 10/16 for the second add up to one.
    ppu.bldalpha = 0x0A06;
    ppu.mosaic = 0x1111;
}

// Drives the picture unit by hand, without a processor or event clock. The locals behind targets
// must outlive the loop, as it holds pointers to them; the zero DMA controls leave every channel
// disabled.
void run_frames(benchmark::State& state, GbaPpu& ppu) {
    std::uint16_t if_ = 0;
    const std::array<std::uint16_t, 4> cnt_h{};
    std::array<bool, 4> active{};
    const VideoEventTargets targets{
        .if_ = &if_,
        .dma_cnt_h = std::span<const std::uint16_t, 4>(cnt_h),
        .dma_active = {&active[0], &active[1], &active[2], &active[3]},
    };
    for (auto _ : state) {
        for (unsigned line = 0; line < lines_per_frame; ++line) {
            ppu.handle_event(targets, VideoEventKind::Hblank);
            ppu.handle_event(targets, VideoEventKind::Scanline);
            if (ppu.vcount == 160) ppu.handle_event(targets, VideoEventKind::Vblank);
            if (ppu.vcount == 227) ppu.handle_event(targets, VideoEventKind::VblankEnd);
        }
        // Scrolls BG0 by a pixel so that successive frames differ; the cast lets the counter wrap.
        ppu.hofs[0] = static_cast<std::uint16_t>(ppu.hofs[0] + 1);
        benchmark::DoNotOptimize(ppu.frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TextLayersObjectsWindowsBlend(benchmark::State& state) {
    GbaPpu ppu;
    fill_common(ppu);
    for (unsigned k = 0; k < 4; ++k) {
        // Combines priority, tile block, 256-colour flag, map block and size. For k = 2 this is
        // 0x9C82: priority 2, 256 colours, map block 28, size 2.
        ppu.bgcnt[k] =
            static_cast<std::uint16_t>(k | ((k & 1) << 2) | ((k == 2) ? 0x80 : 0) | ((24 + k * 2) << 8) | (k << 14));
        ppu.hofs[k] = static_cast<std::uint16_t>(k * 37);
        ppu.vofs[k] = static_cast<std::uint16_t>(k * 11);
    }
    // Must follow the loop, which assigns the whole register.
    ppu.bgcnt[3] |= 0x40;  // one layer with mosaic
    ppu.dispctl = 0 | 0x0F00 | dispctl::enable_obj | dispctl::any_window | dispctl::sprite_mapping;
    run_frames(state, ppu);
}
BENCHMARK(BM_TextLayersObjectsWindowsBlend);

void BM_AffineLayersAndObjects(benchmark::State& state) {
    GbaPpu ppu;
    fill_common(ppu);
    // Map block 16, size 2 (512x512) and 0x2000 for wraparound, so BG2 covers the whole screen
    // however it is rotated. BG3 below lacks that bit and is transparent outside its 256x256 area.
    ppu.bgcnt[2] = static_cast<std::uint16_t>(0 | (16 << 8) | (2 << 14) | 0x2000);
    ppu.bgcnt[3] = static_cast<std::uint16_t>(1 | (1 << 2) | (24 << 8) | (1 << 14));
    ppu.bg2_params = {0x00F0, 0x0050, -0x0050, 0x00F0};
    ppu.bg3_params = {0x0120, -0x0030, 0x0030, 0x0120};
    ppu.dispctl = 2 | dispctl::bg2_enabled | dispctl::bg3_enabled | dispctl::enable_obj;
    run_frames(state, ppu);
}
BENCHMARK(BM_AffineLayersAndObjects);

void BM_Mode3Bitmap(benchmark::State& state) {
    GbaPpu ppu;
    fill_common(ppu);
    ppu.dispctl = 3 | dispctl::bg2_enabled;
    // Undoes the blending set by fill_common. Mode 3 takes its colours straight from the noise in
    // video memory.
    ppu.bldcnt = 0;
    run_frames(state, ppu);
}
BENCHMARK(BM_Mode3Bitmap);

// The scene gba_core_bench's busy program sets up, written the same way: mode 0, four 16-colour
// text layers, 128 objects of 16x16 and BG0 alpha-blended over the rest. The picture unit's share
// of BM_BusyFrame without the processor.
void BM_BusyCoreScene(benchmark::State& state) {
    GbaPpu ppu;
    ppu.dispctl = 0x1F40;
    for (unsigned bg = 0; bg < 4; ++bg) {
        ppu.bgcnt[bg] = static_cast<std::uint16_t>(bg | ((24 + bg) << 8));
        ppu.hofs[bg] = static_cast<std::uint16_t>(bg * 13);
    }
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat quickly, so they are dropped. All the
        // fills below share the seed, so reordering them changes the scene.
        return seed >> 8;
    };
    auto put32 = [&](std::size_t offset, std::uint32_t value) {
        put16(ppu.vram, offset, static_cast<std::uint16_t>(value));
        put16(ppu.vram, offset + 2, static_cast<std::uint16_t>(value >> 16));
    };
    for (std::uint32_t a = 0; a < 0x8000; a += 4) put32(a, next());
    // Map blocks 24 to 27 start at 24 * 0x800 = 0xC000. The mask keeps only the tile number, so no
    // entry flips a tile or picks another palette.
    for (std::uint32_t a = 0xC000; a < 0xE000; a += 2) put16(ppu.vram, a, static_cast<std::uint16_t>(next() & 0x3FF));
    for (std::uint32_t a = 0x10000; a < 0x14000; a += 4) put32(a, next());
    for (std::uint32_t a = 0; a < 0x400; a += 2) put16(ppu.palette, a, static_cast<std::uint16_t>(next() & 0x7FFF));
    for (std::uint32_t n = 0; n < 128; ++n) {
        put16(ppu.oam, 8 * n, static_cast<std::uint16_t>((n * 11) % 160));
        put16(ppu.oam, 8 * n + 2, static_cast<std::uint16_t>(((n * 29) % 240) | 0x4000));
        // A 16x16 object takes four 16-colour tiles, so 128 objects use exactly the 512 tiles
        // filled from 0x10000.
        put16(ppu.oam, 8 * n + 4, static_cast<std::uint16_t>(((n * 4) % 512) | ((n % 4) << 10)));
    }
    ppu.bldcnt = 0x3E41;
    ppu.bldalpha = 0x0808;
    run_frames(state, ppu);
}
BENCHMARK(BM_BusyCoreScene);

}  // namespace
