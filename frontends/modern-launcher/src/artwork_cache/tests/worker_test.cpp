// The artwork workers against the loopback HTTPS test server: every request answered exactly once
// by two workers, back-pressure on results, cancellation by generation, shutdown, the job's order
// of sources and what is kept on disk.

#include "artwork_cache/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "artwork_cache/decode.hpp"
#include "support/https_server.hpp"
#include "support/images.hpp"
#include "zelvo/artwork/disk_cache.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::artwork_cache {
namespace {

namespace fs = std::filesystem;
using zelvo::test::HttpReply;
using zelvo::test::HttpRequest;
using zelvo::test_support::wait_until;

// Zero-padded to 40 digits, so 0 gives "0…0abc" and 1 gives "0…0abd". Distinct numbers give
// distinct games, each with its own cache files.
std::string sha1_of(int n) { return fmt::format("{:040x}", n + 0xabc); }

// The iterator pair copies zero bytes too, which a constructor from a C string would stop at.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Each test gets its own temporary cache directory and routes the test server's requests to
// `answer`. Tests steer the replies through `art` and `image`, then use either `run_one` or a pool
// of their own, which has to be stored in `pool` so that TearDown can end its workers.
class Workers : public ::testing::Test {
protected:
    void SetUp() override {
        server = zelvo::test::service();
        // A skip leaves SetUp here, but gtest still runs TearDown, which is why TearDown checks
        // `server`, `dir` and `pool` before using them.
        if (server == nullptr) GTEST_SKIP() << "cannot bind a loopback address on port 443 for the test service";
        dir = zelvo::test::make_temp_dir("zelvo-launcher-art");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        // The settings path lies inside the temporary directory, so the tests do not depend on the
        // settings of the user who runs them.
        settings::replace_store(settings::SettingsStore::load(dir / "settings.toml"));
        // Several tests count requests, so the count has to start from nothing.
        server->clear_requests();
        // There is no support-texture-front here, so by default the label is made from
        // support-texture.
        art = {"box-front/us", "box-back/us", "box-spine/us", "support-texture/us", "support-texture-top/us"};
        server->set_handler([this](const HttpRequest& r) { return answer(r); });
    }
    // The order matters: the workers end first, as they may still be asking the server, then the
    // handler goes, and the directory they write to is removed last.
    void TearDown() override {
        if (pool) {
            shut_down(*pool);
            // The workers are detached and cannot be joined. Each thread holds a copy of the
            // shared pointer, so a count of 1 means that only the fixture's own copy is left.
            EXPECT_TRUE(wait_until([&] { return pool.use_count() == 1; }, "the workers' return after shutdown"));
        }
        if (server != nullptr) {
            // The handler holds `this`, so it must be replaced before the fixture is destroyed.
            server->set_handler({});
            server->wait_idle();
        }
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    // Metadata listing `art`, and a small red PNG for every image, unless `image` says otherwise.
    HttpReply answer(const HttpRequest& r) {
        // An image request names its variant after "?art=", and a target without it is taken as
        // the metadata request.
        const auto query = r.target.find("?art=");
        if (query == std::string::npos) {
            std::string list;
            // The comma is left out while the list is still empty, so an empty `art` gives a valid
            // empty JSON array.
            for (const auto& entry : art) list += fmt::format("{}\"{}\"", list.empty() ? "" : ",", entry);
            return {200, fmt::format(R"({{"title":"Game","art":[{}]}})", list), 0, true};
        }
        // The marker is five characters long: a target ending in "?art=box-front/us" gives
        // "box-front/us".
        const std::string variant = r.target.substr(query + 5);
        if (image) return image(variant);
        return {200, red_png, 0, true};
    }

    // Asks the same function as the worker for the path, so a check looks at the very file a job
    // would write or delete.
    fs::path source_file(int game, std::string_view variant) const {
        return artwork::source_path(GameKey{sha1_of(game), System::Snes}, variant);
    }

    // Keys that differ only in `edge` are separate requests but share one game's cached files. The
    // region makes the "/us" variants the ones picked.
    ArtworkKey key_of(int game, std::uint32_t edge = 256) const { return {sha1_of(game), edge, {1, 1}, System::Snes}; }

    // One job run through a single worker, for its outcome.
    std::expected<ArtworkBundle, std::string> run_one(const ArtworkKey& key) {
        // The pool is made on the first call and kept, so a second call in the same test meets the
        // same worker and the same disk cache.
        if (!pool) {
            pool = std::make_shared<ArtworkPool>();
            EXPECT_TRUE(start_workers(pool, fetch_artwork, 1).has_value());
        }
        // A new pool is at generation 0, so a request of generation 0 counts as current.
        EXPECT_TRUE(queue_request(*pool, key, 0));
        std::vector<ArtworkResult> results;
        EXPECT_TRUE(wait_until(
            [&] {
                // Taking results empties the pool's queue, so each poll has to save what it took
                // in `results`.
                auto taken = take_results(*pool);
                for (auto& r : taken) results.push_back(std::move(r));
                return !results.empty();
            },
            "the job's result"));
        // The EXPECT above does not leave the function after a timeout, so this guard keeps
        // `results[0]` from being read on an empty vector.
        if (results.empty()) return std::unexpected(std::string("no result"));
        EXPECT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].key, key);
        return std::move(results[0].outcome);
    }

