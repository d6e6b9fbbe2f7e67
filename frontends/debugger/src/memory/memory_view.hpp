#pragma once
// The memory panel's commands on the view record: pointer selection, the typed jump and the copy texts of a
// selected range. The window and page operations are members of `MemoryView`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/view_models.hpp"
#include "zelvo/core-api/debug_core.hpp"

namespace zelvo::debugger::memory {

using app::MemoryView;

// The largest selection a Copy item turns into text.
inline constexpr std::uint64_t copy_limit_bytes = std::uint64_t{16} << 20;
inline constexpr std::string_view copy_too_large = "selection too large to copy (max 16 MiB)";

enum class CopyKind : std::uint8_t { Address, Hex, Raw, Ascii };

// The scheduled half of the list's scroll listener: moves the window and shifts the scroll offset by the same
// rows, so the bytes under the pointer stay. True when the window moved.
bool apply_recenter(MemoryView& view, std::uint64_t first, float row_height);
// The page starts of list rows [a, b) of a window at `first` that no cached page holds.
std::vector<std::uint64_t> missing_pages(const MemoryView& view, std::uint64_t first, std::uint64_t a, std::uint64_t b);

// A press selects the byte, or extends the current selection from its anchor when `extend` is set.
void on_press(MemoryView& view, std::uint32_t address, bool extend);
// True when the selection changed.
bool on_drag(MemoryView& view, std::uint32_t address);
// The right-clicked byte replaces a selection that does not hold it; the menu keeps only the range.
void open_menu(MemoryView& view, const DebugCore& core, std::uint32_t address, ui::Point at);
// Jumps to the typed hexadecimal address and selects it; false when the text is no address or the region is
// empty.
bool jump_to_text(MemoryView& view, std::string_view text);
// Shows another region from its first row with an empty cache (then page 0); false for an unknown id.
bool select_region(MemoryView& view, const DebugCore& core, std::string_view id);

// The bytes [first, last] as the Copy item's text: hex "0A FF", raw "0AFF", ASCII, or the first address.
std::expected<std::string, std::string> copy_text(const DebugCore& core, std::string_view region, std::uint32_t first,
                                                  std::uint32_t last, CopyKind kind);

}  // namespace zelvo::debugger::memory
