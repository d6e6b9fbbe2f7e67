#pragma once
// The library scan: library roots (folders or single ROM files) walked on the "launcher-library"
// thread into identified, ordered games, delivered as one message.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/game_entry.hpp"
#include "zelvo/core-api/cores.hpp"

namespace zelvo::launcher::worker {

inline constexpr std::size_t SCAN_ERROR_LIMIT = 32;

struct LibraryScanResult {
    std::vector<catalog::GameEntry> games;
    std::vector<std::string> errors;  // the first 32 met
    std::uint64_t error_count = 0;    // all of them
};

// A channel with room for one message. The sender's end going away closes it.
template <typename T>
class OneShotChannel {
public:
    enum class Poll : std::uint8_t { Empty, Message, Closed };

    void send(T value) {
        std::lock_guard lock(mutex_);
        if (receiver_alive_ && !message_) {
            message_ = std::move(value);
        }
    }
    void close_sender() {
        std::lock_guard lock(mutex_);
        sender_alive_ = false;
    }
    void close_receiver() {
        std::lock_guard lock(mutex_);
        receiver_alive_ = false;
        message_.reset();
    }
    Poll try_receive(std::optional<T>& out) {
        std::lock_guard lock(mutex_);
        if (message_) {
            out = std::move(message_);
            message_.reset();
            return Poll::Message;
        }
        return sender_alive_ ? Poll::Empty : Poll::Closed;
    }

private:
    std::mutex mutex_;
    std::optional<T> message_;
    bool sender_alive_ = true;
    bool receiver_alive_ = true;
};

using ScanChannel = OneShotChannel<LibraryScanResult>;

// The owner's handle. Cancel by setting `cancel` and dropping the handle.
struct LibraryScan {
    std::shared_ptr<ScanChannel> results;
    std::shared_ptr<std::atomic<bool>> cancel;
    bool finished = false;

    LibraryScan() = default;
    LibraryScan(LibraryScan&&) = default;
    LibraryScan& operator=(LibraryScan&&) = default;
    ~LibraryScan();
};

// SNES for "sfc"/"smc", GBA for "gba", in any ASCII case; `UnknownFormat` with the path otherwise.
std::expected<System, LoadError> system_for_path(const std::filesystem::path& path);

// The thread body: at most one message on `out`.
void scan_library(std::vector<std::filesystem::path> roots, const std::atomic<bool>& cancel, ScanChannel& out);

std::expected<LibraryScan, std::string> spawn_library_scan(std::vector<std::filesystem::path> roots);

}  // namespace zelvo::launcher::worker
