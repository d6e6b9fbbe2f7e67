// What the window shows of each panel at the smallest and the default window size, in every workspace of both
// demo programs: the screen panel's picture whole at no less than its own size, and every table and
// structured panel with each of its texts whole inside the panel (no column wider than the room it has).
// Pictures of every workspace at both sizes go to test-output/layout.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::debugger::app {
namespace {

namespace fs = std::filesystem;
using models::workspace::PanelKind;

constexpr ui::Size default_window_size{1600, 960};

struct WindowSize {
    const char* name;
    ui::Size size;
};
constexpr WindowSize window_sizes[] = {{"minimum", minimum_window_size}, {"default", default_window_size}};

std::string extension_of(const char* rom) { return fs::path(rom).extension().string().substr(1); }

// A text as one line shaped in the text's own style, whatever room its box was given.
std::shared_ptr<const ui::ShapedLine> shaped(ui::TextSystem& text, const ui::Element& e) {
    const ui::TextStyle& ts = e.text_style();
    const ui::TextRun run{e.text_content().size(), ui::Font{ts.font_family, ts.font_weight}, ts.colour, std::nullopt};
    return text.shape_line(e.text_content().view(), ts.font_size, std::span(&run, 1));
}

// The part of the window an element is drawn in: its box cut by every clipping box around it.
ui::Bounds visible_area(const ui::Element& e, ui::Size window) {
    ui::Bounds clip{{0, 0}, window};
    for (const ui::Element* a = e.parent(); a; a = a->parent()) {
        const ui::Style& s = a->style_record();
        if (s.overflow_x != ui::Overflow::Visible || s.overflow_y != ui::Overflow::Visible)
            clip = clip.intersect(a->bounds());
    }
    return clip;
}

struct CutText {
    std::string text;
    float width = 0;    // as shaped
    float visible = 0;  // of it inside the clips
};

// Every text below the element that the clips around it cut on the left or the right, or that its box cut
// short (an ending "…" in place of the rest).
void cut_texts(ui::TextSystem& text, const ui::Element& e, ui::Size window, std::vector<CutText>& out) {
    if (e.kind() == ui::Element::Kind::Text && !e.text_content().empty() && e.wraps_text()) {
        // A text over several lines: its box inside the clips, and no word wider than the box.
        const float word = shaped(text, e)->widest_word();
        const ui::Bounds clip = visible_area(e, window);
        if (e.bounds().left() + 0.5f < clip.left() || e.bounds().right() > clip.right() + 0.5f ||
            word > e.bounds().size.width + 0.5f)
            out.push_back({e.text_content().str(), word, e.bounds().intersect(clip).size.width});
    } else if (e.kind() == ui::Element::Kind::Text && !e.text_content().empty()) {
        const float width = shaped(text, e)->width();
        const ui::Bounds clip = visible_area(e, window);
        const float left = e.bounds().left(), right = left + width;
        const float visible = std::max(0.0f, std::min(right, clip.right()) - std::max(left, clip.left()));
        // A text in a row scrolled out of view is cut in height only and counts as whole.
        if (visible + 0.5f < width || e.bounds().size.width + 0.5f < width)
            out.push_back({e.text_content().str(), width, std::min(visible, e.bounds().size.width)});
    }
    for (const ui::Element& c : e.child_elements()) cut_texts(text, c, window, out);
}

bool is_table(PanelKind::Id kind) { return kind == PanelKind::Id::Table || kind == PanelKind::Id::Structured; }

// The keys of every group in the entries, those inside groups too.
void group_keys(const std::vector<models::debugger::StructuredEntry>& entries, std::vector<SharedString>& out) {
    for (const auto& e : entries) {
        if (const auto* g = std::get_if<models::debugger::entry::Group>(&e.value)) {
            out.push_back(g->key);
            group_keys(g->children, out);
        }
    }
}

class LayoutFit : public test::DemoDebuggerTest {
protected:
    LayoutFit() : DemoDebuggerTest("layout") {}

