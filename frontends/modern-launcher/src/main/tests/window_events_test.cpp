// The window-event handling on its own: a fake window records what the launcher asks of it, and
// events are handed in directly (no display, no renderer).

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "main/dispatch.hpp"

namespace zelvo::launcher::main {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Ime;
using platform::KeyboardInput;

// Reads are answered from plain fields, so a test sets size, scale or clipboard before it sends
// the event that makes the launcher look. The input-method calls append instead of overwriting, so
// a call made twice or left out changes a count the tests check.
struct FakeWindow final : WindowPort {
    std::pair<std::uint32_t, std::uint32_t> size{1280, 720};
    double scale = 1;
    bool focus = true;
    bool fullscreen = false;
    int redraws = 0;
    std::vector<bool> ime_calls;  // every enable (true) and disable (false), in order
    std::vector<std::array<float, 4>> areas;
    // Empty stands for a clipboard that cannot be read, which the key editor reports in the status
    // line.
    std::optional<std::string> clipboard;

    std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return size; }
    double scale_factor() const override { return scale; }
    bool has_focus() const override { return focus; }
    void request_redraw() override { ++redraws; }
    void set_ime_allowed(bool allowed) override { ime_calls.push_back(allowed); }
    void set_ime_cursor_area(float x, float y, float w, float h) override { areas.push_back({x, y, w, h}); }
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool on) override { fullscreen = on; }
    std::optional<std::string> clipboard_text() override { return clipboard; }
};

// The two flags after the pressed flag are repeat and synthetic. A synthetic press is built by
// hand in the one test that needs it.
KeyboardInput press(std::string_view code, std::string text = {}, bool repeat = false) {
    return {{code, 0}, true, repeat, false, std::move(text)};
}
KeyboardInput release(std::string_view code) { return {{code, 0}, false, false, false, {}}; }
Ime preedit(std::string text) { return {Ime::Kind::preedit, std::move(text), std::nullopt}; }

// Holds a real launcher with three games and a Dispatch attached to the fake window. Tests send
// events through d and read the outcome from l and window.
struct WindowEvents : ::testing::Test {
    fs::path dir;
    std::unique_ptr<app::Launcher> l;
    std::unique_ptr<Dispatch> d;
    // Borrowed: d owns the fake once it is attached, so this pointer is good only as long as d
    // lives.
    FakeWindow* window = nullptr;

    WindowEvents() {
        std::random_device device;
        dir = fs::temp_directory_path() / ("zelvo-window-events-" + std::to_string(device()));
        fs::create_directories(dir);
        {
            // The inner scope closes the stream, so the text is on disk before load_settings_from
            // reads the file.
            std::ofstream settings(dir / "settings.toml");
            // The key editor test expects this value back after Escape, so the two strings must
            // change together.
            settings << "[artwork]\napi_key = \"stored-key\"\n";
        }
        (void)settings::load_settings_from(dir / "settings.toml");
        Settings s;
        s.data_directory = dir / "data";
        s.reduced_motion = true;
        l = std::make_unique<app::Launcher>(s, dir / "settings.toml", Clock::now());
        l->app.cues.disabled = true;
        worker::LibraryScanResult result;
        // Three games give the indices 0 to 2, enough for two steps right and one back. Their
        // first letters differ, so the repeated-letter hashes below differ as well.
        for (const char* title : {"Alpha", "Beta", "Gamma"}) {
            app::GameEntry g;
            g.title = title;
            g.sha1 = std::string(40, title[0]);
            result.games.push_back(g);
        }
        l->apply_scan_result(std::move(result), Clock::now());
        // The size matches the default of FakeWindow; the layout figures in the input method test
        // are worked out from it.
        d = std::make_unique<Dispatch>(*l, 1280, 720, nullptr);
        auto fake = std::make_unique<FakeWindow>();
        // Taken before the move, which leaves fake empty.
        window = fake.get();
        d->attach(std::move(fake));
    }
    ~WindowEvents() override {
        // The Dispatch was built on a reference to the launcher, so it goes first. The folder goes
        // last, after the launcher that was given paths inside it.
        d.reset();
        l.reset();
        fs::remove_all(dir);
    }
    void send(const platform::WindowEvent& e) { d->handle_event(e); }
    void tap(std::string_view code, std::string text = {}) {
        send(press(code, std::move(text)));
        send(release(code));
    }
    // Uses a whole tap, so Slash is already released and later text is not held back as the
    // opening key's repeat would be.
    void open_search() {
        tap("Slash", "/");
        ASSERT_EQ(l->app.screen, app::Screen::Search);
    }
    // The marker tells a closed search from an open one with an empty query, so a comparison with
    // "" also proves that the search is open.
    std::string query() const { return l->search ? l->search->query : "<closed>"; }
};

