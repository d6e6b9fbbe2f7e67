/*
 * Plays one game in its own window, all on the UI thread. A single-shot timer calls tick(), which
 * combines keyboard and pad input, runs one core frame, shows the picture and passes on the sound,
 * and the pacer then sets the delay to the next frame. Save RAM is loaded before the first frame
 * and written back periodically and on destruction, while save states are read and written on
 * request through numbered slots. Scale and full screen go to a background saver whose results
 * come back through show_settings_reports. Pausing, resetting or losing focus releases the held
 * buttons.
 */
#include "player_window.hpp"

#include <QAction>
#include <QActionGroup>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QStatusBar>
#include <QTimer>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "data_dir.hpp"
#include "key_map.hpp"
#include "video_widget.hpp"
#include "zelvo/common/file_io.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::player {

namespace {

// Limits what a crash can cost to roughly the last 15 seconds of battery-save progress, as long as
// the writes succeed.
constexpr int save_ram_period_ms = 15'000;
// Has to lie within the 1 to 4 that set_scale accepts. At 2, a 240 by 160 frame is shown at 480 by
// 320.
constexpr int default_scale = 2;
// Used both for reading the settings and for the saver, so that a window finds what an earlier one
// stored.
const char* const settings_name = "classic";
// What the window's end waits for another program's lock to write the settings still unsaved.
constexpr std::chrono::milliseconds settings_close_wait{2000};

// Throws instead of returning an error because it runs in the constructor's initialiser list: the
// exception leaves the constructor and ends in open_rom's message box.
std::vector<std::uint8_t> read_rom_file(const QString& path) {
    auto bytes = core_factory::read_rom_limited(QFile::encodeName(path).toStdString());
    if (!bytes) throw Error(fmt::format("Unable to open ROM: {}", bytes.error()));
    return std::move(*bytes);
}

void print_line(std::FILE* stream, const std::string& line) {
    fmt::print(stream, "{}\n", line);
    std::fflush(stream);
}

QString to_qstring(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The pacer begins with a zero interval and gets the real one in the body from the constructed
// core. Any exception from the core or the ROM read stops the window from coming into being.
PlayerWindow::PlayerWindow(System system, const QString& rom_path, const QString& title, QWidget* parent)
    : QMainWindow(parent), core_(system, read_rom_file(rom_path)), pacer_(std::chrono::nanoseconds(0)) {
    // The interval is unsigned and the pacer's is signed, so a value above INT64_MAX is capped;
    // cast directly it would turn negative. About 16,666,667 ns makes 60 frames a second.
    pacer_ = FramePacer(std::chrono::nanoseconds(static_cast<std::int64_t>(
        std::min<std::uint64_t>(core_.frame_interval_ns(), static_cast<std::uint64_t>(INT64_MAX)))));
    setWindowTitle(title);
    // The worker asks the UI thread to read its reports; it is joined before the window goes.
    settings_saver_ = std::make_unique<SettingsSaver>(settings_name, [this] {
        QMetaObject::invokeMethod(this, &PlayerWindow::show_settings_reports, Qt::QueuedConnection);
    });

    const CartridgeRecord cartridge = core_.cartridge_info();
    // MainWindow::open_rom builds the same string to find the window already playing a game, so a
    // change of format has to be made in both places.
    game_key_ = to_qstring(cartridge.system) + QLatin1Char('/') + to_qstring(cartridge.sha1);
    const auto controllers = core_.controllers();
    // Input goes to the first controller the core lists. Without one, push_buttons and
    // key_to_button do nothing.
    if (!controllers.empty()) controller_ = controllers.front();

    // A cartridge keeps a battery save when it says so, and also whenever its core hands out save
    // memory to persist (the GBA core reports no save memory in its cartridge record but keeps
    // its 64 KiB of backup memory).
    const bool declared = cartridge.save_kind.has_value() && cartridge.save_size > 0;
    // From here on a non-empty save_ram_path_ means that this game's save is kept: the periodic
    // timer and flush_save_ram both go by it.
    if (declared || !core_.persistable_save_ram().empty()) {
        save_ram_path_ = QDir(data_dir()).filePath(to_qstring(core_.save_ram_path()));
        // Has to come before the first frame, so that the game finds its save when it starts and
        // no flush can write before the stored file was read.
        read_save_ram();
    }
    // What an earlier run stopped midway through a save left beside this game's files.
    clear_stale_temporaries({state_file(0), QDir(data_dir()).filePath(to_qstring(core_.save_ram_path()))});

    video_ = new VideoWidget(this);
    video_->setFocusPolicy(Qt::StrongFocus);
    setCentralWidget(video_);
    menuBar();

    bool fullscreen = false;
    read_settings(fullscreen);
    // Gives the widget a picture before the first tick.
    video_->set_frame(core_.frame());

    open_audio();

    frame_timer_ = new QTimer(this);
    // A coarse timer may be off by several percent, which would show as uneven frames. It is
    // single-shot because the pacer works out a new delay after each one.
    frame_timer_->setTimerType(Qt::PreciseTimer);
    frame_timer_->setSingleShot(true);
    connect(frame_timer_, &QTimer::timeout, this, [this] {
        tick();
        schedule_next_frame();
    });
    frame_timer_->start(pacer_.start(FramePacer::Clock::now()));

    if (!save_ram_path_.isEmpty()) {
        save_ram_timer_ = new QTimer(this);
        save_ram_timer_->setInterval(save_ram_period_ms);
        connect(save_ram_timer_, &QTimer::timeout, this, &PlayerWindow::flush_save_ram);
        save_ram_timer_->start();
    }

    build_menus(fullscreen);
    // Sized once the menus are in, so the menu bar's height is the one it will have.
    fit_to_scale();
    // Follows the sizing, so that leaving full screen returns to a window of the chosen scale.
    if (fullscreen) showFullScreen();
    video_->setFocus();
}

// The save RAM goes first, so it does not depend on the settings wait, which can take up to two
// seconds. The core is a member and still alive while this body runs.
PlayerWindow::~PlayerWindow() {
    flush_save_ram();
    if (auto left = settings_saver_->finish(settings_close_wait))
        print_line(stderr, fmt::format("Settings not saved: {}", *left));
}

// Slot 0 is the quick slot, 1 and up are the numbered ones. Building the path can throw, which is
// why save_slot and load_slot call it inside a try.
QString PlayerWindow::state_file(int slot) const {
    return QDir(data_dir()).filePath(to_qstring(core_.state_path(static_cast<unsigned>(slot))));
}

// Text that is not a JSON object parses to an empty one, so the defaults simply stay. An exception
// puts both values back to their defaults and shows a warning; the game starts either way.
void PlayerWindow::read_settings(bool& fullscreen) {
    scale_ = default_scale;
    fullscreen = false;
    try {
        const std::string json = frontend_json(settings_name);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        const QJsonValue scale = object.value(QStringLiteral("scale"));
        if (scale.isDouble()) {
            const double value = scale.toDouble();
            // Whole numbers alone are accepted, then clamped: 3 stays 3, 0 becomes 1, 7 becomes 4,
            // and 2.5 leaves the default 2. Clamping before the cast keeps a huge number from
            // overflowing int.
            if (std::isfinite(value) && value == std::floor(value))
                scale_ = static_cast<int>(std::clamp(value, 1.0, 4.0));
        }
        const QJsonValue full = object.value(QStringLiteral("fullscreen"));
        if (full.isBool()) fullscreen = full.toBool();
    } catch (const std::exception& failure) {
        scale_ = default_scale;
        fullscreen = false;
        QMessageBox::warning(this, tr("Settings error"), QString::fromUtf8(failure.what()));
    }
}

// Failure is never fatal here: audio_sink_ and audio_device_ stay null, and tick() and
// toggle_pause() test them before use.
void PlayerWindow::open_audio() {
    const auto spec = core_.audio_spec();
    if (!spec) {
        print_line(stdout, "No audio spec available, skipping audio initialization");
        return;
    }
    QAudioFormat format;
    // tick() writes the core's samples as raw bytes, so this format must match their type.
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(spec->channels);
    format.setSampleRate(static_cast<int>(spec->sample_rate));
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QString reason;
    if (device.isNull()) {
        reason = tr("No audio output device");
    } else if (!device.isFormatSupported(format)) {
        reason = tr("Audio format not supported");
    } else {
        audio_sink_ = new QAudioSink(device, format, this);
        // In this push mode the sink hands back the device to write into and keeps ownership of
        // it. On failure both pointers are cleared together, so none is left pointing into a
        // deleted sink.
        audio_device_ = audio_sink_->start();
        if (audio_device_ == nullptr || audio_sink_->error() != QAudio::NoError) {
            reason = tr("Audio output could not be started");
            audio_device_ = nullptr;
            delete audio_sink_;
            audio_sink_ = nullptr;
        }
    }
    if (reason.isEmpty()) return;
    // Without sound the game still plays; the reason is said once.
    print_line(stderr, fmt::format("Playing without sound: {}", reason.toStdString()));
    // statusBar() creates the bar on first use. That is why the constructor opens the audio before
    // fit_to_scale, which then counts the bar's height.
    statusBar()->showMessage(tr("Playing without sound: %1").arg(reason));
}

// Resizes so that the video area gets the frame times the scale. A 256 by 224 frame at scale 2
// under a 24 pixel menu bar needs 512 by 472.
void PlayerWindow::fit_to_scale() {
    const FrameView frame = core_.frame();
    int extra = menuBar()->sizeHint().height();
    // Looks for an existing status bar, because calling statusBar() would create one and take up
    // space for nothing.
    if (QStatusBar* status = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly); status != nullptr) {
        extra += status->sizeHint().height();
    }
    resize(scale_ * static_cast<int>(frame.width), extra + scale_ * static_cast<int>(frame.height));
}

// Runs once from the constructor. The loops capture slot and n by value, since each action fires
// long after its loop has ended.
void PlayerWindow::build_menus(bool fullscreen) {
    QMenu* saves = menuBar()->addMenu(tr("&Saves"));
    QMenu* quick = saves->addMenu(tr("Quick Slot"));
    QAction* quick_save = quick->addAction(tr("Save\tF5"));
    quick_save->setShortcut(QKeySequence(Qt::Key_F5));
    connect(quick_save, &QAction::triggered, this, [this] { save_slot(0); });
    QAction* quick_load = quick->addAction(tr("Load\tF8"));
    quick_load->setShortcut(QKeySequence(Qt::Key_F8));
    connect(quick_load, &QAction::triggered, this, [this] { load_slot(0); });
    for (int slot = 1; slot < slot_count; ++slot) {
        QMenu* numbered = saves->addMenu(tr("Slot %1").arg(slot));
        connect(numbered->addAction(tr("Save")), &QAction::triggered, this, [this, slot] { save_slot(slot); });
        connect(numbered->addAction(tr("Load")), &QAction::triggered, this, [this, slot] { load_slot(slot); });
    }

    QMenu* emulation = menuBar()->addMenu(tr("&Emulation"));
    pause_action_ = emulation->addAction(tr("&Pause"));
    pause_action_->setCheckable(true);
    pause_action_->setShortcut(QKeySequence(Qt::Key_Space));
    // Connected to toggled, so a change of the check mark made in code pauses or resumes the game
    // just as a click does.
    connect(pause_action_, &QAction::toggled, this, &PlayerWindow::toggle_pause);
    QAction* reset = emulation->addAction(tr("&Reset"));
    reset->setShortcut(QKeySequence(tr("Ctrl+R")));
    connect(reset, &QAction::triggered, this, &PlayerWindow::reset_core);

    QMenu* video = menuBar()->addMenu(tr("&Video"));
    QMenu* scale = video->addMenu(tr("&Scale"));
    for (int n = 1; n <= 4; ++n) {
        connect(scale->addAction(tr("Scale %1").arg(n)), &QAction::triggered, this, [this, n] { set_scale(n); });
    }
    QAction* full = video->addAction(tr("&Fullscreen"));
    full->setCheckable(true);
    full->setChecked(fullscreen);
    full->setShortcut(QKeySequence(Qt::Key_F11));
    connect(full, &QAction::triggered, this, &PlayerWindow::toggle_fullscreen);
}

// A paused game gets no next frame; toggle_pause starts the timer again itself.
void PlayerWindow::schedule_next_frame() {
    if (paused()) return;
    frame_timer_->start(pacer_.advance(FramePacer::Clock::now()));
}

// The order within a frame counts: input is pushed first so this frame sees it, and a quick save
// or load happens before the core runs on, so a save captures the state that belongs to the
// picture on screen.
void PlayerWindow::tick() {
    // With several games open, the pad plays the active window alone. The others take an empty
    // state, which also releases whatever the pad held there.
    const GamepadState state = isActiveWindow() ? gamepad_.poll() : GamepadState{};
    pad_ = state.buttons;
    push_buttons();
    if (state.quick_save) save_slot(0);
    if (state.quick_load) load_slot(0);
    core_.run_frame();
    video_->set_frame(core_.frame());
    // Samples are taken from the core on each frame, whether or not there is a device to play
    // them.
    const auto samples = core_.drain_audio();
    if (audio_device_ != nullptr && !samples.empty()) {
        // What does not fit into the sink's buffer is dropped rather than queued here.
        audio_device_->write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size_bytes()));
    }
}

