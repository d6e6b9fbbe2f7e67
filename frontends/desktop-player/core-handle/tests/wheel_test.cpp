// Wheel artwork against an HTTPS server of the test's own on a loopback address: the cache file
// named after the region list, the region order, the texts of each failing step.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "support/https_server.hpp"
#include "zelvo/artwork/client.hpp"
#include "zelvo/artwork/disk_cache.hpp"
#include "zelvo/core-handle/ffi.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::ffi {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpRequest;

constexpr std::string_view wheel_sha1 = "ffeeddccbbaa99887766554433221100ffeeddcc";

CartridgeInfo cartridge(std::optional<std::uint8_t> region_code) {
    CartridgeInfo info;
    info.title = "WHEELS";
    info.identity = {std::string(wheel_sha1), 0x100000, 0x12345678};
    if (region_code) info.region = Region::from_code(*region_code);
    info.system = System::Snes;
    info.video_standard = VideoStandard::Ntsc;
    return info;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WheelNames, RegionListsAndCacheFileNames) {
    EXPECT_EQ(wheel_cache_name(1), "wheel-us");
    EXPECT_EQ(wheel_cache_name(4), "wheel-fi-ss-eu");
    EXPECT_EQ(wheel_cache_name(15), "wheel-ca-us-fr");
    EXPECT_EQ(wheel_cache_name(14), "wheel-wor");
    EXPECT_EQ(wheel_cache_name(18), "wheel-wor");
    EXPECT_EQ(wheel_cache_name(255), "wheel-");
    EXPECT_EQ(wheel_region_codes(13), (std::vector<std::string_view>{"kr", "us"}));
    EXPECT_TRUE(wheel_region_codes(255).empty());
}

// Serves a metadata record for the game and an image for each listed entry ("IMAGE <entry>").
class Wheel : public testing::Test {
protected:
    void SetUp() override {
        server = test::service();
        if (server == nullptr) GTEST_SKIP() << "cannot bind a loopback address on port 443 for the test service";
        dir = test::make_temp_dir("zelvo-wheel-test");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        settings::replace_store(settings::SettingsStore::load(dir / "settings.toml"));
        server->clear_requests();
        serve(R"({"title":"Wheels","art":["wheel/us","wheel/jp"]})");
    }
    void TearDown() override {
        if (server != nullptr) server->wait_idle();
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    void serve(std::string record, int metadata_status = 200, int image_status = 200) {
        server->set_handler([=](const HttpRequest& r) {
            const auto art = r.target.find("?art=");
            if (art == std::string::npos) return HttpReply{metadata_status, record, 0, true};
            return HttpReply{image_status, "IMAGE " + r.target.substr(art + 5), 0, true};
        });
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> list;
        for (const HttpRequest& r : server->requests()) list.push_back(r.target);
        return list;
    }
    fs::path cache_file(std::string_view name) const {
        return artwork::game_dir(GameKey{std::string(wheel_sha1), System::Snes}) / name;
    }

    test::HttpsServer* server = nullptr;
    fs::path dir;
};

TEST_F(Wheel, FirstCallDownloadsAndCachesSecondCallMakesNoRequest) {
    const auto first = detail::fetch_wheel_for(cartridge(1));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, bytes_of("IMAGE wheel/us"));
    EXPECT_EQ(targets(), (std::vector<std::string>{fmt::format("/snes/{}", wheel_sha1),
                                                   fmt::format("/snes/{}?art=wheel/us", wheel_sha1)}));
    EXPECT_EQ(read_file(cache_file("wheel-us")), "IMAGE wheel/us");

    server->clear_requests();
    const auto second = detail::fetch_wheel_for(cartridge(1));
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_TRUE(server->requests().empty());
}

struct RegionCase {
    const char* name;
    std::optional<std::uint8_t> region;
    const char* art;
    const char* chosen;
    const char* file;
};

class WheelRegions : public Wheel, public testing::WithParamInterface<RegionCase> {};

