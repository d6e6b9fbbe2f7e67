#pragma once
// Core loading on the "launcher-core-load" thread: the chosen game's ROM read again, checked
// against the scan, turned into a core with its stored save RAM; only the newest request's outcome
// is delivered.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalog/game_entry.hpp"
#include "zelvo/core-api/core.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::launcher::worker {

struct LoadRequest {
    catalog::GameEntry entry;
    std::optional<std::filesystem::path> data_directory;
};

struct LoadedGame {
    std::filesystem::path data_dir;
    GameKey game;
    storage::SaveRamPersistence save_ram_persistence = storage::SaveRamPersistence::create();
    std::vector<std::string> notes;
    std::chrono::nanoseconds frame_interval{};
    std::unique_ptr<Core> core;
    System system = System::Snes;
};

using LoadOutcome = std::variant<std::string, LoadedGame>;

struct CoreLoadSlot {
    std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t generation = 0;
    std::optional<std::pair<std::uint64_t, LoadRequest>> request;
    std::optional<LoadOutcome> result;
    bool shutdown = false;

    void submit(LoadRequest request);
    void cancel();
    void close();
    std::optional<LoadOutcome> take();
};

// The window thread's side: the shared slot and whether an outcome is awaited.
struct CoreLoadHandle {
    std::shared_ptr<CoreLoadSlot> slot = std::make_shared<CoreLoadSlot>();
    bool pending = false;

    CoreLoadHandle() = default;
    CoreLoadHandle(CoreLoadHandle&&) = default;
    CoreLoadHandle& operator=(CoreLoadHandle&&) = default;
    ~CoreLoadHandle();

    void submit(LoadRequest request);
    void cancel();
    std::optional<LoadOutcome> take();
};

// One request, steps from reading to the restored save RAM; never throws.
LoadOutcome load_game(const LoadRequest& request);
void load_core_job(const std::shared_ptr<CoreLoadSlot>& slot);
std::expected<void, std::string> spawn_core_loader(const std::shared_ptr<CoreLoadSlot>& slot);

}  // namespace zelvo::launcher::worker
