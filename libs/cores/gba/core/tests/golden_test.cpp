// States saved by the core at chosen points of our programs, kept as test data: each loads and
// saves again to the same bytes, so a change to the state code that moves a byte shows here.

#include <gtest/gtest.h>

#include <string>

#include "test_roms.hpp"
#include "zelvo/test-support/golden_states.hpp"

namespace {

using namespace zelvo;
using zelvo::gba::core::GbaCore;
using zelvo::gba::core::testing::read_file;
using Bytes = std::vector<std::uint8_t>;

struct Golden {
    const char* file;  // under tests/golden, gzip-compressed
    const char* rom;   // a test ROM's name, or empty for the demo
};

std::string rom_path(const Golden& g) {
    return g.rom[0] == '\0' ? std::string(ZELVO_DEMO_GBA) : std::string(ZELVO_GBA_CORE_TEST_ROMS) + "/" + g.rom;
}

// Each was saved after the frames and single instructions its comment gives, mid-frame with the
// pipeline full.
const Golden goldens[] = {
    // The service runner waiting for VBlank with the interrupt on, set up first in mode 3 with BG2,
    // a pattern in the bitmap and WIN0H (registers the payload carries only in its I/O image);
    // 5 frames, 100 instructions.
    {"services-f5.state.gz", "services.gba"},
    {"scene-f3.state.gz", "scene.gba"},  // 3 frames, 57 instructions
    {"demo-f30.state.gz", ""},           // 30 frames, 211 instructions
};

std::string golden_path(const Golden& g) { return std::string(ZELVO_TEST_SOURCE_DIR) + "/golden/" + g.file; }

std::unique_ptr<GbaCore> core_for(const Golden& g) {
    const std::string path = rom_path(g);
    return GbaCore::create(read_file(path), SharedString(path));
}

// Every field the payload carries, read from the core after the load.
#define F(expr) d(#expr, expr)
std::string fields_of(GbaCore& core) {
    test_support::FieldDump d;
    const auto& cpu = core.cpu;
    F(cpu.regs), F(cpu.cpsr), F(cpu.spsr), F(cpu.user_banked);
    for (const auto& bank : cpu.banked) F(bank);
    for (const auto& slot : cpu.pipeline) F(slot.valid), F(slot.address), F(slot.opcode);
    F(core.bus.ewram()), F(core.bus.iwram()), F(core.bus.io());
    const auto& dma = core.dma;
    F(dma.sad), F(dma.dad), F(dma.cnt_l), F(dma.cnt_h);
    for (const auto& l : dma.latches) F(l.source), F(l.destination), F(l.count), F(l.active);
    const auto& p = core.ppu;
    F(p.dispctl), F(p.bgcnt), F(p.hofs), F(p.vofs), F(p.bg2_params), F(p.bg3_params), F(p.bg_ref), F(p.bg_ref_current);
    F(p.winh), F(p.winv), F(p.winin), F(p.winout), F(p.mosaic), F(p.bldcnt), F(p.bldalpha), F(p.bldy);
    F(p.vram), F(p.palette), F(p.oam), F(p.frame), F(p.dispstat), F(p.vcount);
    F(core.ie), F(core.if_), F(core.ime), F(core.gamepak.sram()), F(core.keyinput), F(core.cycles);
    for (std::size_t k = 0; k < gba::scheduler::video_event_kinds; ++k) {
        d("due", core.events.due_of(static_cast<gba::scheduler::VideoEventKind>(k)).value_or(0));
    }
    return d.text();
}
#undef F

class GoldenState : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenState, LoadsAndSavesAgainByteIdentically) {
    const Golden& g = GetParam();
    if (g.rom[0] == '\0' && std::string(ZELVO_DEMO_GBA).empty()) GTEST_SKIP() << "the demo ROM is not built";
    auto core = core_for(g);
    ASSERT_TRUE(core);
    // Somewhere else before the load, so nothing of the fresh core can stand in for the state.
    core->run_frame();
    test_support::expect_saved_again_identically(
        golden_path(g), [&](const Bytes& bytes) { return core->load_state(bytes); },
        [&] { return core->save_state(); });
    // The fields as the code that saved the file read them back (the dump beside it).
    test_support::expect_same_fields(fields_of(*core), test_support::golden_fields(golden_path(g)));
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenState, ::testing::ValuesIn(goldens),
                         [](const ::testing::TestParamInfo<Golden>& p) {
                             return test_support::golden_case_name(p.param.file);
                         });

}  // namespace
