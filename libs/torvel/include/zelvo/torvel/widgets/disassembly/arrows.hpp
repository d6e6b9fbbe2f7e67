#pragma once
// Branch arrows of the linear disassembly view: every branch to a listed line gets one of eight
// lanes in the gutter, and each row gets the pieces of the arrows that cross it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/ui/colour.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::ui {
class Window;
}

namespace zelvo::torvel::disassembly::arrows {

inline constexpr float gutter_width = 79;
inline constexpr float row_height = 20;
inline constexpr std::size_t lane_count = 8;

struct BranchArrow {
    std::uint64_t source = 0;
    std::uint64_t target = 0;
    std::uint8_t lane = 0;
    std::uint64_t sequence = 0;
    friend bool operator==(const BranchArrow&, const BranchArrow&) = default;
};

enum class SegmentKind : std::uint32_t { Pass = 0, Elbow = 1, Head = 2 };

struct ArrowSegment {
    SegmentKind kind = SegmentKind::Pass;
    float x = 0;
    float y_end = 0;  // Elbow: 0 (top edge) or 20 (bottom edge)
    float x_end = 0;  // Elbow: 79 (an arrow's start) or 71 (its end, before the head)
    float width = 0;  // Pass and Elbow
    ui::Hsla colour;
    friend bool operator==(const ArrowSegment&, const ArrowSegment&) = default;
};

struct ArrowRows {
    std::vector<std::vector<ArrowSegment>> rows;
    std::vector<BranchArrow> arrows;  // in draw order
    float width = gutter_width;
};

// Instruction address to the index of the first line with that address.
std::unordered_map<std::uint32_t, std::size_t> row_index_by_address(
    std::span<const models::debugger::DisasmLine> lines);

std::shared_ptr<const ArrowRows> build_arrow_rows(std::span<const models::debugger::DisasmLine> lines,
                                                  std::optional<std::uint64_t> selected_row);

// Paints one row's segments into its 79 x 20 gutter canvas at `origin`.
void paint_row_segments(std::span<const ArrowSegment> segments, ui::Point origin, ui::Window& window);

}  // namespace zelvo::torvel::disassembly::arrows
