// The artwork client and disk cache against an HTTPS server of the test's own on a loopback
// address: statuses and their texts, where the key goes, body limits, variant choice, limited
// reads, atomic stores, index freshness and the two job steps.

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "support/https_server.hpp"
#include "zelvo/artwork/client.hpp"
#include "zelvo/artwork/disk_cache.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::artwork {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpRequest;

// Forty hex digits that serve as the game's identity: the last part of both its cache folder and
// its request path.
constexpr std::string_view sha1 = "00112233445566778899aabbccddeeff00112233";
const GameKey game{std::string(sha1), System::Snes};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before the caller goes on to read it or change its time.
void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, the same as an empty one, so tests about absence ask
// fs::exists instead.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh cache folder and settings file per test, with the key "secret-key" stored.
class Service : public testing::Test {
protected:
    void SetUp() override {
        server = test::service();
        // GoogleTest runs TearDown even after a skip here. At this point `server` is null and
        // `dir` is empty, which is why TearDown tests both.
        if (server == nullptr) GTEST_SKIP() << "cannot bind a loopback address on port 443 for the test service";
        dir = test::make_temp_dir("zelvo-artwork-test");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("ZELVO_DATA_DIR", (dir / "data").c_str(), 1);
        // The store is replaced before the key is set, so that the key goes to this test's
        // settings file under `dir`.
        settings::replace_store(settings::SettingsStore::load(dir / "data" / "settings.toml"));
        ASSERT_TRUE(settings::set_api_key("secret-key").has_value());
        // Tests compare exact request counts, so nothing recorded earlier may remain.
        server->clear_requests();
        server->set_handler({});
    }
    void TearDown() override {
        if (server != nullptr) server->wait_idle();
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    std::string service_url(std::string_view path) const { return fmt::format("{}{}", server->url(), path); }

    test::HttpsServer* server = nullptr;
    fs::path dir;
};

struct StatusCase {
    const char* name;
    int status;
    const char* text;  // empty: the client's own description, which must differ from both texts
};

class Statuses : public Service, public testing::WithParamInterface<StatusCase> {};

TEST_P(Statuses, UnsuccessfulStatusesFail) {
    const StatusCase& c = GetParam();
    // The body "nope" must not show up in the fixed messages: for 401, 403 and 429 the error has
    // to equal the expected text exactly.
    server->set_handler([&](const HttpRequest&) { return HttpReply{c.status, "nope", 0, true}; });
    const auto reply = fetch_bytes(service_url("/snes/x"), metadata_limit);
    ASSERT_FALSE(reply.has_value());
    // An empty text selects the looser check. A 404, for example, needs only some message that
    // blames neither the key nor the rate limit.
    if (*c.text != '\0') {
        EXPECT_EQ(reply.error(), c.text);
    } else {
        EXPECT_FALSE(reply.error().empty());
        EXPECT_NE(reply.error(), key_rejected_text);
        EXPECT_NE(reply.error(), rate_limited_text);
    }
}

// The messages are written out here instead of taken from the client's constants, so a changed
// wording fails the test. The 302 case uses default options, under which a redirect is reported as
// a failure like the other statuses.
INSTANTIATE_TEST_SUITE_P(
    Codes, Statuses,
    testing::Values(StatusCase{"Unauthorized", 401, "Artwork API key rejected; update it in Settings"},
                    StatusCase{"Forbidden", 403, "Artwork API key rejected; update it in Settings"},
                    StatusCase{"TooManyRequests", 429,
                               "Artwork rate limit reached; try later or set a key in Settings"},
                    StatusCase{"NotFound", 404, ""}, StatusCase{"ServerError", 500, ""},
                    StatusCase{"RedirectIsNotFollowed", 302, ""}),
    [](const testing::TestParamInfo<StatusCase>& param_info) { return param_info.param.name; });

// The header count shows that no key went out, so the message follows from the status alone and
// not from whether a key was stored.
TEST_F(Service, ForbiddenWithoutAKeyIsStillTheKeyText) {
    ASSERT_TRUE(settings::set_api_key("").has_value());
    server->set_handler([](const HttpRequest&) { return HttpReply{403, "", 0, true}; });
    EXPECT_EQ(fetch_bytes(service_url("/gba/x"), metadata_limit).error(), key_rejected_text);
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].headers.count("authorization"), 0u);
}