    zelvo::test::HttpsServer* server = nullptr;
    fs::path dir;
    std::vector<std::string> art;
    std::function<HttpReply(const std::string&)> image;
    std::shared_ptr<ArtworkPool> pool;
    // Its width of 8 lets a test tell this image from one of another size after decoding.
    const std::string red_png =
        as_text(artwork::test::encode_png(8, 4, artwork::test::make_pixels(8, 4, [](std::uint32_t, std::uint32_t) {
                                              return artwork::test::Rgba{255, 0, 0, 255};
                                          })));
};

// Only 16 requests and 2 results fit in the queues at once, so a hundred requests make both queues
// fill and drain many times while two workers compete for them.
TEST_F(Workers, HundredRequestsGetOneResultEach) {
    pool = std::make_shared<ArtworkPool>();
    ASSERT_TRUE(start_workers(pool).has_value());
    // Four games, each asked at 25 base sizes: the disk cache serves the repeats, so the test
    // spends its time in the queues rather than in TLS handshakes.
    art = {"box-front/us"};
    std::vector<ArtworkKey> keys;
    for (int game = 0; game < 4; ++game) {
        // Edges 64 to 88 are 25 values, which for four games makes 100 distinct keys.
        for (std::uint32_t edge = 64; edge < 89; ++edge) keys.push_back(key_of(game, edge));
    }
    std::map<ArtworkKey, int> seen;
    std::size_t next = 0;
    std::size_t results = 0;
    const ::testing::AssertionResult finished = wait_until(
        [&] {
            while (next < keys.size() && queue_request(*pool, keys[next], 0)) ++next;
            // Taking results on each poll is what frees the workers. If the loop only queued
            // requests, two results would fill the queue and the workers would stop.
            for (ArtworkResult& r : take_results(*pool)) {
                ++results;
                ++seen[r.key];
                // gtest evaluates the streamed text only when the check fails, so `error()` is not
                // called on an outcome that holds a value.
                EXPECT_TRUE(r.outcome.has_value()) << r.outcome.error();
                if (r.outcome) {
                    EXPECT_EQ(r.outcome->title, "Game");
                    EXPECT_TRUE(r.outcome->front.has_value());
                    EXPECT_TRUE(r.outcome->messages.empty());
                }
            }
            return results >= keys.size();
        },
        "a result for every request");
    ASSERT_TRUE(finished) << results << " results";
    // As many distinct keys as were asked rules out a missing result, and the count of 1 below
    // rules out a double one.
    EXPECT_EQ(seen.size(), keys.size());
    for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key.game_key << " " << key.max_edge;
}

