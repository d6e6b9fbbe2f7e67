#pragma once
// The launcher's behaviour around the `App` record: the worker handles, the input mapper, the
// animation state and the running game beside the fields the screens are composed from, and the
// operations that change them on input, ticks and worker results.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app.hpp"
#include "draw/upload.hpp"
#include "search/search.hpp"
#include "session/game.hpp"
#include "session/input.hpp"
#include "session/motion.hpp"
#include "worker/core_load.hpp"
#include "worker/folder_browse.hpp"
#include "worker/library_scan.hpp"
#include "zelvo/settings/background_writer.hpp"

namespace zelvo::launcher::app {

using session::Command;
using session::Instant;
using session::Transition;

inline constexpr std::chrono::seconds STATUS_DURATION{8};
// How long the exit waits for another program's lock to write what this run still holds.
inline constexpr std::chrono::milliseconds SETTINGS_EXIT_WAIT{2000};
inline constexpr std::array<float, 3> NEUTRAL_TINT = {118.0F / 255, 118.0F / 255, 128.0F / 255};

// Texture sets resident by key alone: the residence as the window thread last knew it, without
// the textures (the renderer keeps those).
class ResidentArtworkMap final : public draw::ArtworkResidence {
public:
    // Marks a set resident.
    const draw::ArtworkKey& operator[](const draw::ArtworkKey& key) { return *keys_.insert(key).first; }
    void erase(const draw::ArtworkKey& key) { keys_.erase(key); }
    void clear() { keys_.clear(); }
    bool holds_artwork(const draw::ArtworkKey& key) const override { return keys_.contains(key); }

private:
    std::unordered_set<draw::ArtworkKey, draw::ArtworkKeyHash> keys_;
};

// The renderer's name of a bundle's texture set.
draw::ArtworkKey gpu_artwork_key(const artwork_cache::ArtworkKey& key);

struct Launcher {
    Launcher(Settings settings, std::filesystem::path settings_path, Instant now);
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    App app;  // what the screens read
    std::filesystem::path settings_path;
    SessionOverrides overrides;  // the command line's folders and mute, never saved
    session::InputMapper input;
    session::Motion motion;
    session::IndexSpring menu_highlight, keyboard_column, keyboard_row;
    std::array<float, 3> theme_tint = NEUTRAL_TINT, theme_tint_target = NEUTRAL_TINT;

    std::optional<worker::LibraryScan> library_scan;
    worker::CoreLoadHandle core_load;
    std::optional<worker::FolderBrowseHandle> folder_request;
    std::optional<worker::FolderListing> folder_listing;  // the browser's listing, folders and ROMs only
    std::optional<worker::LoadedGame> pending_launch;
    std::optional<session::Session> session;
    session::AudioOpener audio_opener;
    std::optional<search::SearchState> search;
    std::map<System, std::string> last_selected;
    std::optional<std::uint64_t> uploaded_frame;
    std::uint64_t artwork_generation = 0;

    bool flipped = false;
    bool capturing_binding = false;
    bool dirty = true;
    bool status_visible = false;
    std::string ime_preedit;
    Instant started, last_tick, next_redraw;

    // Status line: a text for 8 s; an empty text shows nothing.
    void set_status(bool error, std::string text, Instant now);
    void clear_status();
    // Hands the settings to the settings writer, which saves them off the loop; a record that fails its checks
    // becomes an error status and gives false. The tick reports the write's outcome in the status line.
    bool save_settings(Instant now);
    // The settings writes off the loop, each kind the latest wanted: the record and the artwork key.
    enum SettingsWrite : std::size_t { RECORD_WRITE = 0, API_KEY_WRITE = 1, SETTINGS_WRITE_KINDS = 2 };
    std::unique_ptr<settings::BackgroundWriter> settings_writer;
    std::optional<std::string> held_api_key;                // committed and not yet in the file
    std::array<bool, SETTINGS_WRITE_KINDS> unsaved_said{};  // the status said this kind is not saved
    // Shows the outcomes of the writes since the last call; an artwork key written brings the artwork back.
    void take_settings_reports(Instant now);
    // A write is in progress or waits for another program's lock, or its outcome waits for the tick.
    bool settings_writing() const { return settings_writer->busy(); }
    // At exit: the record saved once more and everything held written, waiting at most `bound` for the lock;
    // for each kind left unwritten, the line that says why.
    std::vector<std::string> finish_settings_writes(std::chrono::milliseconds bound = SETTINGS_EXIT_WAIT);
    session::InputContext input_context() const;

