// The worker loop with its back-pressure and generation checks, the window thread's queue
// operations, and the artwork job. A downloaded image is kept on disk only when it carries a PNG
// or JPEG signature and a readable header; a cached image that fails to decode is deleted so the
// next job downloads it again.

#include "artwork_cache/worker.hpp"

#include <pthread.h>

#include <array>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "artwork_cache/decode.hpp"
#include "zelvo/artwork/client.hpp"
#include "zelvo/artwork/disk_cache.hpp"

namespace zelvo::artwork_cache {
namespace {

// `fetch_artwork` downloads in this order and picks sources by index, so the order must stay in
// step with it: 3 is support-texture, 4 is support-texture-front and 5 is support-texture-top.
constexpr std::array<std::string_view, 6> art_kinds = {
    "box-front", "box-back", "box-spine", "support-texture", "support-texture-front", "support-texture-top"};

// One kind's encoded image on its way from `fetch_source` to the decoder. Without `bytes` there is
// no image for the kind, which is not an error.
struct Source {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<std::filesystem::path> path;  // the cache file of the variant, when there is one
};

// Loads one kind through the disk cache. An error ends the whole job, whereas a kind the record
// does not list gives an empty Source.
std::expected<Source, std::string> fetch_source(const ArtworkRequest& request, ArtworkPool& pool,
                                                const metadata::Metadata& record, std::string_view kind) {
    if (auto cancelled = check_cancelled(pool, request.generation)) return std::unexpected(std::move(*cancelled));
    const GameKey game{request.key.game_key, request.key.system};
    // Handed to the loader so that it can ask about cancellation while it works, not only between
    // kinds.
    const artwork::CancelCheck cancel = [&] { return check_cancelled(pool, request.generation); };
    const artwork::StoreCheck storable = [](std::span<const std::uint8_t> bytes) {
        return artwork::probe_image(bytes).has_value();
    };
    auto bytes = artwork::load_source(game, record, kind, request.key.region.tag, cancel, storable);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    Source source{std::move(*bytes), std::nullopt};
    // Picks the variant again only to learn its cache path, which the job needs if the image fails
    // to decode. The path is set even when the image was not stored.
    if (const auto variant = artwork::pick_variant(record.art, kind, request.key.region.tag)) {
        source.path = artwork::source_path(game, *variant);
    }
    return source;
}

}  // namespace

// Returns false without queueing when the queue is full, so the caller has to try again later. The
// generation is not compared here: a request of another generation is queued, but its result is
// dropped by the worker.
bool queue_request(ArtworkPool& pool, const ArtworkKey& key, std::uint64_t generation) {
    {
        const std::lock_guard guard(pool.lock);
        if (pool.requests.size() >= max_queued_requests) return false;
        pool.requests.push_back({key, generation});
    }
    pool.wake.notify_one();
    return true;
}

std::vector<ArtworkResult> take_results(ArtworkPool& pool) {
    std::vector<ArtworkResult> taken;
    {
        const std::lock_guard guard(pool.lock);
        // Nothing was queued, so no room was made and no worker needs waking.
        if (pool.results.empty()) return taken;
        // Notifying before the queue is cleared is sound because the lock is still held: a woken
        // worker can look at the queue only after the clear.
        pool.wake.notify_all();
        taken.reserve(pool.results.size());
        for (ArtworkResult& result : pool.results) taken.push_back(std::move(result));
        pool.results.clear();
    }
    return taken;
}

// Queued work is dropped here, while a running job finds out through `check_cancelled`.
// Generations are compared for equality only, so the number need not rise.
void set_generation(ArtworkPool& pool, std::uint64_t generation) {
    {
        const std::lock_guard guard(pool.lock);
        pool.generation = generation;
        pool.requests.clear();
        pool.results.clear();
    }
    // All workers are woken, as one may be waiting for room with a result that is now out of date
    // and has to be dropped.
    pool.wake.notify_all();
}

void shut_down(ArtworkPool& pool) {
    {
        const std::lock_guard guard(pool.lock);
        // Set under the lock, so a worker cannot miss it between testing its condition and going
        // to sleep.
        pool.stop = true;
        pool.requests.clear();
        pool.results.clear();
    }
    pool.wake.notify_all();
}

// Takes the lock itself, so a caller must not hold it: the mutex is not recursive.
std::optional<std::string> check_cancelled(ArtworkPool& pool, std::uint64_t generation) {
    const std::lock_guard guard(pool.lock);
    if (pool.stop || pool.generation != generation) return std::string(cancelled_text);
    return std::nullopt;
}

// Loads the index, then all six sources, and only then decodes. A failed load ends the job with an
// error, but an image that fails to decode only adds a message and leaves its surface empty.
std::expected<ArtworkBundle, std::string> fetch_artwork(const ArtworkRequest& request, ArtworkPool& pool) {
    if (auto cancelled = check_cancelled(pool, request.generation)) return std::unexpected(std::move(*cancelled));
    const GameKey game{request.key.game_key, request.key.system};
    auto record = artwork::load_index(game);
    if (!record) return std::unexpected(std::move(record.error()));

    std::array<Source, art_kinds.size()> sources;
    for (std::size_t i = 0; i < art_kinds.size(); ++i) {
        auto source = fetch_source(request, pool, *record, art_kinds[i]);
        // Sources stored before the failure stay on disk, so a later job for the game can use
        // them.
        if (!source) return std::unexpected(std::move(source.error()));
        sources[i] = std::move(*source);
    }

    ArtworkBundle bundle;
    bundle.title = std::move(record->title);
    // The context refers to `bundle.messages`, so what the decoder reports goes straight into the
    // bundle.
    DecodeContext context{request.key, bundle.messages,
                          [&] { return check_cancelled(pool, request.generation).has_value(); }};
    const auto decode = [&](std::string_view surface, Source& source) {
        // A message added during the call marks a failed decode: with 1 before and 2 after, the
        // cached file is deleted.
        const std::size_t before = context.messages.size();
        std::optional<ArtworkImage> image = decode_artwork(context, surface, source.bytes);
        // Frees the encoded image as soon as it is decoded, so that it does not stay in memory
        // during the remaining surfaces.
        source.bytes.reset();
        if (context.messages.size() > before && source.path) {
            std::error_code ec;
            // The file may not exist, since unsuitable bytes are not stored, so the result of the
            // removal is ignored.
            std::filesystem::remove(*source.path, ec);
        }
        return image;
    };
    bundle.front = decode("front", sources[0]);
    bundle.back = decode("back", sources[1]);
    bundle.spine = decode("spine", sources[2]);
    // The choice depends on whether support-texture-front was loaded, not on whether it decodes.
    // If its decoding fails, the label stays empty and support-texture is not tried.
    if (sources[4].bytes) {
        sources[3].bytes.reset();
        bundle.label = decode("label", sources[4]);
    } else {
        bundle.label = decode("label", sources[3]);
    }
    bundle.label_top = decode("label top", sources[5]);

    // The decoder only gets a yes or no about cancellation, so this check turns a cancelled job
    // into an error instead of returning a bundle that may lack surfaces.
    if (auto cancelled = check_cancelled(pool, request.generation)) return std::unexpected(std::move(*cancelled));
    const Accent accent = accent_color(bundle.front);
    bundle.accent_srgb = accent.srgb;
    bundle.accent_linear = accent.linear;
    return bundle;
}

// Each round waits twice on the same condition, first for a request and then for room for its
// result. The lock is released while the job runs, so the window thread is not held up by
// downloads.
void run_worker(const std::shared_ptr<ArtworkPool>& shared, const Job& job) {
    ArtworkPool& pool = *shared;
    for (;;) {
        ArtworkRequest request;
        {
            std::unique_lock guard(pool.lock);
            pool.wake.wait(guard, [&] { return pool.stop || !pool.requests.empty(); });
            // Checked before the queue is touched, because `stop` can end the wait while
            // `requests` is empty.
            if (pool.stop) return;
            request = std::move(pool.requests.front());
            pool.requests.pop_front();
        }

        // No exception may leave the thread: a fault of one job becomes that key's error result.
        std::expected<ArtworkBundle, std::string> outcome = std::unexpected(std::string());
        try {
            outcome = job(request, pool);
        } catch (const std::exception& e) {
            outcome = std::unexpected(fmt::format("Artwork job failed: {}", e.what()));
        } catch (...) {
            outcome = std::unexpected(std::string("Artwork job failed"));
        }

        std::unique_lock guard(pool.lock);
        // Back-pressure: at most two finished results wait for the window thread.
        pool.wake.wait(guard, [&] {
            // A changed generation also ends the wait, so an outdated result does not hold its
            // worker until there is room.
            return pool.stop || pool.generation != request.generation || pool.results.size() < max_queued_results;
        });
        if (pool.stop) return;
        if (pool.generation != request.generation) continue;
        // The lock has been held since the wait found room, so the other worker cannot take the
        // place and the limit holds.
        pool.results.push_back({std::move(request.key), std::move(outcome), request.generation});
    }
}

// If a later thread cannot start, those already started keep running on the pool until it is shut
// down.
std::expected<void, std::string> start_workers(const std::shared_ptr<ArtworkPool>& pool, const Job& job, int count) {
    // The HTTPS library's global set-up is not safe to race with the first transfers.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (int i = 0; i < count; ++i) {
        try {
            // The thread is detached, so it holds its own copies of the pool pointer and the job
            // and does not depend on the caller's lifetime.
            std::thread worker([pool, job] {
                try {
                    run_worker(pool, job);
                } catch (...) {
                    // A failing lock leaves nothing this thread could still do.
                }
            });
            const std::string name = fmt::format("launcher-art-{}", i);
            // Has to come before `detach`, after which the handle no longer refers to the thread.
            // Linux allows 15 characters, and "launcher-art-0" has 14.
            pthread_setname_np(worker.native_handle(), name.c_str());
            worker.detach();
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
    }
    return {};
}

}  // namespace zelvo::artwork_cache
