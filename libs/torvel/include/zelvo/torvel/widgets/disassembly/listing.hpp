#pragma once
// What the disassembly view's two modes share: the listing of one processor, the per-row state the debugger
// marks on it, the callbacks they report through, and the render cache that the debugger keeps per processor so
// that arrows, column widths and the laid-out graph survive from frame to frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/torvel/widgets/disassembly/arrows.hpp"
#include "zelvo/torvel/widgets/disassembly/graph.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::ui {
class Window;
class App;
}  // namespace zelvo::ui

namespace zelvo::torvel::disassembly {

// Read-only once built; a new object whenever the lines change, since caches compare the object, not the lines.
struct DisasmListing {
    std::vector<models::debugger::DisasmLine> lines;
    bool show_bytes = false;
};
using SharedListing = std::shared_ptr<const DisasmListing>;

// Row index to breakpoint kind (0 execute, 1 read, 2 write); rows without a breakpoint are absent.
using BreakpointMarks = std::unordered_map<std::uint64_t, std::uint8_t>;
using SharedBreakpointMarks = std::shared_ptr<const BreakpointMarks>;

// Shared callables, so that every row element of a frame can hold the same one.
using SelectHandler = ui::SharedCallback<void(std::uint64_t row, ui::Window&, ui::App&)>;
// x and y: the pointer in window coordinates.
using ContextMenuHandler = ui::SharedCallback<void(std::uint64_t row, float x, float y, ui::Window&, ui::App&)>;
using ModeChangeHandler = ui::SharedCallback<void(std::uint8_t mode, ui::Window&, ui::App&)>;
// Pan start and pan move: the pointer in window coordinates.
using PointerHandler = ui::SharedCallback<void(float x, float y, ui::Window&, ui::App&)>;
using BoundsHandler = ui::SharedCallback<void(const ui::Bounds& bounds, ui::Window&, ui::App&)>;
// `edge` means nothing when `found` is false.
using EdgeHoverHandler = ui::SharedCallback<void(bool found, std::uint64_t edge, ui::Window&, ui::App&)>;
// The pan offset that centres the clicked edge's target block.
using EdgeClickHandler = ui::SharedCallback<void(float pan_x, float pan_y, ui::Window&, ui::App&)>;

// The marks both modes draw on the lines.
struct RowState {
    std::optional<std::uint64_t> pc_row;
    std::optional<std::uint64_t> fetch_row;
    std::optional<std::uint64_t> selected_row;
    std::optional<SharedString> pc_annotation;  // replaces the pc row's own annotation
    SharedBreakpointMarks breakpoint_marks = std::make_shared<const BreakpointMarks>();

    std::optional<std::uint8_t> breakpoint_kind(std::uint64_t row) const;
    // The annotation row `row` shows: the pc annotation on the pc row when there is one, else the line's own.
    const SharedString& annotation(std::uint64_t row, const models::debugger::DisasmLine& line) const;
};

// Mutable state behind a single-threaded reference count. Whoever reads or updates it takes it first (`take`);
// finding it taken already is a re-entrant use, an internal error.
class DisasmViewCache {
public:
    struct ArrowEntry {
        SharedListing listing;
        std::optional<std::uint64_t> selected_row;
        std::shared_ptr<const arrows::ArrowRows> rows;
    };
    struct GraphEntry {
        SharedListing listing;
        std::shared_ptr<const graph::DisasmGraph> graph;
    };
    struct MnemonicEntry {
        SharedListing listing;
        float width = 0;
    };

    std::optional<ArrowEntry> arrow_cache;  // none: nothing built yet
    float instruction_advance = 0;          // of "m" in the monospace family at 0.875 rem
    float annotation_advance = 0;           // and at 0.75 rem
    std::optional<GraphEntry> graph_cache;
    std::optional<MnemonicEntry> mnemonic_cache;

    // Exclusive use for the guard's lifetime.
    class Taken {
    public:
        explicit Taken(DisasmViewCache& cache) : cache_(&cache) {}
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;
        ~Taken() { cache_->taken_ = false; }
        DisasmViewCache* operator->() const { return cache_; }
        DisasmViewCache& operator*() const { return *cache_; }

    private:
        DisasmViewCache* cache_;
    };
    // Stops the program when the cache is already taken.
    [[nodiscard]] Taken take();
    bool is_taken() const { return taken_; }

    // Stores the advances measured this frame; when either differs from the stored one (NaN always does), the
    // graph and the mnemonic width, both measured with the old ones, are dropped. True when they changed.
    bool set_advances(float instruction, float annotation);

    // The width of the mnemonic column of a listing: the longest first-token text (in characters) times the
    // instruction advance plus 24, over the lines whose first token is a mnemonic; computed once per listing.
    float mnemonic_width(const SharedListing& listing);

    // The branch arrows for a listing and selected row, rebuilt only when either differs from the stored ones.
    std::shared_ptr<const arrows::ArrowRows> arrow_rows(const SharedListing& listing,
                                                        std::optional<std::uint64_t> selected_row);

private:
    bool taken_ = false;
};
using SharedViewCache = std::shared_ptr<DisasmViewCache>;

}  // namespace zelvo::torvel::disassembly
