// Frames per second of the SNES line renderer on busy scenes: every background of mode 1 and of
// mode 0 scrolled over random characters, 128 objects of mixed sizes, and colour math against a
// sub screen. One iteration renders the 224 rows of a frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "snes_scenes.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace {

using zelvo::snes::ppu::AccessContext;
using zelvo::snes::ppu::SnesPpu;

// Main screen: BG1, BG2, BG3 and objects.
std::unique_ptr<SnesPpu> busy_scene(std::uint8_t bgmode) {
    auto ppu = std::make_unique<SnesPpu>();
    zelvo::bench::fill_busy_scene(*ppu, AccessContext{}, bgmode, 0x17);
    return ppu;
}

void render_frames(benchmark::State& state, std::uint8_t bgmode) {
    const auto ppu = busy_scene(bgmode);
    for (auto _ : state) {
        for (unsigned row = 0; row < zelvo::snes::ppu::frame_height; ++row) ppu->render_line(row);
        benchmark::DoNotOptimize(ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderFrameMode1Busy(benchmark::State& state) { render_frames(state, 0x01); }
void BM_RenderFrameMode0Busy(benchmark::State& state) { render_frames(state, 0x00); }
// A quieter frame for comparison: two backgrounds, 16 objects, no colour math.
void BM_RenderFrameMode1Plain(benchmark::State& state) {
    const auto ppu = busy_scene(0x01);
    const AccessContext context{};
    ppu->write(0x2102, 32, context);
    ppu->write(0x2103, 0, context);
    for (unsigned n = 16; n < 128; ++n) {
        for (std::uint8_t value : {std::uint8_t{0}, std::uint8_t{0xE0}, std::uint8_t{0}, std::uint8_t{0}})
            ppu->write(0x2104, value, context);
    }
    ppu->write(0x212C, 0x13, context);
    ppu->write(0x212D, 0x00, context);
    ppu->write(0x2131, 0x00, context);
    for (auto _ : state) {
        for (unsigned row = 0; row < zelvo::snes::ppu::frame_height; ++row) ppu->render_line(row);
        benchmark::DoNotOptimize(ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderFrameMode7(benchmark::State& state) {
    const auto ppu = busy_scene(0x07);
    const AccessContext context{};
    ppu->write(0x211B, 0xC0, context);
    ppu->write(0x211B, 0x00, context);
    ppu->write(0x211C, 0x40, context);
    ppu->write(0x211C, 0x00, context);
    ppu->write(0x211E, 0xC0, context);
    ppu->write(0x211E, 0x00, context);
    ppu->write(0x212C, 0x11, context);
    for (auto _ : state) {
        for (unsigned row = 0; row < zelvo::snes::ppu::frame_height; ++row) ppu->render_line(row);
        benchmark::DoNotOptimize(ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RenderFrameMode1Busy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameMode0Busy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameMode1Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameMode7)->Unit(benchmark::kMicrosecond);
