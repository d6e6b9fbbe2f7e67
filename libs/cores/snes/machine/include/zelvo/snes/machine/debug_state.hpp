#pragma once
// The debugger's side of the SNES core: the merged access set of the last step or run, its hit
// records, the watched hardware events and the chosen tracking mode. Only the debugger's build
// links this; the player and the launcher run the machine without it.

#include <cstdint>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/snes/mmio/access.hpp"

namespace zelvo::snes {

class SnesMachine;

// The hardware events the debugger can watch and the labels it reports them with.
struct EventLog {
    std::vector<SharedString> watched;
    SharedString scanline{"scanline"};
    SharedString nmi{"nmi"};
    SharedString irq{"irq"};
    SharedString vblank{"vblank"};
    SharedString empty{};
    SharedString h{"H"};
    SharedString v{"V"};
    SharedString hv{"HV"};
    SharedString none{"none"};
    std::uint8_t enabled = 0;  // derived from `watched`: bit 0 scanline, bit 1 nmi, bit 2 irq
    std::uint8_t flags = 0;
};

struct DebugState {
    mmio::access::AccessSet access_set;
    std::vector<AccessRecord> hits;
    EventLog events;
    mmio::access::TrackingMode tracking = mmio::access::TrackingMode::Off;

    // Run control's event watch: the events recorded since they were last taken, and the NMI
    // count, IRQ count and scanline seen when the watch was last armed or tested (0 for an event
    // not watched). They survive reset and state load.
    std::vector<CoreEvent> pending_events;
    std::uint64_t seen_nmi_count = 0;
    std::uint64_t seen_irq_count = 0;
    std::uint32_t seen_scanline = 0;
};

// After the core is built, reset or loaded: both trackers count in the bus tracker's sequence
// again, and the access set and the hit records of an earlier run are dropped.
void clear_debug_state(SnesMachine& core, DebugState& state);

// Before a debugger step or run: both trackers start over in the chosen mode, and every SPC700
// access counts (its instructions have no fetch phase the tracker could see).
void begin_tracking(SnesMachine& core, const DebugState& state);
// After it: tracking off, and the two trackers' records merged into the state's access set.
void end_tracking(SnesMachine& core, DebugState& state);

}  // namespace zelvo::snes
