#pragma once
// What the Debugger benchmarks share: a headless 1600x960 window with the dark theme, the settings of a data folder
// of the benchmark's own (removed at the end), the SNES demo's bytes, and Debuggers made for the demo.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::bench {

struct DemoDebugger {
    // `name` names the data folder. `fonts`: the toolkit's fonts and assets, for a benchmark whose frames lay out
    // and paint text.
    explicit DemoDebugger(std::string_view name, bool fonts = false) : h({1600, 960}) {
        dir = std::filesystem::temp_directory_path() / fmt::format("zelvo-{}-bench-{}", name, ::getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("ZELVO_DATA_DIR", dir.c_str(), 1);
        (void)settings::load_settings_from(dir / "settings.toml");
        torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
        if (fonts) {
            (void)torvel::assets::register_fonts(h.text_system());
            h.set_asset_source(std::make_shared<torvel::Assets>());
        }
        rom = core_factory::read_rom_limited(ZELVO_DEMO_SNES).value();
    }
    ~DemoDebugger() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    DemoDebugger(const DemoDebugger&) = delete;
    DemoDebugger& operator=(const DemoDebugger&) = delete;

    debugger::LoadedGame load() const { return debugger::load_rom(rom, "zelvo-demo.sfc").value(); }
    // The game is loaded apart so that a benchmark can leave the load out of its timing.
    ui::Entity<debugger::app::Debugger> make(debugger::LoadedGame game) {
        using debugger::app::Debugger;
        return h.app().make<Debugger>(
            [&](Debugger::Cx& cx) { return Debugger::make(std::move(game.core), game.game_key, buffer, dedup, cx); });
    }
    ui::Entity<debugger::app::Debugger> make() { return make(load()); }

    ui::HeadlessHarness h;
    std::filesystem::path dir;
    std::vector<std::uint8_t> rom;
    std::shared_ptr<debugger::logging::LogBuffer> buffer = std::make_shared<debugger::logging::LogBuffer>();
    debugger::logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zelvo::bench
