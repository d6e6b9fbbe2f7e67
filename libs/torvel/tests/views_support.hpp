#pragma once
// A headless window with the toolkit's fonts and the dark theme, and the small tree queries the view tests
// share: every non-empty text under an element, and the detail text of a panel header. Targets that link the
// debugger cores also get the window with the cores the views read their records from.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel::test {

struct ViewHarness : ::testing::Test {
    ui::HeadlessHarness h{{900, 700}};
    Theme theme = Theme::dark();
    std::function<ui::Element()> build;

    void SetUp() override {
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
        h.set_asset_source(std::make_shared<Assets>());
        theme::install(h.app(), theme);
    }
    // Draws `build()` in a full-window column; later calls redraw with the current `build`.
    void show() {
        if (!started_) {
            started_ = true;
            h.set_root(
                [this](ui::Window&, ui::App&) { return ui::div().id("root").flex_col().size_full().child(build()); });
        } else {
            h.window().refresh();
        }
        h.run();
    }
    const ui::Element& root() { return *h.find("root"); }

private:
    bool started_ = false;
};

inline void collect_texts(const ui::Element& e, std::vector<std::string>& out) {
    if (e.kind() == ui::Element::Kind::Text && !e.text_content().empty()) out.push_back(e.text_content().str());
    for (const ui::Element& c : e.child_elements()) collect_texts(c, out);
}
inline std::vector<std::string> texts_of(const ui::Element& e) {
    std::vector<std::string> out;
    collect_texts(e, out);
    return out;
}

// The frame header's detail: the monospace text after the title, if any.
inline std::optional<std::string> detail_text(const ui::Element& header, const Theme& theme) {
    const ui::Element& title = header.child_elements()[0];
    const ui::Element& last = title.child_elements().back();
    if (last.style_record().text.font_family != std::optional<SharedString>(theme.mono_font)) return std::nullopt;
    return last.child_elements()[0].text_content().str();
}

}  // namespace zelvo::torvel::test

// The debugger cores beside the window, made on first use: the SNES core over the small test image, and a GBA
// core over an empty cartridge.
#if __has_include("image.hpp") && __has_include("zelvo/gba/debug/core.hpp")
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image.hpp"
#include "zelvo/gba/debug/core.hpp"

namespace zelvo::torvel::test {

struct CoreViewHarness : ViewHarness {
    snes::debug::SnesDebugCore& snes() {
        if (!snes_) snes_ = snes::debug::test::make_core();
        if (!snes_) {
            std::fputs("the SNES test image did not load\n", stderr);
            std::abort();
        }
        return *snes_;
    }
    gba::debug::GbaDebugCore& gba() {
        if (!gba_)
            gba_ = std::make_unique<gba::debug::GbaDebugCore>(std::vector<std::uint8_t>(0x400, 0),
                                                              SharedString("views.gba"));
        return *gba_;
    }

private:
    std::unique_ptr<snes::debug::SnesDebugCore> snes_;
    std::unique_ptr<gba::debug::GbaDebugCore> gba_;
};

}  // namespace zelvo::torvel::test
#endif
