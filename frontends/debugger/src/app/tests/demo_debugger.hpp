#pragma once
// What the debugger's harness tests do alike: a Debugger for a demo ROM file, drawn as the window's root, and the
// frame loop run for a span of the harness's time.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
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

// What the status bar's two groups show (each a memo of its texts, drawn again when they change): the badge,
// title and features with the run's timings, and the run status.
struct StatusBarTexts {
    std::vector<std::string> left;
    std::string right;
};
inline StatusBarTexts status_bar_texts(const Debugger& d) {
    StatusBarTexts t;
    t.left = {d.summary.system.str(), d.summary.title.str()};
    for (const SharedString& s : d.summary.tags) t.left.push_back(s.str());
    for (const SharedString& s : d.run.timing_lines) t.left.push_back(s.str());
    t.right = d.summary.status.str();
    return t;
}
// How many of the status bar's groups a change drew again.
inline std::uint32_t status_groups_changed(const StatusBarTexts& before, const StatusBarTexts& after) {
    return (before.left != after.left ? 1u : 0u) + (before.right != after.right ? 1u : 0u);
}

// Lets the frame loop run for `span` of the harness's time, in 1 ms steps.
inline void run_harness_for(ui::HeadlessHarness& h, ui::Duration span) {
    for (ui::Duration t{0}; t < span; t += std::chrono::milliseconds(1)) {
        h.advance_clock(std::chrono::milliseconds(1));
        h.run();
    }
}

// A harness test's setting: a fresh data directory of its own (named by `tag`, removed afterwards) with the
// settings read from it, the dark theme, and the bundled fonts and artwork.
class DemoDebuggerTest : public ::testing::Test {
protected:
    explicit DemoDebuggerTest(std::string_view tag) : h({1600, 960}) {
        data_ = std::filesystem::temp_directory_path() / fmt::format("zelvo-{}-{}", tag, ::getpid());
        std::filesystem::remove_all(data_);
        std::filesystem::create_directories(data_);
        ::setenv("ZELVO_DATA_DIR", data_.c_str(), 1);
        (void)settings::load_settings_from(data_ / "settings.toml");
        torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
        EXPECT_TRUE(torvel::assets::register_fonts(h.text_system()));
        h.set_asset_source(std::make_shared<torvel::Assets>());
    }
    ~DemoDebuggerTest() override {
        // A preference save may still be writing into the folder in the background.
        EXPECT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
        std::error_code ignored;
        std::filesystem::remove_all(data_, ignored);
    }

    ui::Entity<Debugger> make_demo(const char* path) { return make_demo_debugger(h, path, buffer, dedup); }
    void show(const ui::Entity<Debugger>& d) { show_debugger(h, d); }
    void run_for(ui::Duration span) { run_harness_for(h, span); }
    // Runs `f` inside one update of the Debugger, which asks for a redraw, then lets the frame loop run.
    template <class F>
    void with(const ui::Entity<Debugger>& d, F&& f) {
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            f(self, cx);
            cx.notify();
        });
        h.run();
    }
    // The folder under the test binaries' "test-output" where a test's pictures go, made when missing.
    static std::filesystem::path test_output(std::string_view folder) {
        std::filesystem::path out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / folder;
        std::filesystem::create_directories(out);
        return out;
    }

    std::filesystem::path data_;
    ui::HeadlessHarness h;
    std::shared_ptr<logging::LogBuffer> buffer = std::make_shared<logging::LogBuffer>();
    logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
};

// A harness test of the run loop: no sound device (the run goes on silently, as with a failed open), buttons
// pressed by their ids, and the Debugger changed in one update that neither asks for a redraw nor runs the
// frame loop, so the test says when frames are drawn.
class RunLoopTest : public DemoDebuggerTest {
protected:
    explicit RunLoopTest(std::string_view tag) : DemoDebuggerTest(tag) {}
    void click(std::string_view id) {
        ASSERT_TRUE(h.find(ui::ElementId(id))) << id;
        h.click(h.centre(ui::ElementId(id)));
    }
    std::uint32_t pc(const ui::Entity<Debugger>& d) {
        return d.read().core->pc(d.read().core->processors().front().id.view());
    }
    ui::Entity<Debugger> make_demo(const char* path) {
        auto entity = DemoDebuggerTest::make_demo(path);
        with(entity, [](Debugger& d, Debugger::Cx&) { d.run.audio.open_failed = true; });
        return entity;
    }
    template <class F>
    void with(const ui::Entity<Debugger>& d, F&& f) {
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) { f(self, cx); });
    }
    std::string status(const ui::Entity<Debugger>& d) { return std::string(d.read().summary.status.view()); }
};

}  // namespace zelvo::debugger::app::test
