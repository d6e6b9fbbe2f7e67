#pragma once
// What the debugger's harness tests do alike: a Debugger for a demo ROM file, drawn as the window's root, and the
// frame loop run for a span of the harness's time.

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/debugger.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app::test {

inline ui::Entity<Debugger> make_demo_debugger(ui::HeadlessHarness& h, const char* path,
                                               const std::shared_ptr<logging::LogBuffer>& buffer,
                                               const logging::DedupFlag& dedup) {
    const std::filesystem::path p(path);
    auto game = load_rom(core_factory::read_rom_limited(p).value(), p.filename().string()).value();
    return h.app().make<Debugger>(
        [&](Debugger::Cx& cx) { return Debugger::make(std::move(game.core), game.game_key, buffer, dedup, cx); });
}

inline void show_debugger(ui::HeadlessHarness& h, const ui::Entity<Debugger>& d) {
    h.set_root([d](ui::Window& w, ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    h.run();
}

// Lets the frame loop run for `span` of the harness's time, in 1 ms steps.
inline void run_harness_for(ui::HeadlessHarness& h, ui::Duration span) {
    for (ui::Duration t{0}; t < span; t += std::chrono::milliseconds(1)) {
        h.advance_clock(std::chrono::milliseconds(1));
        h.run();
    }
}

}  // namespace zelvo::debugger::app::test
