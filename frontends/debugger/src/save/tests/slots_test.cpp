/*
 * Pins down the slot rules of the savestates panel: size text, stepping, row keys, thumbnails and
 * frame sizes. The thumbnail test first writes a real savestate envelope and then reads it back
 * through the row builder, so it covers writer and reader together. The other tests call pure
 * functions on small literal values.
 */
#include <vector>

#include <gtest/gtest.h>

#include "save/slots.hpp"
#include "zelvo/core-api/savestate.hpp"

using zelvo::storage::SaveSlot;
namespace save = zelvo::debugger::save;

TEST(Slots, SizeTextRoundsDownToWholeKiB) {
    EXPECT_EQ(save::size_text(true, 2048), "2 KiB");
    EXPECT_EQ(save::size_text(true, 2047), "1 KiB");
    // An occupied slot under 1024 bytes shows "0 KiB", which keeps it apart from a free slot; the
    // next check shows that absence wins over a given size.
    EXPECT_EQ(save::size_text(true, 1023), "0 KiB");
    EXPECT_EQ(save::size_text(false, 4096), "empty");
}

TEST(Slots, StepWrapsBothWays) {
    // The cycle closes between 9 and quick, so both directions are checked across that seam.
    EXPECT_EQ(save::step_slot(SaveSlot::numbered(9), true), SaveSlot::quick());
    EXPECT_EQ(save::step_slot(SaveSlot::quick(), false), SaveSlot::numbered(9));
    EXPECT_EQ(save::step_slot(SaveSlot::quick(), true), SaveSlot::numbered(0));
    EXPECT_EQ(save::step_slot(SaveSlot::numbered(0), false), SaveSlot::quick());
    EXPECT_EQ(save::step_slot(SaveSlot::numbered(4), true), SaveSlot::numbered(5));
    // An out-of-range number stands at the quick slot's place.
    EXPECT_EQ(save::step_slot(SaveSlot::numbered(12), true), SaveSlot::numbered(0));
}

TEST(Slots, RowKeysAreQuickOrOneDigit) {
    EXPECT_EQ(save::parse_slot_key("quick"), SaveSlot::quick());
    EXPECT_EQ(save::parse_slot_key("0"), SaveSlot::numbered(0));
    EXPECT_EQ(save::parse_slot_key("9"), SaveSlot::numbered(9));
    // These fail for different reasons: "10", "-1" and " 1" are longer than one character, "a" is
    // one character but no digit, and "Quick" differs in case.
    for (const char* bad : {"10", "Quick", "", "a", "-1", " 1"}) EXPECT_FALSE(save::parse_slot_key(bad)) << bad;
}

TEST(Slots, EntryCarriesTheStatesThumbnail) {
    // 4 by 2 pixels at four bytes each make 32 bytes, matching the size given to the thumbnail
    // below.
    std::vector<std::uint8_t> rgba(4 * 2 * 4, 0x80);
    zelvo::savestate::SavestateEnvelope envelope;
    envelope.thumbnail = zelvo::savestate::Thumbnail{rgba, 4, 2};
    std::vector<std::uint8_t> payload{1, 2, 3};
    envelope.payload = payload;
    envelope.payload_version = 1;
    std::vector<std::uint8_t> state = zelvo::savestate::write_envelope(envelope).value();

    save::SlotRow row = save::slot_entry(SaveSlot::numbered(3), true, state.size(), state);
    EXPECT_EQ(row.key.view(), "3");
    EXPECT_EQ(row.label.view(), "Slot 3");
    EXPECT_TRUE(row.occupied);
    ASSERT_TRUE(row.thumbnail.has_value());
    EXPECT_EQ(row.thumbnail->width, 4u);
    EXPECT_EQ(row.thumbnail->height, 2u);

    // The magic is right but the data ends after six bytes, so no thumbnail can be read from it
    // and the row is built without one.
    std::vector<std::uint8_t> garbage{'Z', 'V', 'S', 'T', 0, 0};
    EXPECT_FALSE(save::slot_entry(SaveSlot::quick(), true, 6, garbage).thumbnail.has_value());
    save::SlotRow empty = save::slot_entry(SaveSlot::quick(), false, 0, std::nullopt);
    EXPECT_EQ(empty.size_text.view(), "empty");
    EXPECT_EQ(empty.label.view(), "Quick");
    EXPECT_FALSE(empty.occupied);
}

TEST(Slots, PictureSizeNeedsAWholePicture) {
    // Six pixels fit 3 by 2 exactly, while 4 by 2 would need eight and is refused; a zero side is
    // refused whatever the buffer holds.
    std::vector<std::uint32_t> pixels(6);
    EXPECT_EQ(save::picture_size({pixels, 3, 2}), (std::pair<std::uint32_t, std::uint32_t>{3, 2}));
    EXPECT_FALSE(save::picture_size({pixels, 4, 2}));
    EXPECT_FALSE(save::picture_size({pixels, 0, 2}));
    EXPECT_FALSE(save::picture_size({{}, 0, 0}));
}
