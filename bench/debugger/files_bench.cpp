// The per-game restore of the SNES demo with all eleven slots holding a state (thumbnails decoded), and one
// pad key through the Debugger's key handling.

#include <benchmark/benchmark.h>

#include "app/game_data.hpp"
#include "demo_debugger.hpp"
#include "zelvo/storage/storage.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;

// A Debugger for the demo whose eleven state slots all hold a state of its first frame.
ui::Entity<Debugger> with_eleven_states(bench::DemoDebugger& demo) {
    auto game = demo.load();
    game.core->run_frame();
    const std::vector<std::uint8_t> state = game.core->save_state().value();
    for (storage::SaveSlot slot : storage::slot_list) {
        (void)storage::write_file(demo.dir, game.game_key, storage::GameFile::state(slot), state);
    }
    return demo.make(std::move(game));
}

// The Debugger goes before its data folder.
struct Setup {
    bench::DemoDebugger demo{"files"};
    ui::Entity<Debugger> d = with_eleven_states(demo);
};

void BM_LoadGameDataElevenSlots(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.d.update(s.demo.h.app(), [](Debugger& self, Debugger::Cx& cx) { debugger::app::load_game_data(self, cx); });
    }
    benchmark::DoNotOptimize(s.d.read().savestates.rows->rows.size());
}
BENCHMARK(BM_LoadGameDataElevenSlots)->Unit(benchmark::kMillisecond);

void BM_HandlePadKey(benchmark::State& state) {
    Setup s;
    const ui::Keystroke key = ui::Keystroke::parse("x").value();
    bool pressed = true;
    for (auto _ : state) {
        s.d.update(s.demo.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            benchmark::DoNotOptimize(self.handle_key(key, ui::PhysicalKey("KeyX"), pressed, self.focus.id(), cx));
        });
        pressed = !pressed;
    }
}
BENCHMARK(BM_HandlePadKey);

}  // namespace