    static fs::path output_dir() {
        auto out = fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "layout";
        fs::create_directories(out);
        return out;
    }
    void with(const ui::Entity<Debugger>& d, auto&& f) {
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            f(self, cx);
            cx.notify();
        });
        h.run();
    }
    // The demo at the size, every panel open and the log shown when asked; calls f for every workspace
    // in turn with its id.
    void each_workspace(const char* rom, ui::Size size, bool everything, auto&& f) {
        entity_ = make_demo(rom);
        if (everything) {
            with(*entity_, [](Debugger& d, Debugger::Cx&) {
                d.prefs.show_log = true;
                d.panels.hidden_panels.clear();
            });
        }
        show(*entity_);
        h.window().set_size(size);
        std::vector<SharedString> workspaces;
        for (const auto& w : entity_->read().panels.registry->layout().workspaces) workspaces.push_back(w.id);
        for (const SharedString& workspace : workspaces) {
            with(*entity_, [&](Debugger& d, Debugger::Cx& cx) { d.select_workspace(workspace, cx); });
            f(workspace.view());
        }
    }
    const ui::Element* panel_frame(std::string_view id) const {
        const ui::Element* header = h.find(ui::ElementId(SharedString(id)));
        return header && header->parent() ? header->parent() : header;
    }

    // Every group of the structured panels open, its fields shown.
    void open_every_group() {
        with(*entity_, [&](Debugger& d, Debugger::Cx& cx) {
            for (const auto& [id, content] : d.structured.answers) {
                if (!content || !d.structured.groups[id].empty()) continue;
                std::vector<SharedString> keys;
                for (const auto& section : content->sections) group_keys(section.entries, keys);
                for (const SharedString& key : keys) d.toggle_structured_group(id, key, cx);
            }
        });
    }
    // Every text of the table and structured panels shown now whole inside its panel.
    void expect_tables_fit(const std::string& where, ui::Size size) {
        const auto& layout = entity_->read().panels.registry->layout();
        for (const SharedString& id : entity_->read().requested_panel_ids()) {
            const models::workspace::PanelDecl* decl = layout.panel(id);
            if (!decl || !is_table(decl->kind.id)) continue;
            SCOPED_TRACE(fmt::format("{}: {}", where, id.view()));
            const ui::Element* frame = panel_frame(id.view());
            ASSERT_TRUE(frame);
            std::vector<CutText> cut;
            cut_texts(h.text_system(), *frame, size, cut);
            for (const CutText& c : cut)
                ADD_FAILURE() << "\"" << c.text << "\" shows " << c.visible << " of its " << c.width << " px";
        }
    }

    std::optional<ui::Entity<Debugger>> entity_;
};

TEST_F(LayoutFit, EveryWorkspaceShowsTheWholeScreenAtLeastAtItsOwnSize) {
    // At 1560x720 the Lua workspace left the screen panel a strip about 20 px high.
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        for (const WindowSize& ws : window_sizes) {
            each_workspace(rom, ws.size, false, [&](std::string_view workspace) {
                SCOPED_TRACE(
                    fmt::format("{} {} at {}x{}", extension_of(rom), workspace, ws.size.width, ws.size.height));
                EXPECT_TRUE(h.save_png(
                    h.render(), output_dir() / fmt::format("{}-{}-{}.png", extension_of(rom), workspace, ws.name)));
                const auto& image = entity_->read().framebuffer.image;
                ASSERT_TRUE(image) << "the demo has a picture before it runs";
                const std::optional<ui::Bounds> screen = h.bounds(ui::ElementId("framebuffer-screen"));
                ASSERT_TRUE(screen) << "no screen drawn";
                const float scale = std::min(screen->size.width / static_cast<float>(image->width()),
                                             screen->size.height / static_cast<float>(image->height()));
                RecordProperty(fmt::format("{}-{}-{}", extension_of(rom), workspace, ws.name),
                               fmt::format("{}x{}", screen->size.width, screen->size.height));
                EXPECT_GE(scale, 1.0f) << "the screen's box is " << screen->size.width << "x" << screen->size.height
                                       << " for a picture of " << image->width() << "x" << image->height();
                // All of it inside the window and not under another panel's frame.
                EXPECT_GE(screen->left(), 0);
                EXPECT_GE(screen->top(), 0);
                EXPECT_LE(screen->right(), ws.size.width);
                EXPECT_LE(screen->bottom(), ws.size.height);
                const ui::Element* frame = panel_frame("framebuffer");
                ASSERT_TRUE(frame);
                EXPECT_GE(screen->top(), frame->bounds().top());
                EXPECT_LE(screen->bottom(), frame->bounds().bottom() + 0.5f);
            });
        }
    }
}