TEST_F(Service, BodyIsReturnedAsSent) {
    // The explicit length keeps the NUL at index 8 and the byte after it; built from the literal
    // alone, the string would end after eight bytes. A client that treated the body as text would
    // fail the comparison.
    const std::string body("\x89PNG\r\n\x1a\n\0\xff", 10);
    server->set_handler([&](const HttpRequest&) { return HttpReply{200, body, 0, true}; });
    const auto reply = fetch_bytes(service_url("/snes/abc?art=wheel/us"), image_limit);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, bytes_of(body));
    ASSERT_EQ(server->requests().size(), 1u);
    // The query must arrive as written, with the slash in the variant left unescaped.
    EXPECT_EQ(server->requests()[0].target, "/snes/abc?art=wheel/us");
}

TEST_F(Service, KeyGoesToTheServiceOverTlsOnly) {
    ASSERT_NE(test::other_host(), nullptr);
    ASSERT_NE(test::other_port(), nullptr);
    // The three servers answer alike, so whether the header is present can depend only on the
    // scheme, host and port of the URL.
    for (test::HttpsServer* s : {server, test::other_host(), test::other_port()}) {
        s->set_handler([](const HttpRequest&) { return HttpReply{200, "ok", 0, true}; });
        s->clear_requests();
    }
    struct Target {
        test::HttpsServer* server;
        std::string url;
        bool carries_key;
    };
    const std::vector<Target> targets = {
        {server, service_url("/snes/a"), true},
        {server, fmt::format("https://{}:443/snes/a", server->address()), true},
        // Plain HTTP to the service's own host and port.
        {server, fmt::format("http://{}:443/snes/a", server->address()), false},
        {test::other_host(), fmt::format("{}/snes/a", test::other_host()->url()), false},
        {test::other_port(), fmt::format("{}/snes/a", test::other_port()->url()), false},
    };
    // Clearing before the fetch and waiting after it ties `seen` to this one URL. The plain HTTP
    // target must be recorded once too, so the absent header is observed on a request that did
    // arrive.
    for (const Target& t : targets) {
        t.server->clear_requests();
        (void)fetch_bytes(t.url, metadata_limit);  // the plain request fails on the TLS-less reply
        t.server->wait_idle();
        const auto seen = t.server->requests();
        ASSERT_EQ(seen.size(), 1u) << t.url;
        const auto header = seen[0].headers.find("authorization");
        if (t.carries_key) {
            ASSERT_NE(header, seen[0].headers.end()) << t.url;
            EXPECT_EQ(header->second, "Bearer secret-key");
        } else {
            EXPECT_EQ(header, seen[0].headers.end()) << t.url;
        }
    }
}

TEST_F(Service, UserAgentIsSentWhenGiven) {
    server->set_handler([](const HttpRequest&) { return HttpReply{200, "ok", 0, true}; });
    ASSERT_TRUE(fetch_bytes(service_url("/snes/a"), metadata_limit, {.user_agent = "debugger"}).has_value());
    // Without the option no such header is sent at all, not even a default one, and the agent of
    // the fetch before must not carry over to this one.
    ASSERT_TRUE(fetch_bytes(service_url("/snes/b"), metadata_limit).has_value());
    server->wait_idle();
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].headers.at("user-agent"), "debugger");
    EXPECT_FALSE(seen[1].headers.contains("user-agent"));
}

