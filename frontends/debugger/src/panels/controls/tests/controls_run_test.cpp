// The controls panel's buttons on a running Debugger: run, pause, step, reset and the run to a step target, with
// the status words each leaves, and a step out of the processor's wait for an interrupt.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

using namespace std::chrono_literals;

class ControlsRun : public test::RunLoopTest {
protected:
    ControlsRun() : RunLoopTest("controls") {}
};

TEST_F(ControlsRun, TheControlsPanelRunsPausesStepsResetsAndRunsUntilATarget) {
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        SCOPED_TRACE(rom);
        ui::Entity<Debugger> d = make_demo(rom);
        show(d);
        click("ctrl-run");
        EXPECT_TRUE(d.read().run.running);
        run_for(300ms);
        const QImage first = h.render();
        run_for(300ms);
        const QImage second = h.render();
        EXPECT_NE(first, second) << "the screen panel shows a moving picture";
        EXPECT_TRUE(h.save_png(
            second, test_output("debugger") /
                        fmt::format("running-{}.png", std::filesystem::path(rom).extension().string().substr(1))));

        click("ctrl-pause");
        EXPECT_FALSE(d.read().run.running);
        EXPECT_EQ(status(d), fmt::format("paused @ {}", status(d).substr(9)));
        const std::uint32_t paused_at = pc(d);
        EXPECT_NE(status(d).find(fmt::format("{:X}", paused_at)), std::string::npos) << status(d);

        click("ctrl-run");
        run_for(50ms);
        click("ctrl-reset");
        EXPECT_FALSE(d.read().run.running);
        EXPECT_TRUE(status(d).starts_with("reset @ ")) << status(d);
        for (const auto& r : d.read().processors.views.front().register_view->registers)
            EXPECT_NE(r.highlight, 3) << r.name.view();
        run_for(50ms);
        EXPECT_TRUE(status(d).starts_with("reset @ ")) << status(d);  // the cancelled loop did not tick again

        // From the reset vector (the demo's main loop waits for interrupts, where a step stays put).
        const std::uint32_t reset_at = pc(d);
        click("ctrl-step");
        EXPECT_NE(pc(d), reset_at);
        EXPECT_TRUE(status(d).starts_with("paused @ ")) << status(d);

        // A step while running stops the run.
        click("ctrl-run");
        run_for(50ms);
        click("ctrl-step");
        EXPECT_FALSE(d.read().run.running);
        EXPECT_FALSE(d.read().run.run_task);
        EXPECT_TRUE(status(d).starts_with("paused @ ")) << status(d);

        ASSERT_FALSE(d.read().run_controls.step_targets.empty());
        const std::string target(d.read().run_controls.step_targets.front().first.view());
        click("until-" + target);
        const std::string word = status(d).substr(0, status(d).find(" @ "));
        const std::vector<std::string> words = {"frame complete", "breakpoint", "event", "target reached",
                                                "no event within execution budget"};
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << status(d);
        EXPECT_FALSE(d.read().run.running);

        with(d, [](Debugger& self, Debugger::Cx& cx) { self.run_until(SharedString("no-such-target"), cx); });
        EXPECT_TRUE(status(d).starts_with("unsupported step target @ ")) << status(d);
    }
}

TEST_F(ControlsRun, AStepWhileTheProcessorWaitsEndsInTheInterrupt) {
    // Paused in the demo's wait for vblank, every Step once left the status as it was.
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    click("ctrl-run");
    run_for(300ms);
    click("ctrl-pause");
    auto* snes = dynamic_cast<snes::debug::SnesDebugCore*>(d.read().core.get());
    ASSERT_TRUE(snes);
    const auto waiting = [&] { return snes->machine().cpu.regs.run_state == snes::cpu::RunState::WaitingForInterrupt; };
    // The pause lands in the wait nearly always; a few steps bring it there otherwise.
    with(d, [&](Debugger& self, Debugger::Cx&) {
        for (int i = 0; i < 100000 && !waiting(); ++i) self.core->debug_step();
    });
    ASSERT_TRUE(waiting());
    const std::uint32_t waiting_at = pc(d);
    const std::uint64_t nmis = snes->machine().cpu.nmi_count;

    click("ctrl-step");
    EXPECT_FALSE(waiting());
    EXPECT_EQ(snes->machine().cpu.nmi_count, nmis + 1);
    EXPECT_NE(pc(d), waiting_at);
    EXPECT_TRUE(status(d).starts_with("paused @ ")) << status(d);
    EXPECT_NE(status(d).find(fmt::format("{:04X}", pc(d) & 0xFFFF)), std::string::npos) << status(d);
}

}  // namespace
}  // namespace zelvo::debugger::app
