// The artwork key saved from the settings page of a running Debugger: the stored key repeats the game's cover
// download against the loopback artwork service of the artwork tests, and the picture reaches the cartridge
// panel. Skipped without the right to bind port 443.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "root/root.hpp"
#include "support/https_server.hpp"
#include "support/images.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::Debugger;
using root::Root;

TEST(ArtworkKey, ASavedKeyRepeatsTheCoverDownloadOfTheOpenGame) {
    // Started before anything reads the service's address.
    test::HttpsServer* service = test::service();
    if (service == nullptr) GTEST_SKIP() << "cannot bind a loopback address on port 443 for the test service";
    const fs::path data = test::make_temp_dir("zelvo-debugger-artwork-key");
    ::setenv("ZELVO_DATA_DIR", data.c_str(), 1);
    (void)settings::load_settings_from(data / "settings.toml");

    // For the new key only: a 3x1 picture for any box front of any game, the record listing the usual regions'
    // variants; anything else is refused.
    const auto picture =
        artwork::test::encode_png(3, 1, artwork::test::make_pixels(3, 1, [](std::uint32_t, std::uint32_t) {
                                      return artwork::test::Rgba{200, 10, 10, 255};
                                  }));
    service->set_handler([&](const test::HttpRequest& r) {
        const auto authorization = r.headers.find("authorization");
        if (authorization == r.headers.end() || authorization->second != "Bearer new-key")
            return test::HttpReply{401, "", 0, true};
        if (r.target.find("?art=box-front/") != std::string::npos)
            return test::HttpReply{200, std::string(picture.begin(), picture.end()), 0, true};
        return test::HttpReply{
            200, R"({"title":"Demo","art":["box-front/us","box-front/eu","box-front/jp","box-front/world"]})", 0, true};
    });

    ui::HeadlessHarness h({1600, 960});
    torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
    ASSERT_TRUE(torvel::assets::register_fonts(h.text_system()));
    h.set_asset_source(std::make_shared<torvel::Assets>());
    auto buffer = std::make_shared<logging::LogBuffer>();
    logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
    auto r = h.app().make<Root>([&](ui::Context<Root>&) { return Root{std::nullopt, buffer, dedup, std::nullopt}; });
    h.set_root([r](ui::Window& w, ui::App& a) {
        return r.update(a, [&](Root& self, Root::Cx& cx) { return self.render(w, cx); });
    });
    h.run();
    r.update(h.app(), [&](Root& self, Root::Cx& cx) { self.open_file(ZELVO_DEMO_SNES, cx); });
    h.run();
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    service->wait_idle();
    ASSERT_TRUE(r.read().debugger);
    const ui::Entity<Debugger> d = *r.read().debugger;
    // Without the key the game gets no cover.
    ASSERT_TRUE(d.read().cartridge.cover.last_request);
    EXPECT_EQ(d.read().core->cartridge_panel().cover, nullptr);
    service->clear_requests();

    h.click(h.centre(ui::ElementId("settings")));
    h.run();
    d.update(h.app(), [](Debugger& self, Debugger::Cx& cx) {
        self.fields.api_key_input.update(
            cx.app(), [](torvel::TextInput& input, torvel::TextInput::Cx& c) { input.set_text("new-key", c); });
    });
    h.run();
    ASSERT_TRUE(h.find(ui::ElementId("artwork-key-save")));
    h.click(h.centre(ui::ElementId("artwork-key-save")));
    h.run();
    // The key's save, then the cover download it starts, both in the background.
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    service->wait_idle();

    EXPECT_EQ(settings::api_key().value_or(""), "new-key");
    EXPECT_TRUE(d.read().summary.status.view().starts_with("artwork key saved")) << d.read().summary.status.view();
    const auto seen = service->requests();
    ASSERT_EQ(seen.size(), 2u);  // the record, then its picture
    const std::string record = fmt::format("/snes/{}", d.read().game_key.identity);
    EXPECT_EQ(seen[0].target, record);
    EXPECT_TRUE(seen[1].target.starts_with(record + "?art=box-front/")) << seen[1].target;
    for (const auto& request : seen) EXPECT_EQ(request.headers.at("authorization"), "Bearer new-key");
    const auto cover = d.read().core->cartridge_panel().cover;
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->width, 3u);
    ASSERT_NE(d.read().cartridge.cover.panel, nullptr);
    EXPECT_EQ(d.read().cartridge.cover.panel->cover, cover);  // the panel's copy, not only the core's

    h.set_root([](ui::Window&, ui::App&) { return ui::div(); });
    h.run();
    std::error_code ec;
    fs::remove_all(data, ec);
}

}  // namespace
}  // namespace zelvo::debugger
