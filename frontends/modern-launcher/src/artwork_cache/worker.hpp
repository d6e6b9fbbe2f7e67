#pragma once
// The two artwork workers and the pool they share with the window thread: a queue of requests, a
// queue of results, the generation the window thread accepts and a stop flag, all behind one lock
// with one wake-up condition. A job fetches a game's metadata and six image sources through the
// disk cache, decodes five surfaces and picks the accent colour, without holding the lock.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artwork_cache/artwork.hpp"

namespace zelvo::artwork_cache {

inline constexpr std::string_view cancelled_text = "Artwork request cancelled";
inline constexpr std::size_t max_queued_requests = 16;
inline constexpr std::size_t max_queued_results = 2;

struct ArtworkRequest {
    ArtworkKey key;
    std::uint64_t generation = 0;
};

struct ArtworkResult {
    ArtworkKey key;
    std::expected<ArtworkBundle, std::string> outcome;
    std::uint64_t generation = 0;
};

struct ArtworkPool {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<ArtworkRequest> requests;
    std::deque<ArtworkResult> results;
    std::uint64_t generation = 0;
    bool stop = false;
};

// Window thread side.
// Appends a request of the current generation while fewer than 16 wait, and wakes one worker.
bool queue_request(ArtworkPool& pool, const ArtworkKey& key, std::uint64_t generation);
// Every queued result, oldest first; wakes the workers waiting for room.
std::vector<ArtworkResult> take_results(ArtworkPool& pool);
// Moves the pool to `generation`, abandoning queued and running work.
void set_generation(ArtworkPool& pool, std::uint64_t generation);
// Sets the stop flag and empties both queues; the workers return at their next look.
void shut_down(ArtworkPool& pool);

// Worker side.
// "Artwork request cancelled" when the pool stopped or moved to another generation.
std::optional<std::string> check_cancelled(ArtworkPool& pool, std::uint64_t generation);
// The whole job for one request.
std::expected<ArtworkBundle, std::string> fetch_artwork(const ArtworkRequest& request, ArtworkPool& pool);

using Job = std::function<std::expected<ArtworkBundle, std::string>(const ArtworkRequest&, ArtworkPool&)>;
// The worker loop: takes requests until the stop flag is seen. A job that throws gives an error
// result for its key and the loop goes on.
void run_worker(const std::shared_ptr<ArtworkPool>& pool, const Job& job = fetch_artwork);

// Starts the detached threads "launcher-art-0" and "launcher-art-1" (the HTTPS library is set up
// before them); the error of a thread that cannot start.
std::expected<void, std::string> start_workers(const std::shared_ptr<ArtworkPool>& pool, const Job& job = fetch_artwork,
                                               int count = 2);

}  // namespace zelvo::artwork_cache
