#pragma once
// What every Debugger benchmark sets up: a headless 1600x960 window with the dark theme, a data folder of the
// benchmark's own (removed at the end), the log buffer, and Debuggers made there for a given core.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::bench {

struct BenchDebugger {
    // `name` names the data folder. `fonts`: the toolkit's fonts and assets, for a benchmark whose frames lay out
    // and paint text.
    explicit BenchDebugger(std::string_view name, bool fonts = false) : h({1600, 960}) {
        dir = std::filesystem::temp_directory_path() / fmt::format("zelvo-{}-bench-{}", name, ::getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("ZELVO_DATA_DIR", dir.c_str(), 1);
        torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
        if (fonts) {
            (void)torvel::assets::register_fonts(h.text_system());
            h.set_asset_source(std::make_shared<torvel::Assets>());
        }
    }
    ~BenchDebugger() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    BenchDebugger(const BenchDebugger&) = delete;
    BenchDebugger& operator=(const BenchDebugger&) = delete;

    ui::Entity<debugger::app::Debugger> make(std::unique_ptr<DebugCore> core, GameKey key) {
        using debugger::app::Debugger;
        return h.app().make<Debugger>(
            [&](Debugger::Cx& cx) { return Debugger::make(std::move(core), std::move(key), buffer, dedup, cx); });
    }

    ui::HeadlessHarness h;
    std::filesystem::path dir;
    std::shared_ptr<debugger::logging::LogBuffer> buffer = std::make_shared<debugger::logging::LogBuffer>();
    debugger::logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zelvo::bench
