#pragma once
// The debugger's run loop over one frame as the workbench drives it: the watched events and the
// hooks' breakpoints go to the core, every stop's hits and events go to the script hooks, and the
// frame hooks run once the frame is complete.

#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/scripting/host.hpp"

namespace zelvo::bench {

// The number of stops the frame took; a failed script ends the frame early.
inline std::size_t debugger_frame(DebugCore& core, scripting::ScriptHost& host) {
    std::size_t stops = 0;
    for (;;) {
        core.watch_events(host.watched_events());
        const StopReason reason = core.run_until_break(host.hook_breakpoints());
        const auto hits = core.take_accesses();
        host.dispatch_accesses(core, hits);
        const auto events = core.take_events();
        host.dispatch_events(core, events);
        if (host.activity() != scripting::HostActivity::Active) return stops;
        if (reason != StopReason::BreakpointHit && reason != StopReason::WatchedEvent) break;
        ++stops;
    }
    host.run_frame_hooks(core);
    return stops;
}

}  // namespace zelvo::bench