// Redirects: at most three, each to https, never from the service, and never with the key.
TEST_F(Service, RedirectsAreFollowedOnlyWhereAllowed) {
    test::HttpsServer* thumbs = test::other_host();
    ASSERT_NE(thumbs, nullptr);
    const std::string thumbs_base = thumbs->url();
    const std::string service_base = server->url();
    thumbs->clear_requests();
    // From /hop1 the way to /final takes three redirects: /hop2, /hop3, /final. Entering at
    // /chain4 puts one more in front, which exceeds the limit of three.
    thumbs->set_handler([&](const HttpRequest& r) {
        auto moved = [](std::string to) { return HttpReply{302, "", 0, true, {{"Location", std::move(to)}}}; };
        if (r.target == "/hop1") return moved(thumbs_base + "/hop2");
        if (r.target == "/hop2") return moved(thumbs_base + "/hop3");
        if (r.target == "/hop3") return moved(thumbs_base + "/final");
        if (r.target == "/chain4") return moved(thumbs_base + "/hop1");
        if (r.target == "/plain") return moved("http://127.0.0.1:1/final");
        if (r.target == "/to-service") return moved(service_base + "/snes/redirected");
        return HttpReply{200, "picture", 0, true};
    });
    // The target of this redirect would answer 200 if asked directly, so the failure expected for
    // /snes/moved comes from the client's refusal to follow it and not from a dead end.
    server->set_handler([&](const HttpRequest& r) {
        if (r.target == "/snes/moved") return HttpReply{302, "", 0, true, {{"Location", thumbs_base + "/final"}}};
        return HttpReply{200, "service", 0, true};
    });
    const FetchOptions follow{.user_agent = "debugger", .max_redirects = 3};
    struct Case {
        std::string url;
        FetchOptions options;
        std::optional<std::string> body;  // none: a failure
    };
    // The third case leaves max_redirects at its default, where a single redirect already fails.
    // The last one shows that the service may be the target of a redirect although it may not be
    // the source of one.
    const std::vector<Case> cases = {
        {thumbs_base + "/hop1", follow, "picture"},                         // three hops
        {thumbs_base + "/chain4", follow, std::nullopt},                    // four
        {thumbs_base + "/hop3", {.user_agent = "debugger"}, std::nullopt},  // none allowed
        {thumbs_base + "/plain", follow, std::nullopt},                     // not https
        {service_base + "/snes/moved", follow, std::nullopt},               // the service's own redirect
        {thumbs_base + "/to-service", follow, "service"},
    };
    for (const Case& c : cases) {
        const auto got = fetch_bytes(c.url, image_limit, c.options);
        if (c.body) {
            ASSERT_TRUE(got.has_value()) << c.url << ": " << got.error();
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.body) << c.url;
        } else {
            EXPECT_FALSE(got.has_value()) << c.url;
        }
    }
    server->wait_idle();
    thumbs->wait_idle();
    // Both requests go to the same host over TLS. The one made directly carries the key, and the
    // one reached through a redirect does not, so the host alone does not decide it.
    for (const HttpRequest& r : server->requests()) {
        if (r.target == "/snes/redirected") {
            EXPECT_FALSE(r.headers.contains("authorization"));
        }
        if (r.target == "/snes/moved") {
            EXPECT_EQ(r.headers.at("authorization"), "Bearer secret-key");
        }
    }
    for (const HttpRequest& r : thumbs->requests()) {
        EXPECT_FALSE(r.headers.contains("authorization")) << r.target;
        EXPECT_EQ(r.headers.at("user-agent"), "debugger") << r.target;  // every hop is the debugger's
    }
    // The loop above would also pass on an empty list; this proves that a chain was followed to
    // its end.
    bool reached_final = false;
    for (const HttpRequest& r : thumbs->requests()) reached_final = reached_final || r.target == "/final";
    EXPECT_TRUE(reached_final);
}

// The one client serves requests of several threads at once.
TEST_F(Service, ConcurrentRequestsShareTheClient) {
    // The reply repeats the request's path, so a thread notices if it is handed the answer meant
    // for another. Four threads with three requests each must give twelve matches.
    server->set_handler([](const HttpRequest& r) { return HttpReply{200, r.target, 0, true}; });
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                const std::string path = fmt::format("/gba/{}-{}", t, i);
                const auto reply = fetch_bytes(service_url(path), metadata_limit);
                if (reply && *reply == bytes_of(path)) ++good;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good.load(), 12);
    for (const HttpRequest& r : server->requests()) EXPECT_EQ(r.headers.at("authorization"), "Bearer secret-key");
}

