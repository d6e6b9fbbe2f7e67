// Which ids the SNES core serves as structured panels.

#include <gtest/gtest.h>

#include "panel_dump.hpp"

namespace {

using zelvo::snes::debug::test::make_core;

TEST(StructuredPanelDispatch, UnknownIdsGiveNoContent) {
    auto core = make_core();
    ASSERT_NE(core, nullptr);
    for (const char* id : {"", "DMA", "dma ", "dsp", "audio_inspector.0", "cartridge"})
        EXPECT_TRUE(core->structured_panel(id, 0).empty()) << '"' << id << '"';
    EXPECT_EQ(core->structured_panel("dma", std::nullopt).sections.size(), 1u);
}

}  // namespace
