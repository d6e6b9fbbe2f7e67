// zelvo_debugger [ROM path]: the debugging workbench. The ROM is loaded before the window opens; one that does
// not load ends the program with status 1.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include "app/debugger.hpp"
#include "logging/log_capture.hpp"
#include "root/load_rom.hpp"
#include "root/root.hpp"
#include "save/tasks.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/common/termination.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/components/window.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/native_window.hpp"
#include "zelvo/ui/qt_file_dialog.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/window.hpp"

namespace {

using namespace zelvo;
using debugger::LoadedGame;

constexpr ui::Size window_size{1600, 960};

// The path's final component for display, or the whole path when it has none (it ends in "..").
std::string display_name(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    if (name.empty() || name == "..") name = path;
    return QString::fromLocal8Bit(name.c_str()).toStdString();
}

std::optional<LoadedGame> load_start_rom(const char* typed) {
    std::filesystem::path path(typed);
    auto bytes = core_factory::read_rom_limited(path);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", fmt::format("failed to load {}: {}", typed, bytes.error()).c_str());
        return std::nullopt;
    }
    auto game = debugger::load_rom(std::move(*bytes), display_name(path));
    if (!game) {
        std::fprintf(stderr, "%s\n", fmt::format("failed to load {}: {}", typed, game.error()).c_str());
        return std::nullopt;
    }
    return std::move(*game);
}

ui::Entity<debugger::root::Root> make_root(ui::App& app, std::optional<LoadedGame> game,
                                           std::shared_ptr<debugger::logging::LogBuffer> buffer,
                                           debugger::logging::DedupFlag dedup) {
    using debugger::root::Root;
    ui::Entity<Root> root = app.make<Root>([&](ui::Context<Root>&) {
        return Root{std::nullopt, buffer, dedup, std::nullopt};
    });
    if (game) root.update(app, [&](Root& r, Root::Cx& cx) { r.start_game(std::move(*game), cx); });
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread or library starts; a signal that comes while the ROM loads waits in the pipe for the loop.
    const auto termination_pipe = termination::install();
    if (!termination_pipe) {
        std::fprintf(stderr, "%s\n", termination_pipe.error().c_str());
        return 1;
    }
    log::init("zelvo_debugger", "warn", log::Output::standard_output);
    auto buffer = std::make_shared<debugger::logging::LogBuffer>();
    auto dedup = std::make_shared<std::atomic<bool>>(false);
    log::set_capture(std::make_shared<debugger::logging::CaptureLayer>(buffer, dedup));

    std::optional<LoadedGame> game;
    if (argc > 1) {
        game = load_start_rom(argv[1]);
        if (!game) return 1;
    }

    QApplication qt(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    int status = 0;
    {
        ui::QtPlatform platform;
        ui::App app(platform);
        platform.set_app(&app);
        ui::TextSystem text;
        torvel::assets::register_fonts_at_start(text);
        torvel::TextInput::bind_keys(app);
        torvel::CodeEditor::bind_keys(app);
        torvel::theme::install(app, torvel::Theme::for_mode(false));
        debugger::save::install_dialogs(app, std::make_shared<ui::QtFileDialogs>(app));

        ui::Window window(text, window_size);
        window.attach(app);
        ui::Entity<debugger::root::Root> root = make_root(app, std::move(game), buffer, dedup);
        window.set_root([root](ui::Window& w, ui::App& a) {
            return root.update(a,
                               [&](debugger::root::Root& r, debugger::root::Root::Cx& cx) { return r.render(w, cx); });
        });

        ui::NativeWindow native(window_size, true);
        native.setTitle(torvel::window::title);
        native.setMinimumSize(QSize(static_cast<int>(debugger::app::minimum_window_size.width),
                                    static_cast<int>(debugger::app::minimum_window_size.height)));
        // Wayland places windows itself and reports no position to move to.
        if (QGuiApplication::platformName() != "wayland") {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                QRect area = screen->availableGeometry();
                native.setPosition(area.x() + (area.width() - static_cast<int>(window_size.width)) / 2,
                                   area.y() + (area.height() - static_cast<int>(window_size.height)) / 2);
            }
        }
        ui::Renderer renderer;
        renderer.set_asset_source(std::make_shared<torvel::Assets>());
        native.connect_ui(window, renderer, torvel::GlobalTheme::get(app)->background);
        // SIGTERM, SIGINT and SIGHUP take the close button's path: the application quits and the Debugger's release
        // below writes the save RAM.
        QSocketNotifier signal_notifier(*termination_pipe, QSocketNotifier::Read);
        QObject::connect(&signal_notifier, &QSocketNotifier::activated, [&app, fd = *termination_pipe] {
            if (termination::take(fd)) app.quit();
        });
        native.show();
        native.requestActivate();
        app.wake();
        status = QApplication::exec();
        // The window's content goes first: releasing the Root releases the Debugger, whose teardown writes save
        // RAM back while the core still exists.
        window.set_root([](ui::Window&, ui::App&) { return ui::div(); });
    }
    log::flush();
    return status;
}
