// Which ids the SNES core serves as structured panels.

#include <gtest/gtest.h>

#include "panel_dump.hpp"

namespace {

using zelvo::snes::debug::test::make_core;

TEST(StructuredPanelDispatch, UnknownIdsGiveNoContent) {
    auto core = make_core();
    ASSERT_NE(core, nullptr);
    for (const char* id : {"", "DMA", "dma ", "Ppu", "dsp", "audio_inspector.0", "gsu", "cartridge", "dsp_voices"})
        EXPECT_TRUE(core->structured_panel(id, 0).empty()) << '"' << id << '"';
}

// All six answer on a plain cartridge, the coprocessor panels from the idle chips' state.
TEST(StructuredPanelDispatch, TheSixPanelsAndTheirBlocks) {
    auto core = make_core();
    const struct {
        const char* id;
        std::size_t sections;
        bool summary;
    } cases[] = {
        {"dma", 1, true},        {"ppu", 1, false},      {"dsp_registers", 5, false}, {"audio_inspector", 3, true},
        {"sa1_state", 7, false}, {"gsu_state", 6, true},
    };
    for (const auto& c : cases) {
        // The selection matters only to the voice inspector.
        const auto content = core->structured_panel(c.id, 5);
        EXPECT_EQ(content.sections.size(), c.sections) << c.id;
        EXPECT_EQ(content.summary.has_value(), c.summary) << c.id;
        if (std::string_view(c.id) != "audio_inspector") {
            EXPECT_EQ(core->structured_panel(c.id, std::nullopt), content) << c.id;
        }
    }
}

}  // namespace
