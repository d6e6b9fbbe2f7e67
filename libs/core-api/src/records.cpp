/*
 * Turns consoles, buttons, video standards, regions and byte counts into display text, and
 * identifies a ROM image by SHA-1, length and CRC-32 taken over the same bytes.
 */
#include "zelvo/core-api/records.hpp"

#include <array>

#include "zelvo/common/digest.hpp"

namespace zelvo {

std::string_view system_slug(System system) noexcept { return system == System::Gba ? "gba" : "snes"; }
std::string_view system_name(System system) noexcept { return system == System::Gba ? "GBA" : "SNES"; }

std::string_view button_name(Button button) noexcept {
    static constexpr std::array<std::string_view, button_count> names = {
        "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
    const auto index = static_cast<std::size_t>(button);
    // A value outside the table, such as a cast integer, gives an empty view instead of a read
    // past the array.
    return index < names.size() ? names[index] : std::string_view();
}

RomIdentity RomIdentity::of(std::span<const std::uint8_t> rom) {
    return {digest::sha1_hex(rom), rom.size(), digest::crc32(rom)};
}

std::string_view video_standard_name(VideoStandard standard) noexcept {
    return standard == VideoStandard::Pal ? "PAL" : "NTSC";
}

std::string Region::display() const {
    static constexpr std::array<std::string_view, other_tag> names = {
        "Japan",     "North America", "Europe", "Scandinavia", "Finland", "Denmark",
        "France",    "Netherlands",   "Spain",  "Germany",     "Italy",   "China",
        "Indonesia", "South Korea",   "Common", "Canada",      "Brazil",  "Australia"};
    // The tag is the index, so the table must keep the order of the tag values. From other_tag up
    // the raw code is shown, so 0x1F reads "Region $1F".
    if (tag < other_tag) return std::string(names[tag]);
    return fmt::format("Region ${:02X}", code);
}

std::string format_size(std::uint64_t bytes) {
    constexpr std::uint64_t mib = 1048576;
    // Only whole mebibytes read as MB: 1048576 gives "1 MB" but 1572864 gives "1536 KB". The KB
    // division drops the remainder, so 1536 bytes read "1 KB".
    if (bytes >= mib && bytes % mib == 0) return fmt::format("{} MB", bytes / mib);
    if (bytes < 1024) return fmt::format("{} B", bytes);
    return fmt::format("{} KB", bytes / 1024);
}

}  // namespace zelvo
