/*
 * Passes load requests from an owner to a worker loop and returns the outcomes through one
 * mutex-guarded slot. The slot holds at most one waiting request and one result, and its
 * generation number tells whether a finished load still answers the latest submit or cancel. The
 * loop takes a request out, loads it without the lock, and stores the outcome only if the
 * generation has not moved since. Closing the slot ends the loop.
 */
#include "worker/core_load.hpp"

#include <fmt/format.h>

#include "worker/thread.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::launcher::worker {

void CoreLoadSlot::submit(LoadRequest next) {
    {
        std::lock_guard lock(mutex);
        ++generation;
        // Replaces a request still waiting. If the load for generation 1 is already running, the
        // number is now 2 and that load's outcome will be discarded.
        request.emplace(generation, std::move(next));
        result.reset();
    }
    wake.notify_one();
}

void CoreLoadSlot::cancel() {
    std::lock_guard lock(mutex);
    // No request carries the new number, so a load already running finishes without a match and
    // its outcome is dropped.
    ++generation;
    request.reset();
    result.reset();
}

void CoreLoadSlot::close() {
    {
        std::lock_guard lock(mutex);
        shutdown = true;
        request.reset();
        result.reset();
    }
    wake.notify_all();
}

std::optional<LoadOutcome> CoreLoadSlot::take() {
    std::lock_guard lock(mutex);
    auto out = std::move(result);
    // Moving from an optional leaves it engaged, so without this reset the next take would deliver
    // a hollow outcome.
    result.reset();
    return out;
}

CoreLoadHandle::~CoreLoadHandle() {
    // A moved-from handle has no slot; only the handle that still owns it may end the worker.
    if (slot) {
        slot->close();
    }
}

void CoreLoadHandle::submit(LoadRequest request) {
    slot->submit(std::move(request));
    pending = true;
}

void CoreLoadHandle::cancel() {
    slot->cancel();
    pending = false;
}

std::optional<LoadOutcome> CoreLoadHandle::take() {
    auto out = slot->take();
    if (out) {
        pending = false;
    }
    return out;
}

namespace {

LoadOutcome load_steps(const LoadRequest& request) {
    const auto& entry = request.entry;
    auto bytes = zelvo::core_factory::read_rom_limited(entry.path);
    if (!bytes) {
        return bytes.error();
    }
    // Has to come before the bytes are moved into the core below.
    if (core_factory::rom_identity(entry.system, *bytes).sha1 != entry.sha1) {
        return std::string("ROM changed since the library was scanned; rescan before launching");
    }
    auto core = core_factory::new_core(entry.system, std::move(*bytes), entry.path.filename().string());
    if (!core) {
        return core.error().message();
    }
    const auto interval = (*core)->frame_interval();
    if (!interval || interval->count() <= 0) {
        return std::string("Core does not report a valid frame interval");
    }
    LoadedGame loaded;
    loaded.data_dir = request.data_directory ? *request.data_directory : storage::base_dir();
    loaded.game = {entry.sha1, entry.system};
    loaded.frame_interval = *interval;
    loaded.system = entry.system;
    // What an earlier run stopped midway through a save left beside this game's files.
    storage::clear_stale_temporaries(loaded.data_dir, loaded.game);
    // A failed restore does not fail the load: the game is still delivered, with the reason added
    // to its notes.
    if (auto restored = storage::restore_save_ram(loaded.data_dir, loaded.game, **core, loaded.save_ram_persistence);
        !restored) {
        loaded.notes.push_back(
            fmt::format("Backup restore failed: {}. Existing backup is protected.", restored.error().message()));
    }
    loaded.core = std::move(*core);
    return loaded;
}

}  // namespace

// Turns any exception into a text outcome, so the worker loop goes on to its next request and the
// owner still gets an answer.
LoadOutcome load_game(const LoadRequest& request) {
    try {
        return load_steps(request);
    } catch (...) {
        return std::string("Core loader failed unexpectedly while opening this ROM");
    }
}

void load_core_job(const std::shared_ptr<CoreLoadSlot>& slot) {
    for (;;) {
        std::uint64_t generation = 0;
        std::optional<LoadRequest> request;
        {
            std::unique_lock lock(slot->mutex);
            slot->wake.wait(lock, [&] { return slot->request.has_value() || slot->shutdown; });
            if (slot->shutdown) {
                return;
            }
            generation = slot->request->first;
            request = std::move(slot->request->second);
            slot->request.reset();
        }
        // Runs unlocked, so submit, cancel and close need not wait for a load. Being declared
        // before the lock below, a rejected outcome is destroyed after the mutex is released.
        auto outcome = load_game(*request);
        std::lock_guard lock(slot->mutex);
        if (slot->shutdown) {
            return;
        }
        if (slot->generation == generation) {
            slot->result = std::move(outcome);
        }
    }
}

std::expected<void, std::string> spawn_core_loader(const std::shared_ptr<CoreLoadSlot>& slot) {
    return spawn_detached("launcher-core-load", [slot] { load_core_job(slot); });
}

}  // namespace zelvo::launcher::worker