TEST_F(WindowEvents, KeysOnlyActWhileTheWindowIsActive) {
    tap("ArrowRight");
    EXPECT_EQ(l->app.selected_game, 1U);
    send(platform::Focused{false});
    tap("ArrowRight");
    EXPECT_EQ(l->app.selected_game, 1U);
    send(platform::Focused{true});
    send(KeyboardInput{{"ArrowRight", 0}, true, false, true, {}});  // synthetic: held when focus came
    EXPECT_EQ(l->app.selected_game, 1U);
    tap("ArrowRight");
    EXPECT_EQ(l->app.selected_game, 2U);
    // Hidden: no redraws and no keys; shown again with focus, keys act.
    send(platform::Occluded{true});
    // There is no renderer, so a redraw that was really carried out would set fatal_error, as the
    // last test shows. No error here means the hidden window skipped it.
    send(platform::RedrawRequested{});
    EXPECT_FALSE(d->fatal_error);
    tap("ArrowLeft");
    EXPECT_EQ(l->app.selected_game, 2U);
    send(platform::Occluded{false});
    // No new focus event was sent: being visible again is enough, because the focus was not lost
    // in between.
    tap("ArrowLeft");
    EXPECT_EQ(l->app.selected_game, 1U);
}

TEST_F(WindowEvents, TheKeyThatOpensTheSearchStaysOutOfTheQueryUntilReleased) {
    send(press("Slash", "/"));
    ASSERT_EQ(l->app.screen, app::Screen::Search);
    // Auto-repeat of the key still held down. It carries text, yet must not reach the query.
    send(press("Slash", "/", true));
    EXPECT_EQ(query(), "");
    send(release("Slash"));
    send(press("Slash", "/"));
    EXPECT_EQ(query(), "/");
    send(release("Slash"));
    // Control without alt types nothing; control with alt (AltGr) types.
    send(platform::ModifiersChanged{{false, true, false, false}});
    tap("KeyB", "b");
    EXPECT_EQ(query(), "/");
    send(platform::ModifiersChanged{{false, true, true, false}});
    tap("KeyB", "b");
    EXPECT_EQ(query(), "/b");
    // The fourth modifier on its own holds text back too, so the query stays as it was.
    send(platform::ModifiersChanged{{false, false, false, true}});
    tap("KeyC", "c");
    EXPECT_EQ(query(), "/b");
}

