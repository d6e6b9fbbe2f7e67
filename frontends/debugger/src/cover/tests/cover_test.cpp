// The cover download against the loopback HTTPS servers of the artwork tests: the service (on port
// 443 of a loopback address, so the client treats it as the artwork service) and a second host that
// plays the thumbnail repository. Skipped without the right to bind port 443.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cover/cover.hpp"
#include "support/https_server.hpp"
#include "support/images.hpp"
#include "zelvo/artwork/client.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/core-factory/debug_factory.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::cover {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpRequest;
using namespace std::chrono_literals;

constexpr std::string_view sha1 = "0123456789abcdef0123456789abcdef01234567";
const GameKey game{std::string(sha1), System::Snes};

// Encodes a picture of a single colour and returns it as a string, the type of a reply's body.
std::string png_of(std::uint32_t w, std::uint32_t h, artwork::test::Rgba colour) {
    const auto bytes = artwork::test::encode_png(
        w, h, artwork::test::make_pixels(w, h, [&](std::uint32_t, std::uint32_t) { return colour; }));
    return {bytes.begin(), bytes.end()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The service's picture is 3x1, the repository's 2x2: the size tells which one arrived.
const std::string service_png = png_of(3, 1, {255, 0, 0, 255});
const std::string thumb_png = png_of(2, 2, {0, 0, 255, 255});
// Only a header, claiming 100000 x 100000 pixels. At four bytes each that would be 40 GB, so the
// tests expect it to be refused.
const std::string huge_png = text_of(artwork::test::png_header_only(100000, 100000));

// Borrows the two servers and gives each test its own settings folder. Requests are cleared in
// SetUp, so a test sees only its own.
class Cover : public testing::Test {
protected:
    void SetUp() override {
        service = test::service();
        // The skip leaves SetUp at once, with thumbs null and dir empty. TearDown still runs after
        // a skip, which is why it checks service and dir.
        if (service == nullptr) GTEST_SKIP() << "cannot bind a loopback address on port 443 for the test service";
        thumbs = test::other_host();
        ASSERT_NE(thumbs, nullptr);
        dir = test::make_temp_dir("zelvo-debugger-cover");
        // Replaces the settings store with one in the temporary folder before the key is set, so
        // the key does not land in the user's own settings.
        settings::replace_store(settings::SettingsStore::load(dir / "settings.toml"));
        ASSERT_TRUE(settings::set_api_key("secret-key").has_value());
        for (test::HttpsServer* s : {service, thumbs}) s->clear_requests();
    }
    void TearDown() override {
        if (service != nullptr) {
            service->wait_idle();
            thumbs->wait_idle();
        }
        // With an error code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    std::string fallback(std::string_view path) const { return thumbs->url() + std::string(path); }

    test::HttpsServer* service = nullptr;
    test::HttpsServer* thumbs = nullptr;
    fs::path dir;
};

// The table fills these fields by position, so their order must match its rows.
struct Case {
    const char* name;
    HttpReply record;                     // the service's metadata answer
    std::string expected_art;             // the variant asked for, empty when no picture request
    HttpReply picture;                    // the service's picture answer
    std::optional<std::string> fallback;  // the repository path
    HttpReply thumb;                      // its answer
    std::uint32_t width;                  // 3: the service's picture, 2: the repository's, 0: none
};

// At file level because the sink is a plain function and can capture nothing.
std::vector<std::string> cover_records;
void cover_sink(std::string_view target, log::Level level, std::string_view message) {
    if (target == "zelvo_debugger::cover" && level == log::Level::debug) cover_records.emplace_back(message);
}

HttpReply ok(std::string body) { return {200, std::move(body), 0, true}; }
// The order matters: the wheel entry comes first and eu comes before us, yet box-front/us is
// expected. Taking the first entry, or the first box front, would fail the test.
const std::string record_us_eu = R"({"title":"Game","art":["wheel/us","box-front/eu","box-front/us"]})";

TEST_F(Cover, ServiceThenFallbackThenNothing) {
    // Each row breaks one step of the chain. In "302 not followed" the record request is
    // redirected, so no variant is asked for and the repository's 2x2 picture gives width 2. In
    // "both refused" the fallback's oversized header fails as well, giving 0.
    const std::vector<Case> cases = {
        {"service picture", ok(record_us_eu), "box-front/us", ok(service_png), "/t.png", ok(thumb_png), 3},
        {"404 to fallback", {404, "", 0, true}, "", {}, "/t.png", ok(thumb_png), 2},
        {"404 without fallback", {404, "", 0, true}, "", {}, std::nullopt, {}, 0},
        {"302 not followed", {302, "", 0, true, {{"Location", "REDIRECT"}}}, "", {}, "/t.png", ok(thumb_png), 2},
        {"not json", ok("<html>"), "", {}, "/t.png", ok(thumb_png), 2},
        {"no box front", ok(R"({"title":"Game","art":["wheel/us"]})"), "", {}, "/t.png", ok(thumb_png), 2},
        {"picture over 8 MiB",
         ok(record_us_eu),
         "box-front/us",
         {200, "", artwork::image_limit + 1, true},
         "/t.png",
         ok(thumb_png),
         2},
        {"picture of 100000 x 100000", ok(record_us_eu), "box-front/us", ok(huge_png), "/t.png", ok(thumb_png), 2},
        {"picture undecodable", ok(record_us_eu), "box-front/us", ok("GIF89a"), "/t.png", ok(thumb_png), 2},
        {"both refused", {404, "", 0, true}, "", {}, "/t.png", ok(huge_png), 0},
        {"fallback 404", {500, "", 0, true}, "", {}, "/t.png", {404, "", 0, true}, 0},
    };
    const std::string record_path = fmt::format("/snes/{}", sha1);
    // Lets the cover target's debug records through to the sink. Filter and sink are global, so
    // both are set back after the loop.
    log::set_filter("zelvo_debugger::cover=debug,warn");
    log::set_test_sink(&cover_sink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cover_records.clear();
        service->clear_requests();
        thumbs->clear_requests();
        // A copy, because the row is const and the REDIRECT placeholder needs the second server's
        // address, known only at run time.
        HttpReply record = c.record;
        for (auto& [name, value] : record.headers) {
            if (value == "REDIRECT") value = fallback("/moved.png");
        }
        // Only the record and the expected variant are answered. Asking for another variant gets a
        // 404 and ends at the fallback, so the width would be 2 where the row expects 3.
        service->set_handler([&](const HttpRequest& r) {
            if (r.target == record_path) return record;
            if (r.target == record_path + "?art=" + c.expected_art) return c.picture;
            return HttpReply{404, "", 0, true};
        });
        thumbs->set_handler([&](const HttpRequest& r) {
            if (c.fallback && r.target == *c.fallback) return c.thumb;
            return ok(service_png);  // anything else (a followed redirect) would look like success
        });
        CoverRequest request{game, std::nullopt, Region::from_code(0)};  // Japan: no such variant listed
        if (c.fallback) request.fallback = SharedString(fallback(*c.fallback));
        // Called directly and blocking, so its log records are complete when it returns.
        const std::optional<Image> image = fetch_box_front(request);
        EXPECT_EQ(image ? image->width : 0u, c.width);
        if (image) {
            // Four bytes per pixel: 12 for the 3x1 picture, 16 for the 2x2 one.
            EXPECT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
        }
        // Both servers must be idle before their request lists are read.
        service->wait_idle();
        thumbs->wait_idle();
        for (const HttpRequest& r : service->requests()) {
            // The count check keeps at() from throwing on a missing header; the empty string then
            // fails the comparison instead.
            EXPECT_EQ(r.headers.count("authorization") ? r.headers.at("authorization") : "", "Bearer secret-key");
            EXPECT_EQ(r.headers.count("user-agent") ? r.headers.at("user-agent") : "", "debugger");
        }
        for (const HttpRequest& r : thumbs->requests()) {
            EXPECT_FALSE(r.headers.contains("authorization")) << r.target;
            EXPECT_EQ(r.headers.count("user-agent") ? r.headers.at("user-agent") : "", "debugger");
            EXPECT_NE(r.target, "/moved.png");  // the service's redirect was not followed
        }
        // each failed step leaves a debug record, none with the key
        EXPECT_EQ(cover_records.empty(), c.width == 3);
        for (const std::string& m : cover_records) EXPECT_EQ(m.find("secret-key"), std::string::npos) << m;
    }
    log::set_test_sink(nullptr);
    log::set_filter("warn");
}

// The least that fetch_cover needs of an owner: a core and the cover state beside it.
struct Shell {
    std::unique_ptr<DebugCore> core;
    CoverState cover;
};

// Called when the result arrives, not when the download starts, so the pointers are taken from a
// shell that is still alive.
std::pair<DebugCore*, CoverState*> reach(Shell& s) { return {s.core.get(), &s.cover}; }

TEST_F(Cover, ResultReachesTheCoreAndAFreshPanelCopyOnTheUiThread) {
    // The service refuses everything, so a picture can come only from the fallback and must be 2
    // wide.
    service->set_handler([](const HttpRequest&) { return HttpReply{404, "", 0, true}; });
    thumbs->set_handler([](const HttpRequest&) { return ok(thumb_png); });
    ui::HeadlessHarness h({50, 50});
    auto make_shell = [&] {
        return h.app().make<Shell>([](ui::Context<Shell>&) {
            // A zero-filled image as long as the GBA header is enough to build a core here;
            // value() throws if it is not.
            Shell s{core_factory::core_for_rom(System::Gba, std::vector<std::uint8_t>(core_factory::gba_header_end, 0),
                                               "x.gba")
                        .value(),
                    {}};
            // The starting panel is copied before any download, so it has no cover.
            s.cover.panel = std::make_shared<const CartridgePanel>(s.core->cartridge_panel());
            return s;
        });
    };
    auto shell = make_shell();
    // In an optional so that the test can destroy this shell while its download is pending.
    auto gone = std::optional(make_shell());
    const CoverRequest request{game, SharedString(fallback("/t.png")), std::nullopt};
    // Holding the old panel keeps its address from being reused, so the pointer comparison further
    // down is reliable.
    const auto before = shell.read().cover.panel;
    for (auto* e : {&shell, &*gone}) {
        e->update(h.app(), [&](Shell& s, ui::Context<Shell>& cx) { fetch_cover(cx, s.cover, request, &reach); });
    }
    // The request is stored as the download starts, without waiting for a result.
    EXPECT_EQ(gone->read().cover.last_request->fallback, request.fallback);
    gone.reset();  // its download ends without effect
    // First the background work has to end, then h.run() lets the results reach the shell on this
    // thread. Checking before that could find no cover yet.
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    const Shell& s = shell.read();
    ASSERT_NE(s.core->cartridge_panel().cover, nullptr);
    EXPECT_EQ(s.core->cartridge_panel().cover->width, 2u);
    ASSERT_NE(s.cover.panel, nullptr);
    EXPECT_NE(s.cover.panel, before);  // replaced whole
    // Compares pointers: the panel shares the core's picture and does not hold a second copy.
    EXPECT_EQ(s.cover.panel->cover, s.core->cartridge_panel().cover);
    // The old panel was left as it was, which a change in place would have broken.
    EXPECT_EQ(before->cover, nullptr);
    ASSERT_TRUE(s.cover.last_request.has_value());
    EXPECT_EQ(s.cover.last_request->game_key, game);
}

}  // namespace
}  // namespace zelvo::debugger::cover
