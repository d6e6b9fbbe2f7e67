/*
 * Turns library roots into a sorted list of identified games and sends it once through a
 * one-message channel. Each root is walked with an explicit stack, and files with a known type are
 * resolved, read, inspected and given a title; problems are collected in a shared state instead of
 * stopping the scan. Sorting happens after all roots are done. A cancelled scan sends nothing, and
 * the owner then finds the channel closed without a message.
 */
#include "worker/library_scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "catalog/titles.hpp"
#include "search/unicode.hpp"
#include "worker/thread.hpp"
#include "zelvo/common/text.hpp"
#include "zelvo/core-api/game_database.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::launcher::worker {

namespace fs = std::filesystem;

namespace {

struct ScanState {
    std::vector<catalog::GameEntry> games;
    std::vector<std::string> errors;
    std::uint64_t error_count = 0;
    // Canonical paths already met, shared by all roots of one scan.
    std::unordered_set<std::string> taken;

    // Counts every error but keeps only the first texts: 40 errors give 32 texts and a count of
    // 40.
    void record(std::string text) {
        ++error_count;
        if (errors.size() < SCAN_ERROR_LIMIT) {
            errors.push_back(std::move(text));
        }
    }
};

std::string walk_error(const fs::path& path, const std::error_code& ec) {
    if (path.empty()) {
        return ec.message();
    }
    return fmt::format("IO error for operation on {}: {}", path.string(), ec.message());
}

// Tries the game database, then the cartridge header, then the file name without its extension. A
// header title of nothing but white space counts as absent. Needs the entry's record and path to
// be set already.
std::string title_for(const catalog::GameEntry& entry, const CartridgeInfo& info) {
    if (auto name = game_database::display_title(entry.record ? entry.record->name : std::nullopt)) {
        return *name;
    }
    if (const auto header = text::trim_white_space(info.title); !header.empty()) {
        return std::string(header);
    }
    return text::decode_utf8_lossy(entry.path.stem().native());
}

void take_file(const fs::path& walked, ScanState& state) {
    if (!cores::detect_system(walked)) {
        return;  // files of other types are not errors
    }
    std::error_code ec;
    auto canonical = fs::canonical(walked, ec);
    if (ec) {
        state.record(fmt::format("{}: {}", walked.string(), ec.message()));
        return;
    }
    // Overlapping roots such as /roms and /roms/snes reach the same file twice. Inserting before
    // the file is read means that a bad one is also reported only once.
    if (!state.taken.insert(canonical.native()).second) {
        return;
    }
    const auto shown = canonical.string();
    // A root may itself be a link, so the resolved name can have another extension than the walked
    // one; the resolved name decides the system.
    const auto system = cores::detect_system(canonical);
    if (!system) {
        state.record(fmt::format("{}: {}", shown, system.error().message()));
        return;
    }
    auto bytes = zelvo::core_factory::read_rom_limited(canonical);
    if (!bytes) {
        state.record(fmt::format("{}: {}", shown, bytes.error()));
        return;
    }
    auto info = core_factory::inspect_rom(*system, std::move(*bytes));
    if (!info) {
        state.record(fmt::format("{}: {}", shown, info.error().message()));
        return;
    }
    catalog::GameEntry entry;
    entry.path = std::move(canonical);
    entry.sha1 = info->identity.sha1;
    entry.system = *system;
    if (info->region) {
        entry.region = info->region->tag;
        entry.region_code = info->region->code;
    }
    entry.video_standard = info->video_standard ? static_cast<std::uint8_t>(*info->video_standard) : 2;
    // A lookup that finds nothing yields a default record; leaving the entry's record empty then
    // lets the title fall back to the header.
    if (auto record = game_database::lookup(*system, info->identity); record != game_database::GameRecord{}) {
        entry.record = std::move(record);
    }
    entry.title = title_for(entry, *info);
    state.games.push_back(std::move(entry));
}

// Depth first, a folder before its contents, links below the root neither followed nor taken, and
// a folder that cannot be read reported and passed over. False when cancelled.
bool walk(const fs::path& root, const std::atomic<bool>& cancel, ScanState& state) {
    std::error_code ec;
    // Follows links, unlike the check on entries further down, so a root may be a link to a folder
    // or a ROM.
    const auto root_status = fs::status(root, ec);
    if (cancel.load(std::memory_order_relaxed)) {
        return false;
    }
    if (ec) {
        state.record(walk_error(root, ec));
        // An unreadable root still returns true, so the scan goes on with the remaining roots.
        return true;
    }
    if (!fs::is_directory(root_status)) {
        take_file(root, state);
        return true;
    }
    std::vector<fs::directory_iterator> stack;
    stack.emplace_back(root, ec);
    if (ec) {
        stack.clear();
        state.record(walk_error(root, ec));
        return true;
    }
    while (!stack.empty()) {
        auto& it = stack.back();
        if (it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        // Copied because advancing the iterator invalidates the entry it refers to.
        const fs::directory_entry item = *it;
        // Advances before any child is pushed: the parent already points past this folder when the
        // walk returns to it, and a push may reallocate the stack and leave this reference
        // dangling.
        it.increment(ec);
        if (ec) {
            // The rest of this folder cannot be read; report it and leave the folder.
            state.record(walk_error(item.path().parent_path(), ec));
            // Only the rest of the folder is given up; the entry copied above is still handled
            // below.
            stack.pop_back();
            ec.clear();
        }
        if (cancel.load(std::memory_order_relaxed)) {
            return false;
        }
        const auto type = item.symlink_status(ec).type();
        if (ec) {
            state.record(walk_error(item.path(), ec));
            ec.clear();
            continue;
        }
        if (type == fs::file_type::symlink) {
            continue;
        }
        if (type == fs::file_type::directory) {
            fs::directory_iterator child(item.path(), ec);
            if (ec) {
                state.record(walk_error(item.path(), ec));
                ec.clear();
                continue;
            }
            stack.push_back(std::move(child));
            continue;
        }
        take_file(item.path(), state);
    }
    return true;
}

}  // namespace

LibraryScan::~LibraryScan() {
    // Drops an undelivered message and makes a later send do nothing. The walk itself stops early
    // only through the cancel flag.
    if (results) {
        results->close_receiver();
    }
}

std::expected<System, LoadError> system_for_path(const fs::path& path) { return cores::detect_system(path); }

void scan_library(std::vector<fs::path> roots, const std::atomic<bool>& cancel, ScanChannel& out) {
    ScanState state;
    for (const auto& root : roots) {
        if (!walk(root, cancel, state)) {
            return;
        }
    }
    if (state.games.size() >= 2) {
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(state.games.size());
        for (std::size_t i = 0; i < state.games.size(); ++i) {
            // Lowers each title once here instead of in every comparison, and keeps the index to
            // find the game again.
            keys.emplace_back(search::lower_full(state.games[i].title), i);
        }
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) {
                return a.first < b.first;
            }
            // Equal titles are ordered by path, which is unique after the duplicate check. The
            // games may be moved only after sorting, since this comparison still reads them.
            return state.games[a.second].path < state.games[b.second].path;
        });
        std::vector<catalog::GameEntry> sorted;
        sorted.reserve(keys.size());
        for (const auto& key : keys) {
            sorted.push_back(std::move(state.games[key.second]));
        }
        state.games = std::move(sorted);
    }
    if (cancel.load(std::memory_order_relaxed)) {
        return;
    }
    out.send({std::move(state.games), std::move(state.errors), state.error_count});
}

std::expected<LibraryScan, std::string> spawn_library_scan(std::vector<fs::path> roots) {
    LibraryScan scan;
    scan.results = std::make_shared<ScanChannel>();
    scan.cancel = std::make_shared<std::atomic<bool>>(false);
    // The thread shares ownership of the channel and the flag, so both outlive a handle dropped
    // during the scan.
    auto started = spawn_detached("launcher-library",
                                  [roots = std::move(roots), channel = scan.results, cancel = scan.cancel]() mutable {
                                      // A scan that dies leaves the channel closed without a message, which the owner
                                      // reports.
                                      try {
                                          scan_library(std::move(roots), *cancel, *channel);
                                      } catch (...) {}
                                      // Runs whether the scan sent, was cancelled or threw. A
                                      // message already sent is still received, as the receiver
                                      // looks for one before it checks for closure.
                                      channel->close_sender();
                                  });
    if (!started) {
        return std::unexpected(started.error());
    }
    return scan;
}

}  // namespace zelvo::launcher::worker
