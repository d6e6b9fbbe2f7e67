#pragma once
// A headless window of a chosen size with the toolkit's fonts and the dark theme, for the graphics widgets;
// pictures are written under the build's test output, and compared with the ones kept in tests/data.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/kept_picture.hpp"

namespace zelvo::torvel::test {

struct Window {
    std::unique_ptr<ui::HeadlessHarness> h;
    explicit Window(ui::Size size) : h(std::make_unique<ui::HeadlessHarness>(size)) {
        EXPECT_TRUE(assets::register_fonts(h->text_system()));
        h->set_asset_source(std::make_shared<Assets>());
        theme::install(h->app(), Theme::dark());
    }
    // One frame of `e` in a full-window column.
    void draw(ui::Element e) { h->draw(ui::div().id("root").flex_col().size_full().child(std::move(e))); }
    static std::filesystem::path output_dir() {
        return std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "torvel";
    }
    std::filesystem::path save(const char* name) {
        std::filesystem::create_directories(output_dir());
        EXPECT_TRUE(ui::HeadlessHarness::save_png(h->render(ui::black()), output_dir() / name));
        return output_dir() / name;
    }
    // The frame against tests/data/<name>; the fresh picture goes to the test output under the same name.
    ::testing::AssertionResult matches_kept(const char* name) {
        return ui::test::matches_kept_picture(h->render(ui::black()),
                                              std::filesystem::path(ZELVO_TEST_SOURCE_DIR) / "tests" / "data" / name,
                                              output_dir() / name);
    }
};

inline const ui::ImagePrimitive* first_picture(const ui::Window& w) {
    for (const auto& p : w.paint_list().primitives)
        if (auto* i = std::get_if<ui::ImagePrimitive>(&p)) return i;
    return nullptr;
}

}  // namespace zelvo::torvel::test
