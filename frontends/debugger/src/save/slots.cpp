/*
 * Builds the rows of the savestates panel and converts between slots, row keys and positions in
 * the slot cycle. A row's key comes from storage, and the parser here turns such a key back into a
 * slot. The functions keep no state between calls.
 */
#include "save/slots.hpp"

#include <fmt/format.h>

#include "zelvo/core-api/savestate.hpp"

namespace zelvo::debugger::save {

using storage::SaveSlot;

SlotRow slot_entry(SaveSlot slot, bool present, std::uint64_t size,
                   std::optional<std::span<const std::uint8_t>> bytes) {
    SlotRow row;
    if (bytes) {
        // Bytes without a readable thumbnail leave the picture unset and the rest of the row is
        // still filled in, so a damaged state stays listed.
        if (auto thumb = savestate::read_thumbnail(*bytes)) {
            row.thumbnail = torvel::savestates::thumbnail_image(thumb->width, thumb->height, thumb->rgba);
        }
    }
    row.key = SharedString(storage::slot_key(slot));
    row.label = SharedString(storage::slot_label(slot));
    row.size_text = SharedString(size_text(present, size));
    row.occupied = present;
    return row;
}

std::string size_text(bool present, std::uint64_t size) {
    return present ? fmt::format("{} KiB", size / 1024) : std::string("empty");
}

std::optional<SaveSlot> parse_slot_key(std::string_view key) {
    if (key == "quick") return SaveSlot::quick();
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return SaveSlot::numbered(static_cast<std::uint8_t>(key[0] - '0'));
    return std::nullopt;
}

SaveSlot step_slot(SaveSlot slot, bool forward) {
    // Quick has position 0 and the digits 0 to 9 have positions 1 to 10, which makes a cycle of
    // 11.
    const unsigned position = slot.tag == SaveSlot::Tag::Numbered && slot.number <= 9 ? slot.number + 1u : 0u;
    // Going back adds 10 rather than subtracting 1, which keeps the unsigned sum from wrapping
    // below zero: from quick, (0 + 10) % 11 = 10, which is slot 9.
    const unsigned next = (position + (forward ? 1u : 10u)) % 11u;
    return next == 0 ? SaveSlot::quick() : SaveSlot::numbered(static_cast<std::uint8_t>(next - 1));
}

PictureSize picture_size(const FrameView& frame) {
    if (frame.width == 0 || frame.height == 0 || frame.pixels.empty()) return std::nullopt;
    // One factor is widened first so that the product is formed in 64 bits; in 32 bits a huge
    // width and height could wrap round to the length of a small buffer.
    if (frame.pixels.size() != static_cast<std::uint64_t>(frame.width) * frame.height) return std::nullopt;
    return std::pair{frame.width, frame.height};
}

}  // namespace zelvo::debugger::save
