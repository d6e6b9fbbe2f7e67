#pragma once
// Records of the debugger side of the core contract: run outcomes, tracking modes, call frames and
// hardware events, plus the model records the debugger's operations hand out (defined in the
// debugger models, named here as the contract uses them).

#include <cstdint>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/models/debugger/panels.hpp"
#include "zelvo/models/debugger/records.hpp"
#include "zelvo/models/debugger/video.hpp"
#include "zelvo/models/workspace/layout.hpp"

namespace zelvo {

using models::debugger::AccessKind;
using models::debugger::Accessor;
using models::debugger::AccessRecord;
using models::debugger::Breakpoint;
using models::debugger::CartridgePanel;
using models::debugger::ChannelScope;
using models::debugger::CpuInfo;
using models::debugger::DisasmLine;
using models::debugger::DisasmRequest;
using models::debugger::FieldRow;
using models::debugger::FlowKind;
using models::debugger::Image;
using models::debugger::LabeledId;
using models::debugger::MemoryRegion;
using models::debugger::MmioField;
using models::debugger::MmioGroup;
using models::debugger::MmioRow;
using models::debugger::RegisterView;
using models::debugger::StructuredContent;
using models::debugger::StructuredEntry;
using models::debugger::StructuredSection;
using models::debugger::TableData;
using models::debugger::Token;
using models::debugger::TokenKind;
using models::debugger::TransactionError;
using models::workspace::WorkspaceLayout;

// Width code of a bus transaction: 0 one byte, 1 two bytes, 2 four bytes.
using BusWidth = models::debugger::AccessWidth;

enum class StopReason : std::uint8_t {
    Completed = 0,
    BreakpointHit = 1,
    WatchedEvent = 2,
    TargetReached = 3,
    BudgetExhausted = 4,
    Unsupported = 5,
};

// How much memory access a debug step or run records.
enum class TrackingMode : std::uint8_t { Off = 0, LastAccess = 1, Sets = 2, Full = 3 };

// Access-map flags, one per address.
inline constexpr std::uint8_t access_untouched = 0, access_read = 1, access_written = 2, access_at_pc = 4,
                              access_at_fetch = 5;

// One row of a call stack: the frame kind ("PC" for the first row), the address text, where the
// call came from, and a note.
struct CallFrame {
    SharedString label;
    SharedString address;
    SharedString detail;
    SharedString note;
    friend bool operator==(const CallFrame&, const CallFrame&) = default;
};

// A hardware event recorded while running.
struct CoreEvent {
    SharedString id;
    SharedString detail;
    std::uint32_t value = 0;
    std::uint32_t pc = 0;  // the main processor's, when the event was recorded
    friend bool operator==(const CoreEvent&, const CoreEvent&) = default;
};

inline std::vector<StructuredEntry> into_entries(std::vector<FieldRow> rows) {
    return FieldRow::into_entries(std::move(rows));
}

}  // namespace zelvo