TEST_F(WindowEvents, TheInputMethodFollowsTheSearchWithItsCursorArea) {
    EXPECT_TRUE(window->ime_calls.empty());
    open_search();
    ASSERT_EQ(window->ime_calls, (std::vector<bool>{true}));
    // 1280 × 720: margin 24, panel 1120 × 660, header 44; the field's line is 28 + 16 high.
    ASSERT_EQ(window->areas.size(), 1U);
    // The panel starts at (1280 - 1120) / 2 = 80 and (720 - 660) / 2 = 30. With the margin, x is
    // 80 + 24 = 104; y adds the header, 30 + 24 + 44 = 98; the width is 1120 - 2 × 24 = 1072.
    EXPECT_EQ(window->areas[0], (std::array<float, 4>{104, 98, 1072, 44}));
    // The same layout is not sent again; a window at twice the scale has the same logical area.
    window->size = {2560, 1440};
    window->scale = 2;
    send(platform::Resized{2560, 1440});
    EXPECT_EQ(window->areas.size(), 1U);
    window->size = {800, 480};
    window->scale = 1;
    send(platform::Resized{800, 480});
    // Margin 12 below 500 px high; panel 776 × 456; header 44.
    ASSERT_EQ(window->areas.size(), 2U);
    // The panel starts at 12, 12, so x is 12 + 12 = 24, y is 12 + 12 + 44 = 68 and the width is
    // 776 - 2 × 12 = 752.
    EXPECT_EQ(window->areas[1], (std::array<float, 4>{24, 68, 752, 44}));
    // Losing focus disables it; the search still open, focus back enables it again.
    send(platform::Focused{false});
    EXPECT_EQ(window->ime_calls, (std::vector<bool>{true, false}));
    send(platform::Focused{true});
    EXPECT_EQ(window->ime_calls, (std::vector<bool>{true, false, true}));
    tap("Escape");
    EXPECT_EQ(l->app.screen, app::Screen::Library);
    EXPECT_EQ(window->ime_calls.back(), false);
}

TEST_F(WindowEvents, ACompositionOwnsTheKeysAndEscapeCancelsOnlyIt) {
    open_search();
    send(Ime{Ime::Kind::enabled, {}, std::nullopt});
    send(preedit("\xE3\x81\x8B\xE3\x81\xAA"));  // "かな"
    EXPECT_EQ(l->ime_preedit, "\xE3\x81\x8B\xE3\x81\xAA");
    EXPECT_EQ(l->app.search->composition, "\xE3\x81\x8B\xE3\x81\xAA");
    // Arrow and Enter belong to the composition, so neither the selected result nor the screen may
    // change and no game may start.
    const auto selected = l->search->selected_result;
    tap("ArrowDown");
    tap("Enter");
    EXPECT_EQ(l->search->selected_result, selected);
    EXPECT_EQ(l->app.screen, app::Screen::Search);
    EXPECT_FALSE(l->session || l->motion.transition != session::Transition::Idle);
    // Counted just before Escape, so the restart shows as exactly two new entries, off and then
    // on.
    const auto calls = window->ime_calls.size();
    tap("Escape");
    // The input method is restarted, the composition gone, the search still open.
    EXPECT_EQ(l->app.screen, app::Screen::Search);
    EXPECT_EQ(l->ime_preedit, "");
    ASSERT_EQ(window->ime_calls.size(), calls + 2);
    EXPECT_EQ(window->ime_calls[calls], false);
    EXPECT_EQ(window->ime_calls[calls + 1], true);
    // What the old composition still sends is dropped until the method reports itself enabled.
    send(preedit("x"));
    send(Ime{Ime::Kind::commit, "x", std::nullopt});
    EXPECT_EQ(l->ime_preedit, "");
    EXPECT_EQ(query(), "");
    send(Ime{Ime::Kind::enabled, {}, std::nullopt});
    send(Ime{Ime::Kind::commit, "\xE3\x81\x8B", std::nullopt});
    EXPECT_EQ(query(), "\xE3\x81\x8B");
    // Keys type again once nothing is composed; a second Escape closes the search.
    tap("KeyA", "a");
    EXPECT_EQ(query(),
              "\xE3\x81\x8B"
              "a");
    tap("Escape");
    EXPECT_EQ(l->app.screen, app::Screen::Library);
}