// Sends the state of each button the controller has, not just changes, so releases reach the core
// too. Keyboard and pad are joined with "or": letting go of A on the pad leaves it pressed while X
// is still down on the keyboard.
void PlayerWindow::push_buttons() {
    if (!controller_) return;
    for (const Button button : controller_->buttons) {
        const auto id = static_cast<std::size_t>(button);
        // The id indexes both button arrays, so a button outside their range is skipped.
        if (id >= button_count) continue;
        core_.set_button(controller_->id, button, keyboard_[id] || pad_[id]);
    }
}

void PlayerWindow::save_slot(int slot) {
    try {
        const QString path = state_file(slot);
        const std::vector<std::uint8_t> bytes = core_.save_state();
        const QString error = write_file_atomically(
            path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        // Turns the returned error text into an exception, so a failed write and a failed core
        // snapshot share one message.
        if (!error.isEmpty()) throw Error(error.toStdString());
        print_line(stdout, fmt::format("Saved state to {}", path.toStdString()));
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, tr("Save State Failed"),
                              tr("Unable to save the state:\n%1").arg(QString::fromUtf8(failure.what())));
    }
}

// Has four ways to end without loading: no path, an empty slot, an unreadable file, and a state
// the core refuses. Just the empty slot counts as normal and gets a plain notice.
void PlayerWindow::load_slot(int slot) {
    QString path;
    try {
        path = state_file(slot);
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, tr("Load State Failed"),
                              tr("Unable to load the state:\n%1").arg(QString::fromUtf8(failure.what())));
        return;
    }
    auto bytes = file_io::read_file(QFile::encodeName(path).toStdString(), file_io::savestate);
    // Must be tested before the general error below, or an empty slot would be reported as a read
    // failure.
    if (!bytes && bytes.error().missing()) {
        QMessageBox::information(this, tr("Load State"), tr("This slot is empty."));
        return;
    }
    if (!bytes) {
        QMessageBox::critical(this, tr("Load State Failed"),
                              tr("Unable to read the state:\n%1").arg(QString::fromStdString(bytes.error().message())));
        return;
    }
    try {
        core_.load_state(*bytes);
        // Shows the loaded picture right away; while paused no tick would come to do it.
        video_->set_frame(core_.frame());
        print_line(stdout, fmt::format("Loaded state from {}", path.toStdString()));
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, tr("Load State Failed"),
                              tr("Unable to load the state:\n%1").arg(QString::fromUtf8(failure.what())));
    }
}