// A key of nothing but spaces is accepted by the settings and then treated as no key, instead of
// being sent as a blank credential.
TEST_F(Service, NoKeyNoHeader) {
    ASSERT_TRUE(settings::set_api_key("   ").has_value());
    server->set_handler([](const HttpRequest&) { return HttpReply{200, "ok", 0, true}; });
    ASSERT_TRUE(fetch_bytes(service_url("/snes/a"), metadata_limit).has_value());
    EXPECT_EQ(server->requests().at(0).headers.count("authorization"), 0u);
}

// The limit is inclusive: 1024 bytes pass with a limit of 1024, and 1025 fail. The end of the path
// tells the handler which size to send.
TEST_F(Service, BodyOfExactlyTheLimitPassesOneMoreFails) {
    server->set_handler([](const HttpRequest& r) {
        return HttpReply{200, std::string(r.target.ends_with("over") ? 1025 : 1024, 'a'), 0, true};
    });
    const auto exact = fetch_bytes(service_url("/exact"), 1024);
    ASSERT_TRUE(exact.has_value()) << exact.error();
    EXPECT_EQ(exact->size(), 1024u);
    EXPECT_FALSE(fetch_bytes(service_url("/over"), 1024).has_value());
}

// The parameter says whether the reply declares its length. With a declared length the excess is
// known from the headers; without one it shows only as the bytes are counted, so both ways need a
// test.
class LongBody : public Service, public testing::WithParamInterface<bool> {};

// 64 MiB offered against the metadata limit: the transfer ends soon after the limit, so the server
// gets only a fraction of the body out (socket buffers take a few megabytes at most).
TEST_P(LongBody, TransferStopsOnceTheLimitIsPassed) {
    constexpr std::uint64_t offered = 64ull << 20;
    server->set_handler([&](const HttpRequest&) { return HttpReply{200, {}, offered, GetParam()}; });
    const auto reply = fetch_bytes(service_url("/snes/long"), metadata_limit);
    ASSERT_FALSE(reply.has_value());
    // The text must mention the limit, which tells a deliberate stop from a connection that merely
    // broke.
    EXPECT_NE(reply.error().find("limit"), std::string::npos) << reply.error();
    // 16 MiB is a quarter of what was offered, which leaves room for data already in the socket
    // buffers when the client stops reading.
    EXPECT_LT(server->wait_idle(), 16ull << 20);
}

INSTANTIATE_TEST_SUITE_P(Framing, LongBody, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param_info) {
                             return param_info.param ? "DeclaredLength" : "UntilConnectionEnds";
                         });

TEST(PickVariant, ExactThenSmallestNumberedThenNone) {
    // The kind is fixed to box-front, so the cases differ only in the list offered and the region
    // tag.
    const auto pick = [](std::vector<std::string> art, std::uint8_t tag) {
        return pick_variant(art, "box-front", tag);
    };
    // The exact name wins although a numbered one stands before it. Among numbered names the
    // smallest number wins, wherever it stands in the list.
    EXPECT_EQ(pick({"box-front/us_1", "box-front/us"}, 1), "box-front/us");
    EXPECT_EQ(pick({"box-front/us_2", "box-front/us_10", "box-front/us_1"}, 1), "box-front/us_1");
    // Only an underscore followed by digits makes a numbered variant: "_a", a bare "_" and "usa"
    // do not match "us".
    EXPECT_EQ(pick({"box-front/us_a", "box-front/us_", "box-front/usa"}, 1), std::nullopt);
    // Tag 0 stands for jp, and a worldwide image does not step in for a region that has none of
    // its own. The next three tags all map to "wor" themselves, so there it is an exact match.
    EXPECT_EQ(pick({"box-front/wor"}, 0), std::nullopt);
    EXPECT_EQ(pick({"box-front/wor"}, 255), "box-front/wor");
    EXPECT_EQ(pick({"box-front/wor"}, 14), "box-front/wor");
    EXPECT_EQ(pick({"box-front/wor"}, 18), "box-front/wor");
    // Tag 15 is ca. The box-back entry is passed over because its kind differs, and a numbered
    // name suffices when the exact one is absent.
    EXPECT_EQ(pick({"box-back/us", "box-front/ca_3"}, 15), "box-front/ca_3");
}