TEST_P(WheelRegions, RegionsAreTriedInTheirOrder) {
    const RegionCase& c = GetParam();
    serve(fmt::format(R"({{"title":"Wheels","art":{}}})", c.art));
    const auto image = detail::fetch_wheel_for(cartridge(c.region));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(*image, bytes_of(fmt::format("IMAGE {}", c.chosen)));
    EXPECT_EQ(read_file(cache_file(c.file)), fmt::format("IMAGE {}", c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WheelRegions,
    testing::Values(
        RegionCase{"CanadaOwnArt", 15, R"(["wheel/fr","wheel/us","wheel/ca"])", "wheel/ca", "wheel-ca-us-fr"},
        RegionCase{"CanadaThenUs", 15, R"(["wheel/fr","wheel/wor","wheel/us_2"])", "wheel/us_2", "wheel-ca-us-fr"},
        RegionCase{"CanadaThenFrance", 15, R"(["wheel/wor","wheel/fr"])", "wheel/fr", "wheel-ca-us-fr"},
        RegionCase{"FinlandFallsToEurope", 4, R"(["wheel/jp","wheel/eu"])", "wheel/eu", "wheel-fi-ss-eu"},
        RegionCase{"NoRegionFixedOrder", std::nullopt, R"(["wheel/jp","wheel/eu","wheel/us"])", "wheel/us", "wheel-"},
        RegionCase{"AnyWheelAtLast", 0, R"(["box-front/jp","wheel/xx"])", "wheel/xx", "wheel-jp"}),
    [](const testing::TestParamInfo<RegionCase>& param_info) { return param_info.param.name; });

TEST_F(Wheel, NoWheelEntryGivesNothingAndCachesNothing) {
    serve(R"({"title":"Wheels","art":["box-front/us"]})");
    const auto image = detail::fetch_wheel_for(cartridge(1));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_TRUE(image->empty());
    EXPECT_FALSE(fs::exists(cache_file("wheel-us")));
    (void)detail::fetch_wheel_for(cartridge(1));
    EXPECT_EQ(targets().size(), 2u);  // both calls asked the service
}

struct FailureCase {
    const char* name;
    const char* record;
    int metadata_status;
    int image_status;
    const char* text;  // the whole text, or its beginning when it ends with "*"
};

class WheelFailures : public Wheel, public testing::WithParamInterface<FailureCase> {};

TEST_P(WheelFailures, EachStepHasItsText) {
    const FailureCase& c = GetParam();
    serve(c.record, c.metadata_status, c.image_status);
    const auto image = detail::fetch_wheel_for(cartridge(1));
    ASSERT_FALSE(image.has_value());
    const std::string_view text = c.text;
    if (text.ends_with('*')) {
        EXPECT_TRUE(image.error().starts_with(text.substr(0, text.size() - 1))) << image.error();
    } else {
        EXPECT_EQ(image.error(), text);
    }
    EXPECT_FALSE(fs::exists(cache_file("wheel-us")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WheelFailures,
    testing::Values(FailureCase{"MetadataRateLimited", "", 429, 200,
                                "metadata unavailable: Artwork rate limit reached; try later or set a key in Settings"},
                    FailureCase{"MetadataKeyRejected", "", 401, 200,
                                "metadata unavailable: Artwork API key rejected; update it in Settings"},
                    FailureCase{"MetadataNotFound", "", 404, 200, "metadata unavailable: *"},
                    FailureCase{"MetadataNotJson", "<html>", 200, 200, "invalid artwork metadata: *"},
                    FailureCase{"MetadataMissingArt", R"({"title":"x"})", 200, 200, "invalid artwork metadata: *"},
                    FailureCase{"ImageKeyRejected", R"({"title":"x","art":["wheel/us"]})", 200, 403,
                                "Artwork API key rejected; update it in Settings"},
                    FailureCase{"ImageRateLimited", R"({"title":"x","art":["wheel/us"]})", 200, 429,
                                "Artwork rate limit reached; try later or set a key in Settings"}),
    [](const testing::TestParamInfo<FailureCase>& param_info) { return param_info.param.name; });

TEST_F(Wheel, OverLongCacheFileIsFetchedAgain) {
    fs::create_directories(cache_file("").parent_path());
    std::ofstream(cache_file("wheel-us"), std::ios::binary) << std::string(artwork::image_limit + 1, 'x');
    const auto image = detail::fetch_wheel_for(cartridge(1));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(*image, bytes_of("IMAGE wheel/us"));
    EXPECT_EQ(read_file(cache_file("wheel-us")), "IMAGE wheel/us");
}

TEST_F(Wheel, KeyGoesWithBothRequests) {
    ASSERT_TRUE(settings::set_api_key("wheel-key").has_value());
    ASSERT_TRUE(detail::fetch_wheel_for(cartridge(1)).has_value());
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const HttpRequest& r : seen) EXPECT_EQ(r.headers.at("authorization"), "Bearer wheel-key");
}

// The whole call from ROM bytes: the cartridge inspection names the game, no core is made.
TEST_F(Wheel, FromRomBytes) {
    const char* path = ZELVO_DEMO_SNES;
    if (*path == '\0') GTEST_SKIP() << "the demo ROM was not built";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto record = inspect_cartridge(0, rom);
    ASSERT_TRUE(record.has_value()) << record.error();
    serve(R"({"title":"Demo","art":["wheel/wor","wheel/us","wheel/jp","wheel/eu"]})");
    const auto image = fetch_wheel_artwork(0, rom);
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(server->requests()[0].target, fmt::format("/snes/{}", record->sha1));
    std::size_t cached = 0;
    for (const auto& entry : fs::directory_iterator(artwork::game_dir(GameKey{record->sha1, System::Snes}))) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("wheel-"));
        EXPECT_EQ(read_file(entry.path()), std::string(image->begin(), image->end()));
        ++cached;
    }
    EXPECT_EQ(cached, 1u);
    EXPECT_EQ(fetch_wheel_artwork(0, rom), *image);
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(Wheel, RomTheInspectionRefusesFailsWithItsText) {
    const std::vector<std::uint8_t> garbage(1024, 0xFF);
    EXPECT_EQ(fetch_wheel_artwork(0, garbage).error(), inspect_cartridge(0, garbage).error());
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace zelvo::ffi
