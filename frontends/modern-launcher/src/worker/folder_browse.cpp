/*
 * Lists folders for a browser on a worker thread, one request at a time. The handle puts a path
 * into a shared slot, the worker loop takes it out and lists it without holding the lock, and the
 * result goes back into the slot for the handle to take. A generation number, raised by each
 * submit, lets a listing in progress notice that it is outdated and keeps its result from being
 * delivered. Destroying the handle closes the slot, which ends the loop.
 */
#include "worker/folder_browse.hpp"

#include <fmt/format.h>

#include <functional>
#include <set>

#include "search/unicode.hpp"
#include "worker/thread.hpp"
#include "zelvo/common/text.hpp"

namespace zelvo::launcher::worker {

namespace fs = std::filesystem;

namespace {

struct OrderKey {
    bool is_file = false;
    std::string lowered;
    fs::path path;
    // Orders folders before files, since false sorts before true, then by lowered name, then by
    // path. The path matters because a set drops equal keys: "Demo" and "demo" both lower to
    // "demo" and one would vanish without it.
    auto operator<=>(const OrderKey& other) const {
        if (is_file != other.is_file) {
            return is_file <=> other.is_file;
        }
        if (const auto c = lowered <=> other.lowered; c != 0) {
            return c;
        }
        return path.compare(other.path) <=> 0;
    }
    // A hand-written three-way comparison does not bring an equality operator with it.
    bool operator==(const OrderKey& other) const { return (*this <=> other) == 0; }
};

struct Kept {
    OrderKey key;
    FolderEntry entry;
    bool operator<(const Kept& other) const { return key < other.key; }
};

void warn(FolderListing& listing, std::string text) {
    // Warnings past the limit are dropped silently, so those added at the end of a listing may not
    // appear.
    if (listing.warnings.size() < FOLDER_WARNING_LIMIT) {
        listing.warnings.push_back(std::move(text));
    }
}

}  // namespace

void FolderBrowseSlot::submit(fs::path path) {
    {
        std::lock_guard lock(mutex);
        ++generation;
        request.emplace(generation, std::move(path));
        result.reset();
    }
    wake.notify_one();
}

void FolderBrowseSlot::close() {
    {
        std::lock_guard lock(mutex);
        shutdown = true;
        request.reset();
        result.reset();
    }
    wake.notify_all();
}

std::optional<FolderOutcome> FolderBrowseSlot::take() {
    std::lock_guard lock(mutex);
    auto out = std::move(result);
    result.reset();
    return out;
}

FolderBrowseHandle::~FolderBrowseHandle() {
    // Null in a default-made or moved-from handle. Returning the handle from the spawn function
    // moves it, and the emptied original must not close the slot.
    if (slot) {
        slot->close();
    }
}

void FolderBrowseHandle::submit(fs::path path) {
    // Needs a slot, which a default-made handle does not have.
    slot->submit(std::move(path));
    pending = true;
}

std::optional<FolderOutcome> FolderBrowseHandle::take() {
    auto out = slot->take();
    if (out) {
        pending = false;
    }
    return out;
}

FolderListing list_drives() {
    FolderListing listing;
    const fs::path root = "/";
    listing.entries.push_back({root.string(), root, true});
    return listing;
}

// Text in the outcome means the folder could not be opened at all; trouble with a single entry
// only adds a warning.
std::optional<FolderOutcome> list_folder(const fs::path& path, const std::function<bool()>& still_wanted) {
    if (path.empty()) {
        return FolderOutcome{list_drives()};
    }
    std::error_code ec;
    const auto canonical = fs::canonical(path, ec);
    if (ec) {
        return FolderOutcome{fmt::format("Cannot open {}: {}", path.string(), ec.message())};
    }
    fs::directory_iterator it(canonical, ec);
    if (ec) {
        return FolderOutcome{fmt::format("Cannot list {}: {}", canonical.string(), ec.message())};
    }
    FolderListing listing;
    listing.directory = canonical;
    std::set<Kept> kept;
    std::size_t listable = 0;
    std::size_t links = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (!still_wanted()) {
            return std::nullopt;
        }
        if (ec) {
            warn(listing, ec.message());
            ec.clear();
            break;
        }
        const auto& item = *it;
        const auto status = item.symlink_status(ec);
        if (ec) {
            warn(listing, fmt::format("{}: {}", item.path().string(), ec.message()));
            ec.clear();
            continue;
        }
        if (fs::is_symlink(status)) {
            // Links are only counted, never listed or followed, and do not add to the listable
            // total.
            ++links;
            continue;
        }
        ++listable;
        // Whatever is neither a link nor a folder is shown as a file.
        const bool is_dir = fs::is_directory(status);
        auto name = text::decode_utf8_lossy(item.path().filename().native());
        Kept next{{!is_dir, search::lower_full(name), item.path()}, {std::move(name), item.path(), is_dir}};
        if (kept.size() < FOLDER_ENTRY_LIMIT) {
            kept.insert(std::move(next));
        } else if (next < *kept.rbegin()) {
            kept.erase(std::prev(kept.end()));
            kept.insert(std::move(next));
        }
    }
    if (links > 0) {
        warn(listing, fmt::format("{} symbolic links hidden", links));
    }
    if (listable > FOLDER_ENTRY_LIMIT) {
        listing.truncated = true;
        warn(listing,
             fmt::format("Showing the first {} entries of {}; choose a more specific configured root for additional "
                         "folders",
                         FOLDER_ENTRY_LIMIT, listable));
    }
    // The root has no relative part, so its parent is the empty path, which leads to the top
    // level; "/home" gives "/".
    const auto parent = canonical.has_relative_path() ? canonical.parent_path() : fs::path();
    // Not counted against the limit: a full listing has 1024 entries including this one.
    listing.entries.push_back({"..", parent, true});
    for (const auto& k : kept) {
        listing.entries.push_back(k.entry);
    }
    return FolderOutcome{std::move(listing)};
}

void browse_folder(const std::shared_ptr<FolderBrowseSlot>& slot) {
    for (;;) {
        std::uint64_t generation = 0;
        fs::path path;
        {
            std::unique_lock lock(slot->mutex);
            slot->wake.wait(lock, [&] { return slot->request.has_value() || slot->shutdown; });
            if (slot->shutdown) {
                return;
            }
            generation = slot->request->first;
            path = std::move(slot->request->second);
            slot->request.reset();
        }
        // Takes the slot's mutex for each check, so the listing must run while this thread does
        // not hold it.
        const auto still_wanted = [&] {
            std::lock_guard lock(slot->mutex);
            return !slot->shutdown && slot->generation == generation;
        };
        auto outcome = list_folder(path, still_wanted);
        std::lock_guard lock(slot->mutex);
        if (slot->shutdown) {
            return;
        }
        // Checked again under the lock, because a new submit may arrive after the listing's last
        // check.
        if (outcome && slot->generation == generation) {
            slot->result = std::move(outcome);
        }
    }
}

std::expected<FolderBrowseHandle, std::string> spawn_folder_browse(fs::path first) {
    FolderBrowseHandle handle;
    handle.slot = std::make_shared<FolderBrowseSlot>();
    // The thread may start waiting before or after the first submit; the wait tests the stored
    // request, so neither order loses it.
    auto started = spawn_detached("launcher-folders", [slot = handle.slot] { browse_folder(slot); });
    if (!started) {
        return std::unexpected(started.error());
    }
    handle.submit(std::move(first));
    return handle;
}

}  // namespace zelvo::launcher::worker