// Three jobs on two workers: two results fill the queue, and the worker holding the third has to
// wait until the test takes some.
TEST_F(Workers, ResultsWaitForRoomAtMostTwoQueued) {
    pool = std::make_shared<ArtworkPool>();
    std::atomic<int> jobs_done = 0;
    // Counts a job when its work is over but before the worker tries to queue the result, so the
    // count can reach 3 while only two results are queued.
    const Job counted = [&](const ArtworkRequest& request, ArtworkPool& in) {
        auto outcome = fetch_artwork(request, in);
        ++jobs_done;
        return outcome;
    };
    ASSERT_TRUE(start_workers(pool, counted).has_value());
    for (int game = 0; game < 3; ++game) ASSERT_TRUE(queue_request(*pool, key_of(game), 0));
    // Every job has ended; the third one's worker is left with its result and no room for it.
    ASSERT_TRUE(wait_until(
        [&] {
            // `results` belongs to the pool's lock, while `jobs_done` is atomic because the
            // workers raise it without that lock.
            const std::lock_guard guard(pool->lock);
            return jobs_done == 3 && pool->results.size() == 2;
        },
        "all three jobs' end and two queued results"));
    {
        const std::lock_guard guard(pool->lock);
        EXPECT_EQ(pool->results.size(), 2U) << "the third result waits for room";
    }
    // Emptying the queue also wakes the worker that is waiting for room.
    std::size_t taken = take_results(*pool).size();
    EXPECT_EQ(taken, 2U);
    ASSERT_TRUE(wait_until(
        [&] {
            taken += take_results(*pool).size();
            return taken == 3;
        },
        "the third result, once there is room"));
}

// The handler holds the first download open so that the generation changes while the job is surely
// running.
TEST_F(Workers, NewGenerationCancelsARunningJob) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> downloading{false};
    image = [&](const std::string&) {
        // Tells the test that the request has reached the server. The handler then blocks until
        // `release` is set, and later calls pass straight through because it stays set.
        downloading = true;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        return HttpReply{200, red_png, 0, true};
    };
    pool = std::make_shared<ArtworkPool>();
    ASSERT_TRUE(start_workers(pool, fetch_artwork, 1).has_value());
    ASSERT_TRUE(queue_request(*pool, key_of(0), 0));
    // Without this wait the request might still be queued, and `set_generation` would merely clear
    // it instead of cancelling a running job.
    ASSERT_TRUE(wait_until([&] { return downloading.load(); }, "the first job's download"));
    set_generation(*pool, 1);
    {
        // The flag changes under the mutex the handler waits with, so the change cannot slip
        // between its check and its sleep.
        const std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The one worker takes the next request only after the cancelled job: its result comes alone
    // (its download no longer waits, since the handler has been released).
    ASSERT_TRUE(queue_request(*pool, key_of(1), 1));
    std::vector<ArtworkResult> results;
    ASSERT_TRUE(wait_until(
        [&] {
            for (auto& r : take_results(*pool)) results.push_back(std::move(r));
            return !results.empty();
        },
        "the next request's result"));
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].key, key_of(1));
    EXPECT_EQ(results[0].generation, 1U);
    // The second result proves that the only worker has finished with the first job, so this check
    // cannot run too early.
    EXPECT_FALSE(fs::exists(source_file(0, "box-front/us"))) << "a cancelled download is not stored";
}