TEST(RegionCodes, ServiceTextsPerTag) {
    // The position in the list is the tag, from 0 for jp to 18 for the second "wor". Tag 19 is the
    // first one past the list and gives "wor" as well, as does 255.
    const std::vector<std::string_view> expected = {"jp", "us", "eu", "ss", "fi",  "dk", "fr", "nl", "sp", "de",
                                                    "it", "cn", "id", "kr", "wor", "ca", "br", "au", "wor"};
    for (std::size_t tag = 0; tag < expected.size(); ++tag) {
        EXPECT_EQ(art_region_code(static_cast<std::uint8_t>(tag)), expected[tag]) << tag;
    }
    EXPECT_EQ(art_region_code(255), "wor");
    EXPECT_EQ(art_region_code(19), "wor");
}

// Needs neither the server nor the settings, so these tests also run where the service tests are
// skipped.
class CacheFiles : public testing::Test {
protected:
    void SetUp() override {
        dir = test::make_temp_dir("zelvo-artwork-files");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

struct ReadCase {
    const char* name;
    std::size_t size;
    bool read;
};

class ReadLimited : public CacheFiles, public testing::WithParamInterface<ReadCase> {};

// A file of 65 bytes against a limit of 64 must give nothing at all, not its first 64 bytes, since
// a cut-off image or index would be useless to the caller.
TEST_P(ReadLimited, EmptyAndOverLongFilesCountAsAbsent) {
    const ReadCase& c = GetParam();
    const fs::path file = dir / "f";
    write_file(file, std::string(c.size, 'z'));
    const auto bytes = read_limited(file, 64);
    EXPECT_EQ(bytes.has_value(), c.read);
    if (bytes) {
        EXPECT_EQ(bytes->size(), c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadLimited,
                         testing::Values(ReadCase{"Empty", 0, false}, ReadCase{"One", 1, true},
                                         ReadCase{"ExactlyTheLimit", 64, true}, ReadCase{"OneOver", 65, false}),
                         [](const testing::TestParamInfo<ReadCase>& param_info) { return param_info.param.name; });

TEST_F(CacheFiles, MissingFileAndFolderAreAbsent) {
    EXPECT_FALSE(read_limited(dir / "missing", 64).has_value());
    // A folder in place of the file must also end as nullopt and not as an exception.
    EXPECT_FALSE(read_limited(dir, 64).has_value());
}

TEST_F(CacheFiles, ImageOfExactlyEightMebibytesIsRead) {
    write_file(dir / "big", std::string(image_limit, 'b'));
    // If the read fails, value_or supplies an empty vector, so the size comparison reports the
    // failure instead of an exception ending the test.
    EXPECT_EQ(read_limited(dir / "big", image_limit).value_or(std::vector<std::uint8_t>{}).size(), image_limit);
    write_file(dir / "bigger", std::string(image_limit + 1, 'b'));
    EXPECT_FALSE(read_limited(dir / "bigger", image_limit).has_value());
}

TEST_F(CacheFiles, StoreCreatesFoldersReplacesAndLeavesNoTemporaryFile) {
    const fs::path target = dir / "a" / "b" / "metadata-v1.json";
    store_file(target, bytes_of("first"));
    EXPECT_EQ(read_file(target), "first");
    store_file(target, bytes_of("second"));
    EXPECT_EQ(read_file(target), "second");
    std::size_t files = 0;
    // Counting the entries finds a leftover temporary file whatever its name is; after two stores
    // only the target itself may be there.
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(CacheFiles, StoreFailuresAreSilent) {
    write_file(dir / "plain", "x");
    store_file(dir / "plain" / "child", bytes_of("y"));  // the parent is a file
    EXPECT_EQ(read_file(dir / "plain"), "x");
    // A bare name would end up in the working directory of the test run, so store_file must return
    // before it writes.
    store_file("no-parent", bytes_of("y"));
    EXPECT_FALSE(fs::exists("no-parent"));
}

TEST(CacheRoot, FollowsTheUsersCacheFolder) {
    // Copied into strings because the pointers from getenv may become invalid once setenv changes
    // the environment. A variable that was unset or empty stays unset at the end.
    const std::string xdg = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(game_dir(game), fs::path("/x/cache/zelvo/artwork/snes") / sha1);
    ::setenv("XDG_CACHE_HOME", "", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(cache_root(), fs::path("/home/u/.cache/zelvo/artwork"));
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    // With neither variable set the root is relative. The system is part of the path, so the same
    // identity under Gba and Snes gets separate folders.
    EXPECT_EQ(game_dir(GameKey{std::string(sha1), System::Gba}), fs::path("artwork/gba") / sha1);
    if (!xdg.empty()) ::setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
}

// A day has 86,400 seconds: one second less is fresh, the full day is stale. Passing `now` in
// keeps these boundaries exact, however long the test takes.
TEST(IndexFreshness, OneDayMakesAnIndexStale) {
    const auto now = fs::file_time_type::clock::now();
    EXPECT_FALSE(index_is_stale(now - std::chrono::seconds(86'399), now));
    EXPECT_TRUE(index_is_stale(now - std::chrono::seconds(86'400), now));
    EXPECT_TRUE(index_is_stale(now + std::chrono::seconds(5), now));
    EXPECT_FALSE(index_is_stale(now, now));
}

// The title "Game" marks the cached record; the tests serve "New", so the title shows where a
// result came from.
constexpr std::string_view record_json = R"({"title":"Game","art":["box-front/us","box-back/us_2"]})";

class IndexLoading : public Service {
protected:
    // The file name is spelled out here, so a changed index_file_name makes these tests fail.
    fs::path index() const { return game_dir(game) / "metadata-v1.json"; }
    void age_index(std::chrono::seconds age) const {
        fs::last_write_time(index(), fs::file_time_type::clock::now() - age);
    }
    void serve_record(int status, std::string body) {
        // Captured by value: the handler runs after serve_record has returned and its parameters
        // are gone.
        server->set_handler([=](const HttpRequest&) { return HttpReply{status, body, 0, true}; });
    }
};

TEST_F(IndexLoading, FirstLoadFetchesAndStoresTheReplyAsReceived) {
    // Odd spacing, reordered fields and an unknown one make sure that the stored file is the reply
    // byte for byte; a record parsed and written out again would differ.
    const std::string reply = "{ \"art\" : [\"box-front/us\"], \"title\" : \"G\", \"extra\": 1 }";
    serve_record(200, reply);
    const auto record = load_index(game);
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(record->title, "G");
    EXPECT_EQ(read_file(index()), reply);
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, fmt::format("/snes/{}", sha1));
}

TEST_F(IndexLoading, IndexYoungerThanADayIsUsedWithoutARequest) {
    write_file(index(), record_json);
    // The 60 seconds are slack, because load_index reads the clock later than age_index does. The
    // stale side needs none: time that passes only adds to the age.
    age_index(std::chrono::seconds(86'399 - 60));
    serve_record(200, R"({"title":"New","art":[]})");
    EXPECT_EQ(load_index(game).value().title, "Game");
    EXPECT_TRUE(server->requests().empty());
    age_index(std::chrono::seconds(86'400));
    EXPECT_EQ(load_index(game).value().title, "New");
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(IndexLoading, IndexFromTheFutureIsStale) {
    write_file(index(), record_json);
    fs::last_write_time(index(), fs::file_time_type::clock::now() + std::chrono::hours(1));
    serve_record(200, R"({"title":"New","art":[]})");
    EXPECT_EQ(load_index(game).value().title, "New");
}

TEST_F(IndexLoading, StaleIndexIsUsedWhenTheServiceFailsAndKeepsItsAge) {
    write_file(index(), record_json);
    age_index(std::chrono::seconds(2 * 86'400));
    const auto before = fs::last_write_time(index());
    serve_record(500, "down");
    EXPECT_EQ(load_index(game).value().title, "Game");
    // An unchanged time keeps the index stale, so the next load tries the service again instead of
    // trusting the old copy for another day.
    EXPECT_EQ(fs::last_write_time(index()), before);
}

TEST_F(IndexLoading, NoIndexAndAFailingServiceFailsAndWritesNothing) {
    serve_record(429, "");
    EXPECT_EQ(load_index(game).error(), rate_limited_text);
    // Not even the game's folder may appear, since folders are created only when there is a reply
    // to store.
    EXPECT_FALSE(fs::exists(game_dir(game)));
}

TEST_F(IndexLoading, ReplyThatIsNotJsonIsNotStored) {
    // The status is a success, so only the parse stands between this page and the cache.
    serve_record(200, "<html>");
    const auto record = load_index(game);
    ASSERT_FALSE(record.has_value());
    EXPECT_FALSE(record.error().empty());
    EXPECT_FALSE(fs::exists(index()));
}

class SourceLoading : public Service {
protected:
    // Handed straight to load_source, so no index is loaded and the request counts below are image
    // downloads alone.
    metadata::Metadata record{"Game", {"box-front/us", "box-front/jp_2", "box-back/eu"}};
    fs::path source(std::string_view variant) const { return game_dir(game) / "sources" / variant; }
};

TEST_F(SourceLoading, DownloadIsStoredAndThenReadFromTheCache) {
    server->set_handler([](const HttpRequest&) { return HttpReply{200, "IMAGE", 0, true}; });
    auto image = load_source(game, record, "box-front", 1, {});
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->value(), bytes_of("IMAGE"));
    EXPECT_EQ(read_file(source("box-front/us")), "IMAGE");
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, fmt::format("/snes/{}?art=box-front/us", sha1));

    // The second call must find the stored file: the image is the same and the request count stays
    // at one.
    image = load_source(game, record, "box-front", 1, {});
    EXPECT_EQ(image->value(), bytes_of("IMAGE"));
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(SourceLoading, NoVariantForTheRegionIsNothingAndNoRequest) {
    const auto image = load_source(game, record, "box-spine", 1, {});
    // The outer value says that the step succeeded, the inner one whether there is an image. A
    // kind the record lacks is a success without an image.
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->has_value());
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(SourceLoading, EmptyCachedFileIsDownloadedAgain) {
    // Tag 0 is jp, for which the record offers only the numbered jp_2, so this is the path
    // load_source looks at. The empty file there must count as absent.
    write_file(source("box-front/jp_2"), "");
    server->set_handler([](const HttpRequest&) { return HttpReply{200, "JP", 0, true}; });
    EXPECT_EQ(load_source(game, record, "box-front", 0, {}).value().value(), bytes_of("JP"));
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(SourceLoading, FailedDownloadNamesTheVariant) {
    server->set_handler([](const HttpRequest&) { return HttpReply{401, "", 0, true}; });
    // Tag 2 selects box-back/eu. The client's message stays whole behind the prefix, so the user
    // still learns what to do about the key.
    EXPECT_EQ(load_source(game, record, "box-back", 2, {}).error(),
              "artwork box-back/eu: Artwork API key rejected; update it in Settings");
}

TEST_F(SourceLoading, CancelledAfterTheDownloadStoresNothing) {
    server->set_handler([](const HttpRequest&) { return HttpReply{200, "IMAGE", 0, true}; });
    // Gives a reason the first time it is asked, which is after the download. The reason comes
    // back as the error unchanged, without the prefix that names the variant.
    const CancelCheck cancelled = [] { return std::optional<std::string>("Artwork request cancelled"); };
    EXPECT_EQ(load_source(game, record, "box-front", 1, cancelled).error(), "Artwork request cancelled");
    EXPECT_FALSE(fs::exists(source("box-front/us")));
}

}  // namespace
}  // namespace zelvo::artwork
