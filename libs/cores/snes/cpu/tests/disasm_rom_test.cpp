// Our assembled listing program, disassembled from its ROM image: the lines give back the source as
// it was written, with register names, destinations and annotations, on either processor's bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disasm_fixture.hpp"
#include "zelvo/snes/cpu/disasm.hpp"

namespace zelvo::snes::cpu::disasm {
namespace {

// Bank $00:8000-FFFF of a LoROM image.
template <class Bus>
Bus load_listing() {
    // ZELVO_CPU_ROM_DIR has to be a string literal defined by the build.
    const std::filesystem::path path = std::filesystem::path(ZELVO_CPU_ROM_DIR) / "cpu-listing.sfc";
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty image here, not an exception.
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT_GE reports a short image but goes on, which is why the copy below limits its end to
    // the image's size. Without that limit the end iterator would lie outside the vector.
    EXPECT_GE(image.size(), 0x8000u) << path;
    Bus bus;
    bus.place(0x00, 0x8000,
              std::vector<std::uint8_t>(image.begin(), image.begin() + std::min<std::size_t>(image.size(), 0x8000)));
    return bus;
}

TEST(ListingProgram, GivesBackItsSource) {
    const std::vector<std::string> expected = {
        "00:8000 sei",
        "00:8001 clc",
        "00:8002 xce",
        "00:8003 rep #$30",
        "00:8005 lda #$1234",
        "00:8008 ldx #$00ff",
        "00:800B sta INIDISP  INIDISP = $2100",
        "00:800E sta BGMODE  BGMODE = $2105",
        "00:8012 lda DMAP0,x  DMAP0 = $4300",
        "00:8015 stz SFR  SFR = $2300",
        "00:8018 lda $10",
        "00:801A lda ($12),y",
        "00:801C lda [$14]",
        "00:801E lda $03,s",
        "00:8020 lda ($05,s),y",
        "00:8022 mvn $7e,$7f",
        "00:8025 jsr $8041  \u2192 00:8041",
        "00:8028 jsl $008041  \u2192 00:8041",
        "00:802C bne $8031  \u2192 00:8031",
        "00:802E brl $8034  \u2192 00:8034",
        "00:8031 jmp ($8000)",
        "00:8034 jml [$fffc]",
        "00:8037 pea INIDISP  INIDISP = $2100",
        "00:803A per $8031",
        "00:803D sep #$20",
        "00:803F wai",
        "00:8040 stp",
        "00:8041 rts",
    };
    auto bus = load_listing<testing::MainArrayBus>();
    // These registers serve for the whole listing. Nothing is executed, so the listed sep #$20
    // does not narrow anything after it.
    const Registers r = testing::native(0x00);
    std::vector<std::string> listed;
    std::uint16_t pc = 0x8000;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto [line, length] = build_line(r, PeekSource(bus), pc);
        std::string row = line.address_text.str() + " " + line.text.str();
        // Two spaces set off the annotation, and a line without one gets no trailing blanks.
        if (!line.annotation.empty()) row += "  " + line.annotation.str();
        listed.push_back(row);
        // One wrong length shifts the rows that follow, so in a failure the first differing row is
        // the one to look at.
        pc = static_cast<std::uint16_t>(pc + length);
    }
    EXPECT_EQ(listed, expected);
}

// Every byte of the bank, code, header and fill alike, lists as some instruction, and the SA-1
// lists the same bytes the same way.
TEST(ListingProgram, WholeBankListsOnBothProcessors) {
    auto main = load_listing<testing::MainArrayBus>();
    auto sa1 = load_listing<testing::Sa1ArrayBus>();
    const Registers r = testing::native(0x00);
    unsigned lines = 0;
    // The counter is 32 bits wide because a 16-bit one could never exceed $FFFF and the loop would
    // not end.
    for (std::uint32_t pc = 0x8000; pc <= 0xFFFF;) {
        const auto address = static_cast<std::uint16_t>(pc);
        const auto [line, length] = build_line(r, PeekSource(main), address);
        // Has to be an ASSERT: a length of 0 would leave pc where it is and repeat the loop
        // forever.
        ASSERT_GE(length, 1);
        ASSERT_LE(length, 4);
        EXPECT_GE(line.text.size(), 3u);
        EXPECT_EQ(line.text.view().find('?'), std::string_view::npos) << line.address_text.view();
        // Two digits a byte and a space between bytes: 2 characters for one byte, 11 for four.
        EXPECT_EQ(line.bytes_text.size(), 3u * length - 1);
        EXPECT_EQ(build_line(r, PeekSource(sa1), address).line, line);
        pc += length;
        ++lines;
    }
    // 32768 bytes at no more than 4 a line need at least 8192 lines, so a higher count shows that
    // some lines were shorter.
    EXPECT_GT(lines, 8192u);
}

}  // namespace
}  // namespace zelvo::snes::cpu::disasm