// Calls the functions directly on a pool without threads, so no lock is needed to set `stop`.
TEST_F(Workers, CancelCheckReportsStopAndGeneration) {
    ArtworkPool local;
    EXPECT_FALSE(check_cancelled(local, 0).has_value());
    EXPECT_EQ(check_cancelled(local, 1), "Artwork request cancelled");
    // The generation still matches at 0, so the stop flag alone has to cancel.
    local.stop = true;
    EXPECT_EQ(check_cancelled(local, 0), "Artwork request cancelled");
    // `fetch_artwork` checks before it loads the index, which is why the server sees no request at
    // all.
    EXPECT_EQ(fetch_artwork({key_of(0), 0}, local).error(), "Artwork request cancelled");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(Workers, ShutdownEndsWaitingWorkersAndDropsQueues) {
    pool = std::make_shared<ArtworkPool>();
    ASSERT_TRUE(start_workers(pool).has_value());
    // A job taken and answered: the workers are back at their wait for the next request.
    ASSERT_TRUE(queue_request(*pool, key_of(0), 0));
    std::size_t results = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            results += take_results(*pool).size();
            return results == 1;
        },
        "the job's result"));
    // TearDown shuts the pool down once more, which only sets the flag again and clears queues
    // that are already empty.
    shut_down(*pool);
    EXPECT_TRUE(wait_until([&] { return pool.use_count() == 1; }, "the workers' return after shutdown"));
}

// The metadata lists art for other regions only, so no kind finds a variant. That is a successful
// job without surfaces, not an error.
TEST_F(Workers, NoVariantForTheReleaseIsAnEmptyBundle) {
    art = {"box-front/jp", "box-back/eu"};
    const auto bundle = run_one(key_of(0));
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_FALSE(bundle->front || bundle->back || bundle->spine || bundle->label || bundle->label_top);
    EXPECT_TRUE(bundle->messages.empty());
    // With no front to take a colour from, the accent is the default one.
    EXPECT_EQ(bundle->accent_srgb, default_accent().srgb);
    EXPECT_EQ(server->requests().size(), 1U) << "the metadata only";
}

// Both label kinds are listed and give images of different width and colour, so the width shows
// which source was used and the accent shows which surface it came from.
TEST_F(Workers, SurfacesComeFromTheirKindsAndTheFrontGivesTheAccent) {
    art = {"box-front/us", "support-texture/us", "support-texture-front/us_2"};
    const std::string blue_png =
        as_text(artwork::test::encode_png(4, 4, artwork::test::make_pixels(4, 4, [](std::uint32_t, std::uint32_t) {
                                              return artwork::test::Rgba{0, 0, 255, 255};
                                          })));
    image = [&](const std::string& variant) {
        return HttpReply{200, variant == "support-texture-front/us_2" ? blue_png : red_png, 0, true};
    };
    const auto bundle = run_one(key_of(0));
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    ASSERT_TRUE(bundle->front && bundle->label);
    EXPECT_EQ(bundle->front->width, 8U);
    EXPECT_EQ(bundle->label->width, 4U) << "the label prefers support-texture-front";
    EXPECT_FALSE(bundle->back || bundle->spine || bundle->label_top);
    // Red is 1 and blue is 0, so the accent follows the red front and not the blue label.
    EXPECT_NEAR(bundle->accent_linear[0], 1.0, 1e-6);
    EXPECT_NEAR(bundle->accent_linear[2], 0.0, 1e-6);
}

// Kinds are fetched in a fixed order with the spine third. By then the front is on disk, and
// support-texture, the fourth, has not been asked for.
TEST_F(Workers, FailedSpineDownloadEndsTheJobAfterTheFrontWasStored) {
    image = [&](const std::string& variant) {
        return variant == "box-spine/us" ? HttpReply{404, "missing", 0, true} : HttpReply{200, red_png, 0, true};
    };
    const auto bundle = run_one(key_of(0));
    ASSERT_FALSE(bundle.has_value());
    EXPECT_TRUE(bundle.error().starts_with("artwork box-spine/us: ")) << bundle.error();
    EXPECT_TRUE(fs::exists(source_file(0, "box-front/us")));
    EXPECT_FALSE(fs::exists(source_file(0, "support-texture/us"))) << "kinds after the failure are not fetched";
}