TEST_F(WindowEvents, PreEditTextIsCleanedAndAStaleCompositionRestartsTheInputMethod) {
    open_search();
    send(Ime{Ime::Kind::enabled, {}, std::nullopt});
    std::string long_text = "a\x01";
    for (int i = 0; i < 120; ++i) {
        // Cycles through the letters b to u, so the cleaned text begins "abc" only if the control
        // character after the a was dropped.
        long_text += static_cast<char>('b' + i % 20);
    }
    long_text += "\xC2\x85";  // a C1 control
    send(preedit(long_text));
    // 121 printable characters are left after cleaning, so a length of 96 shows the cut.
    ASSERT_EQ(l->ime_preedit.size(), 96U);
    EXPECT_EQ(l->ime_preedit.substr(0, 3), "abc");
    // A pre-edit of control characters only: composing, but with nothing to show.
    const auto calls = window->ime_calls.size();
    send(preedit("\x01\x02"));
    EXPECT_EQ(l->ime_preedit, "");
    ASSERT_EQ(window->ime_calls.size(), calls + 2);
    EXPECT_EQ(window->ime_calls[calls], false);
    EXPECT_EQ(window->ime_calls[calls + 1], true);
    // Not composing any more: keys type into the query.
    tap("KeyA", "a");
    EXPECT_EQ(query(), "a");
}

TEST_F(WindowEvents, TheArtworkKeyEditorOwnsTheKeyboard) {
    l->app.entering_artwork_key = true;
    l->app.artwork_key = "abc";
    // One tap is expected to ask for two redraws, as it sends a press and a release.
    const int redraws = window->redraws;
    tap("KeyD", "d\xC3\xA9!");  // "é" is not printable ASCII
    EXPECT_EQ(l->app.artwork_key, "abcd!");
    EXPECT_EQ(window->redraws, redraws + 2);
    tap("Backspace");
    EXPECT_EQ(l->app.artwork_key, "abcd");
    send(platform::ModifiersChanged{{false, true, false, false}});
    // The spaces around the text are there to be trimmed; only "pasted" is appended.
    window->clipboard = "  pasted  ";
    tap("KeyV", "v");
    EXPECT_EQ(l->app.artwork_key, "abcdpasted");
    // Typing drops a character outside ASCII and keeps the rest, but a paste containing one is
    // refused whole, so the key stays unchanged.
    window->clipboard = "caf\xC3\xA9";
    tap("KeyV", "v");
    EXPECT_EQ(l->app.status.text, "API key must contain printable ASCII characters only");
    window->clipboard.reset();
    tap("KeyV", "v");
    EXPECT_EQ(l->app.status.text, "Cannot read clipboard");
    EXPECT_EQ(l->app.artwork_key, "abcdpasted");
    tap("KeyX", "x");  // control held: nothing typed
    EXPECT_EQ(l->app.artwork_key, "abcdpasted");
    // With control held, this key empties the whole field.
    tap("KeyA", "a");
    EXPECT_EQ(l->app.artwork_key, "");
    // Default modifiers release control, so the next key types text again. Escape then discards
    // that edit.
    send(platform::ModifiersChanged{});
    tap("KeyQ", "q");
    tap("Escape");
    EXPECT_FALSE(l->app.entering_artwork_key);
    EXPECT_EQ(l->app.artwork_key, "stored-key");
    // Keys act on the launcher again.
    tap("ArrowRight");
    EXPECT_EQ(l->app.selected_game, 1U);
}

TEST_F(WindowEvents, ResizeCloseAndARedrawWithoutRenderer) {
    // Cleared first, so the check below proves that the resize itself set it, even at zero size.
    l->dirty = false;
    send(platform::Resized{0, 0});
    EXPECT_TRUE(l->dirty);
    EXPECT_FALSE(d->exit_wanted());
    send(platform::CloseRequested{});
    EXPECT_TRUE(d->exit_wanted());
    EXPECT_FALSE(d->fatal_error);
    send(platform::RedrawRequested{});
    ASSERT_TRUE(d->fatal_error);
    EXPECT_EQ(d->fatal_error->text(), "Renderer unavailable");
}

}  // namespace
}  // namespace zelvo::launcher::main
