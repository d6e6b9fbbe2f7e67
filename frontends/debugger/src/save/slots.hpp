#pragma once
// The savestate slots as the savestates panel shows them, the slot order the F6 and F7 keys walk, and the row
// keys the panel hands back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zelvo/core-api/records.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/torvel/widgets/debugger/savestates.hpp"

namespace zelvo::debugger::save {

using SlotRow = torvel::SavestateSlot;
using PictureSize = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The row of one slot; the thumbnail comes from the state's header when the bytes are given and carry a valid one.
SlotRow slot_entry(storage::SaveSlot slot, bool present, std::uint64_t size,
                   std::optional<std::span<const std::uint8_t>> bytes);
// "{} KiB" with whole KiB rounded down, or "empty".
std::string size_text(bool present, std::uint64_t size);
// "quick" or one digit; anything else is no slot.
std::optional<storage::SaveSlot> parse_slot_key(std::string_view key);
// One step along quick, 0, ..., 9 and round again; a numbered slot of 10 or more stands where the quick slot does.
storage::SaveSlot step_slot(storage::SaveSlot slot, bool forward);
// The frame's size when it is a whole, non-empty picture.
PictureSize picture_size(const FrameView& frame);

}  // namespace zelvo::debugger::save
