// The DMA panel: the eight channels' registers as the S-CPU last wrote them, decoded. The HDMA
// tables in memory are not walked.

#include <bit>

#include <fmt/format.h>

#include "panels.hpp"
#include "zelvo/snes/registers/catalogue.hpp"

namespace zelvo::snes::debug::panels {

namespace {

using mmio::dma::DmaChannel;

// The A-bus address step of DMAPn bits 3-4; both "fixed" codes behave alike.
constexpr std::string_view step_names[4] = {"increment", "fixed", "decrement", "fixed"};

// Lists the B-bus offsets of one transfer unit. The mask keeps the table index within 0-7, and
// only the first `unit` offsets are printed: a mode 1 pattern of unit 2 with offsets 0 and 1 reads
// "1 (+0 +1)".
std::string pattern_text(std::uint8_t mode) {
    const auto& pattern = mmio::dma::transfer_modes[mode & 7];
    std::string offsets;
    for (unsigned k = 0; k < pattern.unit; ++k) {
        if (k != 0) offsets += ' ';
        offsets += fmt::format("+{}", pattern.offsets[k]);
    }
    return fmt::format("{} ({})", mode & 7, offsets);
}

// Everything this shows must come from its four arguments, because dma() decides from those alone
// whether a group built earlier can be used again.
StructuredEntry channel_group(const DmaChannel& ch, unsigned n, bool hdma, bool active) {
    const auto a_bus = "$" + long_address(ch.a_bank(), static_cast<std::uint16_t>(ch.a_address));
    // The B-bus address is an offset into the $2100 page, so $18 becomes $2118.
    const std::uint16_t b_address = static_cast<std::uint16_t>(0x2100 + ch.b_address);
    const auto b_bus = models::debugger::format_hex(b_address, 16);
    // A null result means the catalogue has no register at that address; the row then shows the
    // bare address.
    const auto* named = registers::find_by_address(b_address);

    std::vector<FieldRow> rows;
    rows.push_back(FieldRow::make("B-bus", named ? fmt::format("{} {}", b_bus, named->name) : b_bus));
    rows.push_back(FieldRow::make("Pattern", pattern_text(ch.mode())));
    // A control byte of $10 gives index 2, "decrement".
    rows.push_back(FieldRow::from_strs("Step", step_names[(ch.control >> 3) & 3]));
    rows.push_back(FieldRow::from_strs("HDMA mode", ch.indirect() ? "indirect" : "direct"));
    rows.push_back(FieldRow::make("HDMA table", "$" + long_address(ch.a_bank(), ch.table_address)));
    // Bit 7 is the repeat flag and the low seven bits are the count, so $85 reads "5 (repeat)".
    rows.push_back(FieldRow::make(
        "HDMA lines", fmt::format("{}{}", ch.line_counter & 0x7F, (ch.line_counter & 0x80) ? " (repeat)" : "")));
    rows.push_back(FieldRow::make(
        "Indirect address", "$" + long_address(ch.indirect_bank(), static_cast<std::uint16_t>(ch.indirect_address))));

    // The direction bit swaps the two ends, so the summary's arrow points the way the data moves.
    const auto& source = ch.b_to_a() ? b_bus : a_bus;
    const auto& destination = ch.b_to_a() ? a_bus : b_bus;
    // The number after the arrow is the indirect address register, which general-purpose DMA uses
    // as its byte count.
    auto summary = fmt::format("{} -> {}  {}{}", source, destination,
                               models::debugger::format_hex(ch.indirect_address & 0xFFFF, 16), hdma ? " HDMA" : "");

    return {models::debugger::entry::Group{
        FieldRow::into_entries(std::move(rows)), SharedString(fmt::format("dma-{}", n)),
        SharedString(fmt::format("Channel {}", n)), SharedString(std::move(summary)), active}};
}

}  // namespace

StructuredContent dma(const SnesMachine& machine, DmaPanelCache& kept) {
    const auto& d = machine.dma;
    const std::uint8_t enabled = d.hdma_enable | d.dma_enable;
    std::vector<StructuredEntry> groups;
    groups.reserve(8);
    for (unsigned n = 0; n < 8; ++n) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
        const bool hdma = (d.hdma_enable & bit) != 0, active = (enabled & bit) != 0;
        DmaPanelCache::Channel& channel = kept.channels[n];
        // The comparison covers each input of channel_group except n, which is fixed by the slot.
        // An input added there has to be stored and compared here too, or a stale group stays on
        // screen.
        if (!channel.group || !(channel.registers == d.channels[n]) || channel.hdma != hdma ||
            channel.active != active) {
            channel.group = channel_group(d.channels[n], n, hdma, active);
            channel.registers = d.channels[n];
            channel.hdma = hdma;
            channel.active = active;
        }
        // Copied rather than moved, since the cache needs its group for the next call.
        groups.push_back(*channel.group);
    }
    if (kept.enabled != enabled) {
        // A channel enabled for both kinds counts once: HDMA $05 with DMA $06 gives $07, "3
        // active".
        kept.summary = SharedString(fmt::format("{} active", std::popcount(enabled)));
        kept.enabled = enabled;
    }
    StructuredContent content;
    content.sections.push_back(StructuredSection::untitled(std::move(groups)));
    content.summary = kept.summary;
    return content;
}

}  // namespace zelvo::snes::debug::panels
