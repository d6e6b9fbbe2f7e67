/*
 * Turns the facts of a cartridge into label and value rows of text and wraps them in a panel; the
 * cartridge is only read, so the caller can still move it into the core afterwards.
 */
#include "zelvo/snes/debug/cartridge.hpp"

#include <fmt/format.h>

namespace zelvo::snes::debug {

CartridgePanel info_lines(const cartridge::SnesCartridge& cart) {
    const bool fast = (cart.map_mode_byte() & 0x10) != 0;
    std::vector<FieldRow> rows;
    rows.push_back(FieldRow::from_strs("Mapper", cartridge::map_mode_name(cart.map_mode)));
    rows.push_back(FieldRow::from_strs("Speed", fast ? "Fast (3.58 MHz)" : "Slow (2.68 MHz)"));
    rows.push_back(FieldRow::make("Region", cart.region().display()));
    rows.push_back(FieldRow::make("ROM size", format_size(cart.rom.size())));
    rows.push_back(FieldRow::make("SRAM size", format_size(cart.sram.size())));
    // Padded to six hex digits, so an offset of 0x7FC0 shows as $007FC0.
    rows.push_back(FieldRow::make("Header", fmt::format("${:06X}", cart.header_offset)));

    CartridgePanel panel;
    CartridgePanel::Group group;
    group.entries = FieldRow::into_entries(std::move(rows));
    panel.groups.push_back(std::move(group));
    panel.title = SharedString(cart.title());
    return panel;
}

}  // namespace zelvo::snes::debug
