#pragma once
// Headless frames for tests and tools: a window of a given size under Qt's offscreen platform, attached to an
// application on a fake clock; elements queried by id with their computed bounds and styles; synthetic mouse,
// key and input-method events; the frame rendered to a QImage or a PNG file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtGui/QImage>

#include "zelvo/ui/app.hpp"
#include "zelvo/ui/painter.hpp"
#include "zelvo/ui/platform.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::ui {

// A platform for tests: time moves only when the test advances it; the clipboard is a variable; the window
// services record what was asked of them.
class TestPlatform final : public Platform, public PlatformWindow {
public:
    Instant now() const override { return now_; }
    void advance(Duration d) { now_ += d; }
    void wake_at(Instant when) override { last_wake = when; }
    std::optional<ClipboardItem> read_clipboard() override { return clipboard; }
    void write_clipboard(const ClipboardItem& item) override { clipboard = item; }
    void quit() override { quit_requested = true; }
    std::expected<void, std::string> open_url(std::string_view url) override {
        opened_urls.emplace_back(url);
        if (open_url_error) return std::unexpected(*open_url_error);
        return {};
    }

    void minimize() override { minimized = true; }
    void zoom() override { maximized = !maximized; }
    bool is_maximized() const override { return maximized; }
    void start_move() override { ++moves_started; }
    void set_cursor(CursorStyle c) override { cursor = c; }
    void close() override { closed = true; }

    std::optional<ClipboardItem> clipboard;
    std::optional<Instant> last_wake;
    std::vector<std::string> opened_urls;
    std::optional<std::string> open_url_error;  // what open_url answers when set
    bool quit_requested = false;
    bool minimized = false;
    bool maximized = false;
    bool closed = false;
    int moves_started = 0;
    CursorStyle cursor = CursorStyle::Arrow;

private:
    Instant now_{std::chrono::seconds(1000)};
};

class HeadlessHarness {
public:
    explicit HeadlessHarness(Size window_size, float scale_factor = 1);

    TextSystem& text_system() { return text_; }
    Window& window() { return window_; }
    App& app() { return app_; }
    TestPlatform& platform() { return platform_; }
    Renderer& renderer() { return renderer_; }
    void set_asset_source(std::shared_ptr<const AssetSource> assets) { renderer_.set_asset_source(std::move(assets)); }

    // One frame of a given tree.
    void draw(Element root) { window_.draw(std::move(root)); }
    // A root rebuilt by the frame loop whenever the window needs it; drawn at once.
    void set_root(std::function<Element(Window&, App&)> render);
    // Runs the frame loop until nothing is due at the current fake time.
    void run() { app_.run_until_idle(); }
    void advance_clock(Duration d);

    const Element* find(const ElementId& id) const { return window_.find(id); }
    std::optional<Bounds> bounds(const ElementId& id) const;
    const Style* style(const ElementId& id) const;
    const TextStyle* text_style(const ElementId& id) const;
    // The centre of an element's box, where synthetic presses aim.
    Point centre(const ElementId& id) const;

    // Synthetic input, each followed by a run of the frame loop.
    void mouse_down(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    void mouse_up(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    void click(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    void mouse_move(Point p, std::optional<MouseButton> pressed = std::nullopt);
    void scroll_wheel(Point p, Point delta);
    // A keystroke in binding notation ("ctrl-a", "left"); the text it types, if any. True if something took it.
    bool key_down(std::string_view keystroke, std::string text = {});
    bool key_up(std::string_view keystroke);
    // Local files dropped at a point; true if a drop listener ran.
    bool drop_files(Point p, std::vector<std::string> paths);
    // Types each character as its own key press.
    void type_text(std::string_view text);
    // An input-method event: the preedit with its caret (UTF-16, within the preedit), the committed text and the
    // replacement range relative to the caret.
    void input_method(std::string_view preedit, std::optional<int> preedit_caret = std::nullopt,
                      std::string_view commit = {}, int replace_from = 0, int replace_length = 0);

    QImage render(Hsla clear = white());
    static bool save_png(const QImage& image, const std::filesystem::path& path);

private:
    // Chooses the platform before the text system starts Qt.
    struct Offscreen {
        Offscreen();
    } offscreen_;
    TestPlatform platform_;
    App app_;
    TextSystem text_;
    Window window_;
    Renderer renderer_;
};

}  // namespace zelvo::ui
