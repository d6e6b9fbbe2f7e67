// The per-game restore of the SNES demo with all eleven slots holding a state (thumbnails decoded), and one
// pad key through the Debugger's key handling.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "root/load_rom.hpp"
#include "save/game_data.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;

struct Setup {
    std::filesystem::path data;
    ui::HeadlessHarness h{{1600, 960}};
    std::shared_ptr<debugger::logging::LogBuffer> buffer = std::make_shared<debugger::logging::LogBuffer>();
    debugger::logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
    std::optional<ui::Entity<Debugger>> d;

    Setup() {
        data = std::filesystem::temp_directory_path() / fmt::format("zelvo-files-bench-{}", ::getpid());
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        ::setenv("ZELVO_DATA_DIR", data.c_str(), 1);
        (void)settings::load_settings_from(data / "settings.toml");
        torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
        auto game =
            debugger::load_rom(core_factory::read_rom_limited(ZELVO_DEMO_SNES).value(), "zelvo-demo.sfc").value();
        game.core->run_frame();
        const std::vector<std::uint8_t> state = game.core->save_state().value();
        for (storage::SaveSlot slot : storage::slot_list) {
            (void)storage::write_file(data, game.game_key, storage::GameFile::state(slot), state);
        }
        d = h.app().make<Debugger>(
            [&](Debugger::Cx& cx) { return Debugger::make(std::move(game.core), game.game_key, buffer, dedup, cx); });
    }
    ~Setup() {
        d.reset();
        std::filesystem::remove_all(data);
    }
};

void BM_LoadGameDataElevenSlots(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.d->update(s.h.app(), [](Debugger& self, Debugger::Cx& cx) { debugger::save::load_game_data(self, cx); });
    }
    benchmark::DoNotOptimize(s.d->read().slot_rows->rows.size());
}
BENCHMARK(BM_LoadGameDataElevenSlots)->Unit(benchmark::kMillisecond);

void BM_HandlePadKey(benchmark::State& state) {
    Setup s;
    const ui::Keystroke key = ui::Keystroke::parse("x").value();
    bool pressed = true;
    for (auto _ : state) {
        s.d->update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            benchmark::DoNotOptimize(self.handle_key(key, ui::PhysicalKey("KeyX"), pressed, self.focus.id(), cx));
        });
        pressed = !pressed;
    }
}
BENCHMARK(BM_HandlePadKey);

}  // namespace
