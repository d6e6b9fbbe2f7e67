// Frames per second of the SNES line renderer on busy scenes: every background of mode 1 and of
// mode 0 scrolled over random characters, 128 objects of mixed sizes, and colour math against a
// sub screen. One iteration renders the 224 rows of a frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "zelvo/snes/ppu/ppu.hpp"

namespace {

using zelvo::snes::ppu::AccessContext;
using zelvo::snes::ppu::SnesPpu;

std::unique_ptr<SnesPpu> busy_scene(std::uint8_t bgmode) {
    auto ppu = std::make_unique<SnesPpu>();
    const AccessContext context{};
    auto reg = [&](std::uint16_t address, std::uint8_t value) { ppu->write(address, value, context); };
    std::mt19937 random(1234);
    // Characters: random planes everywhere; maps at 0x6000-0x7FFF: random tiles, palettes, flips
    // and priorities, with about one entry in eight left transparent (tile 0 cleared below).
    reg(0x2115, 0x80);
    reg(0x2116, 0x00);
    reg(0x2117, 0x00);
    for (unsigned i = 0; i < 0x6000; ++i) {
        const auto word = static_cast<std::uint16_t>(random());
        reg(0x2118, static_cast<std::uint8_t>(word & 0xFF));
        reg(0x2119, static_cast<std::uint8_t>(word >> 8));
    }
    for (unsigned i = 0x6000; i < 0x8000; ++i) {
        auto entry = static_cast<std::uint16_t>(random());
        if ((entry & 7) == 0) entry &= 0xFC00;
        reg(0x2118, static_cast<std::uint8_t>(entry & 0xFF));
        reg(0x2119, static_cast<std::uint8_t>(entry >> 8));
    }
    reg(0x2116, 0x00);
    reg(0x2117, 0x00);
    for (unsigned i = 0; i < 64; ++i) {
        reg(0x2118, 0);
        reg(0x2119, 0);
    }
    reg(0x2121, 0);
    for (unsigned i = 0; i < 512; ++i) reg(0x2122, static_cast<std::uint8_t>(random()));
    reg(0x2105, bgmode);
    reg(0x2107, 0x18 << 2);  // BG1 map 0x6000
    reg(0x2108, 0x1A << 2);  // BG2 map 0x6800
    reg(0x2109, 0x1C << 2);  // BG3 map 0x7000
    reg(0x210A, 0x1E << 2);  // BG4 map 0x7800
    reg(0x210B, 0x10);
    reg(0x210C, 0x32);
    for (std::uint16_t address = 0x210D; address <= 0x2114; ++address) {
        reg(address, static_cast<std::uint8_t>(random()));
        reg(address, static_cast<std::uint8_t>(random() & 3));
    }
    reg(0x2101, 0x02 | (3 << 5));  // objects at 0x4000, 16×16 and 32×32
    reg(0x2102, 0);
    reg(0x2103, 0);
    for (unsigned n = 0; n < 128; ++n) {
        reg(0x2104, static_cast<std::uint8_t>(random()));
        reg(0x2104, static_cast<std::uint8_t>(random() % 224));
        reg(0x2104, static_cast<std::uint8_t>(random()));
        reg(0x2104, static_cast<std::uint8_t>(random()));
    }
    for (unsigned i = 0; i < 32; ++i) reg(0x2104, static_cast<std::uint8_t>(random() & 0xAA));
    reg(0x212C, 0x17);            // main: BG1, BG2, BG3, objects
    reg(0x212D, bgmode == 0 ? 0x0C : 0x04);  // sub: BG3 (and BG4 in mode 0)
    reg(0x2130, 0x02);            // add the sub screen
    reg(0x2131, 0x43);            // add, half, on BG1 and BG2
    reg(0x2132, 0xE4);
    reg(0x2100, 0x0F);
    return ppu;
}

void render_frames(benchmark::State& state, std::uint8_t bgmode) {
    const auto ppu = busy_scene(bgmode);
    for (auto _ : state) {
        for (unsigned row = 0; row < zelvo::snes::ppu::frame_height; ++row) ppu->render_line(row);
        benchmark::DoNotOptimize(ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
        for (std::uint8_t value : {std::uint8_t{0}, std::uint8_t{0xE0}, std::uint8_t{0}, std::uint8_t{0}}) ppu->write(0x2104, value, context);
    }
    ppu->write(0x212C, 0x13, context);
    ppu->write(0x212D, 0x00, context);
    ppu->write(0x2131, 0x00, context);
    for (auto _ : state) {
        for (unsigned row = 0; row < zelvo::snes::ppu::frame_height; ++row) ppu->render_line(row);
        benchmark::DoNotOptimize(ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RenderFrameMode1Busy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameMode0Busy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameMode1Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameMode7)->Unit(benchmark::kMicrosecond);