TEST_F(LayoutFit, EveryTableKeepsEachTextWholeInItsPanel) {
    // The DMA channels' summaries ran past the inspector's edge, the voice table's flags past its last column.
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        for (const WindowSize& ws : window_sizes) {
            bool ran = false;
            each_workspace(rom, ws.size, true, [&](std::string_view workspace) {
                if (!ran) {
                    // The values of a running program, not only the zeros after reset.
                    ran = true;
                    with(*entity_, [](Debugger& d, Debugger::Cx& cx) {
                        d.run.audio.open_failed = true;
                        d.set_running(true, cx);
                    });
                    run_for(std::chrono::milliseconds(200));
                    with(*entity_, [](Debugger& d, Debugger::Cx& cx) { d.set_running(false, cx); });
                }
                open_every_group();
                expect_tables_fit(
                    fmt::format("{} {} at {}x{}", extension_of(rom), workspace, ws.size.width, ws.size.height),
                    ws.size);
                EXPECT_TRUE(h.save_png(h.render(), output_dir() / fmt::format("tables-{}-{}-{}.png", extension_of(rom),
                                                                              workspace, ws.name)));
            });
        }
    }
}

// The widest values the SNES core's voice, DSP and DMA panels and the GBA core's DMA panel show: negative
// volumes and taps, the highest pitch, HDMA to a named register, every flag on.
void widest_snes_values(snes::SnesMachine& m) {
    namespace reg = snes::apu::dsp::reg;
    auto& dsp = m.apu.dsp;
    for (unsigned v = 0; v < 8; ++v) {
        std::uint8_t* r = &dsp.regs[16 * v];
        r[reg::vol_l] = r[reg::vol_r] = 0x80;
        r[reg::pitch_l] = 0xFF;
        r[reg::pitch_h] = 0x3F;
        r[reg::srcn] = 0xFF;
        r[reg::adsr1] = 0x80;
        r[reg::fir0] = 0x80;
        auto& voice = dsp.voices[v];
        voice.env = voice.last_env = voice.last_hidden_env = 0x7FF;
        voice.env_mode = voice.last_env_mode = 3;
        voice.last_pitch = 0x3FFF;
        voice.last_sample = voice.last_output = voice.last_left = voice.last_right = -32768;
        voice.last_brr_addr = 0xFFFF;
        voice.last_brr_offset = 8;
        voice.last_header = 0xFF;
        voice.last_interp_pos = 0x3FFF;
        voice.last_kon_delay = 5;
    }
    for (const std::uint8_t r : {reg::mvol_l, reg::mvol_r, reg::evol_l, reg::evol_r, reg::efb}) dsp.regs[r] = 0x80;
    for (const std::uint8_t r : {reg::non, reg::eon, reg::pmon, reg::kon, reg::kof, reg::endx, reg::esa, reg::dir})
        dsp.regs[r] = 0xFF;
    dsp.regs[reg::edl] = 0x0F;
    for (auto& ch : m.dma.channels) {
        ch.control = 0x47;
        ch.b_address = 0x18;
        ch.a_address = 0x7EFFFF;
        ch.indirect_address = 0x7EFFFF;
        ch.table_address = 0xFFFF;
        ch.line_counter = 0xFF;
    }
    m.dma.hdma_enable = m.dma.dma_enable = 0xFF;
}

void widest_gba_values(gba::core::GbaCore& m) {
    for (unsigned j = 0; j < 4; ++j) {
        m.dma.sad[j] = m.dma.dad[j] = 0x0FFFFFFF;
        m.dma.cnt_l[j] = 0;
        m.dma.cnt_h[j] = 0xFFFF;
    }
}

TEST_F(LayoutFit, TheWidestValuesStayWholeInTheirTables) {
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        for (const WindowSize& ws : window_sizes) {
            bool set = false;
            each_workspace(rom, ws.size, true, [&](std::string_view workspace) {
                if (!set) {
                    set = true;
                    with(*entity_, [](Debugger& d, Debugger::Cx& cx) {
                        if (auto* snes = dynamic_cast<snes::debug::SnesDebugCore*>(d.core.get()))
                            widest_snes_values(snes->machine());
                        if (auto* gba = dynamic_cast<gba::debug::GbaDebugCore*>(d.core.get()))
                            widest_gba_values(gba->machine());
                        d.refresh_panels(false, false, cx);
                    });
                }
                with(*entity_, [](Debugger& d, Debugger::Cx& cx) { d.refresh_panels(false, false, cx); });
                open_every_group();
                expect_tables_fit(
                    fmt::format("{} {} at {}x{}", extension_of(rom), workspace, ws.size.width, ws.size.height),
                    ws.size);
                EXPECT_TRUE(h.save_png(h.render(), output_dir() / fmt::format("widest-{}-{}-{}.png", extension_of(rom),
                                                                              workspace, ws.name)));
            });
        }
    }
}

}  // namespace
}  // namespace zelvo::debugger::app