void PlayerWindow::read_save_ram() {
    auto bytes = file_io::read_file(QFile::encodeName(save_ram_path_).toStdString(), file_io::save_ram);
    // No file yet is the normal case for a game played for the first time, so nothing is reported.
    if (!bytes && bytes.error().missing()) return;
    if (!bytes) {
        // The file is there but could not be read. Persistence is switched off so that a later
        // flush does not replace it with the fresh memory of this session.
        core_.inhibit_save_ram_persistence();
        print_line(stderr, fmt::format("Failed to read save RAM from {}: {}", save_ram_path_.toStdString(),
                                       bytes.error().message()));
        return;
    }
    if (!core_.load_save_ram(*bytes)) {
        print_line(stderr,
                   fmt::format("Stored save RAM has the wrong size for this ROM: {}", save_ram_path_.toStdString()));
    }
}

// Called by the timer and by the destructor. Empty memory writes nothing, so it cannot replace a
// stored save with an empty file. Errors go to stderr, as a message box could come back every 15
// seconds.
void PlayerWindow::flush_save_ram() {
    if (save_ram_path_.isEmpty()) return;
    const auto bytes = core_.persistable_save_ram();
    if (bytes.empty()) return;
    const QString error = write_file_atomically(
        save_ram_path_, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    if (!error.isEmpty()) {
        print_line(stderr, fmt::format("Failed to write save RAM to {}: {}", save_ram_path_.toStdString(),
                                       error.toStdString()));
    }
}

// Reads the window's state at the time of the call, so callers change scale or full screen first.
// The result looks like {"fullscreen":false,"scale":3}, the names read_settings looks up.
void PlayerWindow::save_frontend_settings() {
    QJsonObject object;
    object.insert(QStringLiteral("scale"), scale_);
    object.insert(QStringLiteral("fullscreen"), isFullScreen());
    try {
        settings_saver_->save(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
    } catch (const std::exception& failure) {
        QMessageBox::warning(this, tr("Settings error"), QString::fromUtf8(failure.what()));
    }
}

// Runs on the UI thread for the saver's worker. The flag records that trouble was mentioned, so
// "Settings saved" appears just after a wait or an error and ordinary saves stay silent.
void PlayerWindow::show_settings_reports() {
    for (const SettingsSaver::Report& report : settings_saver_->take_reports()) {
        if (report.saved) {
            if (std::exchange(settings_unsaved_said_, false)) statusBar()->showMessage(tr("Settings saved"), 5000);
        } else if (report.waiting) {
            // Said once while the lock stays held; the retries say nothing more.
            if (!std::exchange(settings_unsaved_said_, true))
                statusBar()->showMessage(tr("Settings not saved yet: %1").arg(QString::fromStdString(report.text)));
        } else {
            settings_unsaved_said_ = true;
            QMessageBox::warning(this, tr("Settings error"), QString::fromStdString(report.text));
        }
    }
}

void PlayerWindow::set_scale(int scale) {
    scale_ = std::clamp(scale, 1, 4);
    fit_to_scale();
    save_frontend_settings();
}

void PlayerWindow::toggle_fullscreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
    save_frontend_settings();
}

// Pushes the releases at once instead of leaving them to the next tick, which does not come while
// paused. A key still held down has to be pressed again, as auto-repeat is ignored; a held pad
// button returns with the next poll.
void PlayerWindow::clear_buttons() {
    keyboard_.fill(false);
    pad_.fill(false);
    push_buttons();
}

void PlayerWindow::toggle_pause(bool paused) {
    clear_buttons();
    paused_ = paused;
    if (paused) {
        frame_timer_->stop();
        if (audio_sink_ != nullptr) audio_sink_->suspend();
        return;
    }
    if (audio_sink_ != nullptr) audio_sink_->resume();
    // Begins a new schedule, as the constructor does, instead of advancing the old one, whose
    // times date from before the pause.
    frame_timer_->start(pacer_.start(FramePacer::Clock::now()));
    video_->setFocus();
}

// Released buttons keep the restarted game from seeing old input, and the new picture is shown
// here so that a reset is visible while paused too.
void PlayerWindow::reset_core() {
    clear_buttons();
    core_.reset();
    video_->set_frame(core_.frame());
}

bool PlayerWindow::event(QEvent* event) {
    // A button held while the window loses focus would otherwise stay pressed for good.
    if (event->type() == QEvent::WindowDeactivate) clear_buttons();
    // The event is watched, not consumed, so the base class still gets it.
    return QMainWindow::event(event);
}

// Returns true when the key was used as a pad button; on false the caller handles it as an
// ordinary key. Auto-repeat counts as unused, since the button is already held.
bool PlayerWindow::key_to_button(QKeyEvent* event, bool pressed) {
    if (event->isAutoRepeat()) return false;
    const auto button = key_button(event->key());
    if (!button || !controller_) return false;
    // A key mapped to a button this controller lacks stays free: S means X, so on a pad without X
    // the key goes on to the base class.
    if (std::find(controller_->buttons.begin(), controller_->buttons.end(), *button) == controller_->buttons.end())
        return false;
    keyboard_[static_cast<std::size_t>(*button)] = pressed;
    push_buttons();
    event->accept();
    return true;
}

void PlayerWindow::keyPressEvent(QKeyEvent* event) {
    if (key_to_button(event, true)) return;
    // Escape is not in the key map, so it gets this far. It ends full screen and stores that
    // choice; in a normal window it goes on to the base class.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        showNormal();
        save_frontend_settings();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Uses the same mapping as the press, so whichever key set a button also clears it.
void PlayerWindow::keyReleaseEvent(QKeyEvent* event) {
    if (key_to_button(event, false)) return;
    QMainWindow::keyReleaseEvent(event);
}

}  // namespace zelvo::player