    // One tick: worker results, input from the pads, the launch end, the game, and whether to redraw.
    // The game picture and the artwork go to `uploads` (the renderer), when there is one.
    bool tick(float dt, Instant now, const std::vector<session::GamepadInput>& pads, std::size_t pads_connected,
              draw::FrameUploads* uploads = nullptr);
    void perform_action(const Command& command, Instant now);
    void perform_all(const std::vector<Command>& commands, Instant now);

    void reset_library_view();
    void remember_selection();
    void apply_scan_result(worker::LibraryScanResult result, Instant now);
    void select_game(std::size_t index, Instant now);
    bool select_console(System system);
    bool step_console(int delta);
    void open_overlay(Screen overlay, std::size_t row, Instant now);
    void release_held_input();
    void resume();
    void restart_artwork_requests();

    void open_search(Instant now);
    void close_search();
    void refresh_search();
    std::vector<search::SearchCandidate> search_candidates() const;
    bool insert_search_text(std::string_view text);

    void launch(Instant now);
    void cancel_launch(Instant now);
    // Starts the loaded game; the session it replaces writes its save RAM first.
    void start_session(Instant now);
    void step_session(Instant now, draw::FrameUploads* uploads);
    void leave_game(Instant now);
    void quick_save(Instant now);
    void quick_load(Instant now);
    // Backs up the running game's save RAM: an error text when it failed.
    std::optional<std::string> backup_session();
    void set_window_active(bool active);
    void play_cue(std::uint8_t id, Instant now);
    float volume() const { return app.settings.effective_volume(overrides); }

    // The settings page and its sub-pages.
    void adjust_setting(int delta, Instant now);
    void activate_settings_row(Instant now);
    void rescan_library(Instant now);
    void add_library_root(std::filesystem::path path, Instant now);
    void cycle_cartridge_finish(int delta, Instant now);
    void set_cartridge_finish(std::optional<std::string> id, Instant now);
    void finish_api_key_entry(bool commit, Instant now);

    // One artwork step: results stored, requests for the games around the selection (nearest first),
    // the accent of the selected game, and at most one GPU upload. True when an upload was tried.
    bool update_artwork_residency(draw::FrameUploads* uploads, Instant now);
    artwork_cache::ArtworkKey artwork_key(std::size_t index) const;
    // The key whose textures are drawn for a library entry: the kept key of the same game at another
    // size while only that one is resident, else the current key.
    artwork_cache::ArtworkKey shown_artwork_key(std::size_t index) const;
    // Which resident texture set each entry around the selection and the scroll position shows.
    void rebuild_shown_artwork(const draw::ArtworkResidence* resident);
    std::map<std::size_t, artwork_cache::ArtworkKey> shown_artwork;
    std::optional<std::uint64_t> residency_stamp;
    Instant residency_due{};

    bool library_blocked() const;
    // Copies what the screens show of the runtime state into `app`.
    void sync_view();

private:
    void want_record_write();
    std::size_t menu_row_count() const;
    void perform_search(const Command& command, Instant now);
    void perform_menu(const Command& command, Instant now);
    void perform_library(const Command& command, Instant now);
    void open_search_result(Instant now);
    void take_core_load(Instant now);
};

}  // namespace zelvo::launcher::app
