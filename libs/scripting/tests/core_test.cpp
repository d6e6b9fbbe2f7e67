/*
 * Runs the script host against a real SNES core made from the demo ROM. A script must see the same
 * processor id and program counter as the core itself, and a frame hook must see the counter as it
 * stands after the core has stepped.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "zelvo/core-factory/debug_factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/scripting/host.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::scripting;

// Draining empties the console, so each call returns only the lines added since the previous one.
std::vector<std::string> texts(ScriptHost& host) {
    std::vector<std::string> out;
    for (const auto& line : host.drain_console()) out.push_back(line.text.str());
    return out;
}

TEST(ScriptOnTheSnesDemo, ReadsTheProcessorsAndFollowsSteps) {
    if (std::string_view(ZELVO_DEMO_SNES).empty()) GTEST_SKIP() << "the demo ROM is not built (no cc65)";
    auto rom = core_factory::read_rom_limited(ZELVO_DEMO_SNES);
    ASSERT_TRUE(rom) << rom.error();
    auto made = core_factory::core_for_rom(System::Snes, std::move(*rom), "demo.sfc");
    ASSERT_TRUE(made) << made.error().message();
    DebugCore& core = **made;
    ScriptHost host(core);

    const std::uint32_t start = core.pc("cpu.65c816");
    // The script registers its hook here, but the callback prints nothing until run_frame_hooks is
    // called below.
    host.run_script(
        "print(zelvo.cpus()[1], zelvo.pc() == zelvo.pc('65C816'), zelvo.pc())"
        "zelvo.on_frame(function(f) print(f, zelvo.pc()) end)",
        core);
    EXPECT_EQ(texts(host), (std::vector<std::string>{fmt::format("cpu.65c816 true {}", start), "script ran, 1 hook"}));
    for (int i = 0; i < 3; ++i) core.debug_step();
    const std::uint32_t after = core.pc("cpu.65c816");
    // Guards the last check: with an unmoved counter, a stale value would pass it.
    EXPECT_NE(after, start);
    host.run_frame_hooks(core);
    EXPECT_EQ(texts(host), (std::vector<std::string>{fmt::format("1 {}", after)}));
}

}  // namespace
