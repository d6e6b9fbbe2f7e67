#pragma once
// One running game: the core handle driven once per frame by a precise timer, its picture in a
// VideoWidget, its samples pushed to a Qt audio sink, the keyboard and the first gamepad as the
// pad, battery save RAM kept in the data directory, eleven savestate slots, and the window's
// scale and fullscreen choice in the `classic` settings table.

#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>
#include <optional>

#include "frame_pacer.hpp"
#include "gamepad.hpp"
#include "zelvo/core-handle/core_handle.hpp"

class QAudioSink;
class QAction;
class QIODevice;
class QKeyEvent;
class QTimer;

namespace zelvo::player {

class VideoWidget;

class PlayerWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int slot_count = 11;  // 0 the quick slot, 1..10 the numbered ones
    static constexpr int button_count = 12;

    // Throws zelvo::Error "Unable to open ROM: {}" or the core handle's error.
    PlayerWindow(System system, const QString& rom_path, const QString& title, QWidget* parent = nullptr);
    ~PlayerWindow() override;

    void tick();
    void save_slot(int slot);
    void load_slot(int slot);
    void flush_save_ram();
    // Hands the scale and the full-screen flag to the background save; the status bar says when the save waits
    // for another program's lock, a warning when it fails.
    void save_frontend_settings();
    void push_buttons();
    void set_scale(int scale);
    void toggle_fullscreen();
    void toggle_pause(bool paused);
    void reset_core();

    // The game this window plays: its system slug and the ROM's SHA-1.
    QString game_key() const { return game_key_; }
    QString save_ram_path() const { return save_ram_path_; }
    QString state_file(int slot) const;
    int scale() const noexcept { return scale_; }
    bool has_audio() const noexcept { return audio_device_ != nullptr; }
    bool paused() const noexcept { return paused_; }
    VideoWidget* video() const noexcept { return video_; }
    CoreHandle& core() noexcept { return core_; }
    QTimer* frame_timer() const noexcept { return frame_timer_; }
    QAction* pause_action() const noexcept { return pause_action_; }
    QTimer* save_ram_timer() const noexcept { return save_ram_timer_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool key_to_button(QKeyEvent* event, bool pressed);
    void read_save_ram();
    void read_settings(bool& fullscreen);
    void open_audio();
    void build_menus(bool fullscreen);
    void fit_to_scale();
    void clear_buttons();
    void schedule_next_frame();
    void show_settings_reports();

    CoreHandle core_;
    QString save_ram_path_;
    int scale_ = 2;
    VideoWidget* video_ = nullptr;
    QTimer* frame_timer_ = nullptr;
    QTimer* save_ram_timer_ = nullptr;
    QAudioSink* audio_sink_ = nullptr;
    QIODevice* audio_device_ = nullptr;
    std::optional<ControllerInfo> controller_;
    Gamepad gamepad_;
    std::array<bool, button_count> keyboard_{};
    std::array<bool, button_count> pad_{};
    FramePacer pacer_;
    QAction* pause_action_ = nullptr;
    QString game_key_;
    bool paused_ = false;
    // The window's table of the settings file, written off the UI thread; ends with the window.
    std::unique_ptr<SettingsSaver> settings_saver_;
    bool settings_unsaved_said_ = false;  // the status bar or a warning said the settings are not saved
};

}  // namespace zelvo::player