// A reply of 200 that holds no image leaves its surface empty with a message and is not stored,
// while the rest of the job goes on.
TEST_F(Workers, OnlyImagesReachTheDiskCache) {
    art = {"box-front/us", "box-back/us"};
    image = [&](const std::string& variant) {
        return variant == "box-front/us" ? HttpReply{200, "<html>busy</html>", 0, true}
                                         : HttpReply{200, red_png, 0, true};
    };
    const auto bundle = run_one(key_of(0));
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_FALSE(bundle->front.has_value());
    ASSERT_EQ(bundle->messages.size(), 1U);
    EXPECT_TRUE(bundle->messages[0].starts_with("front: ")) << bundle->messages[0];
    EXPECT_FALSE(fs::exists(source_file(0, "box-front/us")));
    EXPECT_TRUE(fs::exists(source_file(0, "box-back/us")));

    // A redirect carrying image bytes is no reply to keep either.
    image = [&](const std::string&) { return HttpReply{302, red_png, 0, true}; };
    // Another game, so nothing cached earlier can answer. Here the reply's status fails the whole
    // job, unlike the unreadable body above.
    const auto redirected = run_one(key_of(1));
    EXPECT_FALSE(redirected.has_value());
    EXPECT_FALSE(fs::exists(source_file(1, "box-front/us")));
}

// The first job meets a damaged cache file and deletes it, and the second finds no file and
// downloads the image.
TEST_F(Workers, CachedSourceThatFailsToDecodeIsFetchedAgainNextTime) {
    art = {"box-front/us"};
    const fs::path cached = source_file(0, "box-front/us");
    // No job has run yet, so nothing has created the cache directories.
    fs::create_directories(cached.parent_path());
    // Cutting 20 bytes removes the 12-byte end chunk and part of what precedes it, while the
    // signature and header stay readable. The temporary stream closes at the end of the statement,
    // so the file is complete before the job starts.
    std::ofstream(cached, std::ios::binary) << red_png.substr(0, red_png.size() - 20);
    const auto first = run_one(key_of(0));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_FALSE(first->front.has_value());
    ASSERT_EQ(first->messages.size(), 1U);
    EXPECT_FALSE(fs::exists(cached)) << "the damaged file is deleted";
    const std::size_t before = server->requests().size();

    // The other edge makes a new key for the same game, which leads to the same cached file.
    const auto second = run_one(key_of(0, 128));
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(second->front.has_value());
    EXPECT_EQ(server->requests().size(), before + 1) << "the image is downloaded again (the index is fresh)";
    EXPECT_TRUE(fs::exists(cached));
}

// The job is a stand-alone function without network or disk, so only the worker loop's handling of
// exceptions is tested.
TEST_F(Workers, FaultInAJobBecomesItsErrorAndTheWorkerGoesOn) {
    pool = std::make_shared<ArtworkPool>();
    const Job job = [](const ArtworkRequest& r, ArtworkPool&) -> std::expected<ArtworkBundle, std::string> {
        if (r.key.game_key == "boom") throw JobFault("mip chain always reaches one pixel");
        ArtworkBundle b;
        b.title = r.key.game_key;
        return b;
    };
    ASSERT_TRUE(start_workers(pool, job, 1).has_value());
    ASSERT_TRUE(queue_request(*pool, {"boom", 64, {}, System::Snes}, 0));
    // With one worker the results come in the order of the requests, which the indexes below rely
    // on.
    ASSERT_TRUE(queue_request(*pool, {"fine", 64, {}, System::Snes}, 0));
    std::vector<ArtworkResult> results;
    ASSERT_TRUE(wait_until(
        [&] {
            for (auto& r : take_results(*pool)) results.push_back(std::move(r));
            return results.size() == 2;
        },
        "both jobs' results"));
    EXPECT_EQ(results[0].key.game_key, "boom");
    ASSERT_FALSE(results[0].outcome.has_value());
    // The worker loop adds the prefix, and the rest is the exception's own text.
    EXPECT_EQ(results[0].outcome.error(), "Artwork job failed: mip chain always reaches one pixel");
    ASSERT_TRUE(results[1].outcome.has_value());
    EXPECT_EQ(results[1].outcome->title, "fine");
}

}  // namespace
}  // namespace zelvo::artwork_cache
