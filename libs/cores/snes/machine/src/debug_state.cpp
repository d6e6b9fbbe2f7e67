// Access tracking around debugger steps and runs.

#include "zelvo/snes/machine/debug_state.hpp"

#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {

void clear_debug_state(SnesMachine& core, DebugState& state) {
    // The sound unit's tracker numbers its accesses from the bus tracker's counter, so the records
    // of both sides share one sequence.
    core.apu_tracker.share_sequence(core.bus.tracker.sequence_counter());
    state.access_set = mmio::access::AccessSet{};
    state.hits.clear();
}

void begin_tracking(SnesMachine& core, const DebugState& state) {
    core.bus.tracker.reset(state.tracking);
    core.apu_tracker.reset(state.tracking);
    // Held on for the whole tracked stretch, not per instruction; end_tracking clears it again.
    if (state.tracking != mmio::access::TrackingMode::Off) core.apu_tracker.set_in_instruction(true);
}

void end_tracking(SnesMachine& core, DebugState& state) {
    core.bus.tracker.set_mode(mmio::access::TrackingMode::Off);
    core.apu_tracker.set_mode(mmio::access::TrackingMode::Off);
    core.apu_tracker.set_in_instruction(false);
    // Both modes are off before the sets are gathered, and both trackers fill the same set.
    core.bus.tracker.collect_into(state.access_set);
    core.apu_tracker.fold_into(state.access_set);
}

}  // namespace zelvo::snes
