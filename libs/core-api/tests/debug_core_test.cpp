/*
 * Tests what DebugCore supplies when a core leaves its optional operations out. MinimalCore
 * overrides just enough to be created, so calls to other methods reach the base class and show its
 * defaults. ByValue then adds the value-returning memory reads, to show that the buffer-filling
 * forms are built on them. The last tests cover the default panel layout and the ownership of the
 * cover picture.
 */
#include "zelvo/core-api/debug_core.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using namespace zelvo;

// A core that answers only what every core must: one processor, its counter and run control.
class MinimalCore : public DebugCore {
public:
    void reset() override {}
    void step_instruction() override { ++pc_; }
    void run_frame() override {}
    std::optional<AudioSpec> audio_spec() const override { return std::nullopt; }
    void drain_audio(std::vector<std::int16_t>&) override {}
    void set_button(unsigned, Button, bool) override {}
    std::vector<ControllerInfo> controllers() const override { return {}; }
    std::optional<CartridgeInfo> cartridge_info() const override { return std::nullopt; }
    SystemInfo system_info() const override { return {}; }
    FrameView frame() const override { return {}; }
    std::optional<std::chrono::nanoseconds> frame_interval() const override { return std::nullopt; }
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override { return {}; }
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t>) override { return {}; }
    std::optional<std::span<const std::uint8_t>> save_ram() const override { return std::nullopt; }
    bool load_save_ram(std::span<const std::uint8_t>) override { return false; }

    // The panel ids in the manifest test begin with this processor id, so the two must change
    // together.
    std::vector<CpuInfo> processors() const override { return {CpuInfo::make("test.cpu", "Test", "test.bus")}; }
    std::uint32_t pc(std::string_view) const override { return pc_; }
    void debug_step() override { ++pc_; }
    StopReason run_until_break(std::span<const Breakpoint>) override { return StopReason::Completed; }
    const CartridgePanel& cartridge_panel() const override { return panel_; }
    // The assignment drops the panel's reference to the earlier cover, which the cover test
    // measures through use_count.
    void set_cover_art(std::shared_ptr<const Image> cover) override { panel_.cover = std::move(cover); }
    // The counter is padded to eight hex digits: state "Paused" at 1 gives "Paused @ 00000001".
    std::string status_line(std::string_view state) const override { return fmt::format("{} @ {:08X}", state, pc_); }

private:
    // Advanced by both step_instruction and debug_step, and read by pc and status_line.
    std::uint32_t pc_ = 0;
    CartridgePanel panel_;
};

// MinimalCore overrides none of the operations called here. Each has its own way to say nothing:
// nullopt, an empty container, a null pointer, zero, false or an error value.
TEST(DebugCore, OperationsACoreDoesNotServeGiveNeutralAnswers) {
    MinimalCore core;
    const DisasmRequest request{std::nullopt, 10, 0};
    EXPECT_EQ(core.fetch_pc("test.cpu"), std::nullopt);
    EXPECT_EQ(core.code_hash("test.cpu", request), std::nullopt);
    EXPECT_TRUE(core.registers("test.cpu").registers.empty());
    EXPECT_TRUE(core.disassemble("test.cpu", request).empty());
    EXPECT_EQ(core.disassemble_one("test.cpu", request), std::nullopt);
    EXPECT_TRUE(core.call_stack("test.cpu").empty());
    // Unsupported keeps this apart from a run that finished, which run_until_break reports as
    // Completed.
    EXPECT_EQ(core.run_to_event("scanline"), StopReason::Unsupported);
    EXPECT_EQ(core.video(), nullptr);
    EXPECT_TRUE(core.structured_panel("dma", std::nullopt).empty());
    EXPECT_TRUE(core.table("gsu_cache").empty());
    EXPECT_TRUE(core.channel_scopes("channel_scopes").empty());
    EXPECT_TRUE(core.take_accesses().empty());
    EXPECT_TRUE(core.take_events().empty());
    EXPECT_EQ(core.peek_memory("test.bus", 0, 4), std::nullopt);
    // A bus read returns an error with a text, so a caller can tell a refused transaction from a
    // value that was read.
    EXPECT_EQ(core.bus_read("test.bus", 0, BusWidth::Byte).error().message(),
              "this region does not support bus transactions");
    EXPECT_FALSE(core.bus_write("test.bus", 0, BusWidth::Byte, 1).has_value());
    const std::uint8_t bytes[] = {1, 2};
    EXPECT_EQ(core.patch_memory("test.bus", 0, bytes), 0u);
    EXPECT_FALSE(core.set_register("test.cpu", "a", 1));
    EXPECT_EQ(core.last_access(), std::nullopt);
    EXPECT_EQ(core.register_name_at(0x2100), "");
    std::uint8_t out[4] = {9, 9, 9, 9};
    // The two buffer forms differ: the peek gives nullopt, as peek_memory does, while the access
    // map gives a count of zero.
    EXPECT_EQ(core.peek_memory_into("test.bus", 0, out), std::nullopt);
    EXPECT_EQ(core.access_map_into("test.bus", 0, out), 0u);
    // The pointer is not null even without registers, so it can be dereferenced to reach the empty
    // list.
    EXPECT_TRUE(core.shared_mmio_registers()->empty());
}

// A core that serves only the first forms of the memory reads and the register view: the second forms give their
// answers, cut to the caller's buffer, and leave the rest of the buffer alone.
TEST(DebugCore, TheSecondFormsOfTheFrameReadsGiveTheFirstFormsAnswers) {
    class ByValue final : public MinimalCore {
    public:
        // Three bytes from $10 on, address + 1 each; every address marked 2.
        std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view, std::uint32_t address,
                                                             std::size_t length) const override {
            std::vector<std::uint8_t> out;
            // Stops at the region's end or at length, whichever comes first. Two bytes from 0x11
            // are 0x12 and 0x13, and a start at 0x13 gives an empty vector, not nullopt.
            for (std::uint32_t a = address; a < 0x13 && out.size() < length; ++a)
                out.push_back(static_cast<std::uint8_t>(a + 1));
            return out;
        }
        std::vector<std::uint8_t> access_map(std::string_view, std::uint32_t address,
                                             std::uint32_t length) const override {
            // The comparison comes first because 0x13 - address is unsigned and would wrap for a
            // higher address. The parentheses matter too: they ask for that many elements of value
            // 2, where braces would list two elements.
            return std::vector<std::uint8_t>(address < 0x13 ? std::min<std::uint32_t>(length, 0x13 - address) : 0, 2);
        }
        std::vector<MmioGroup> mmio_registers() const override { return {MmioGroup{SharedString("PPU"), {}}}; }
    };
    ByValue core;
    struct Case {
        const char* name;
        std::uint32_t address;
        // How many bytes must be written. The read at 0x11 takes the region's last two bytes, and
        // the one at 0x13 gets none.
        std::size_t count;
    } cases[] = {{"inside the region", 0x10, 2}, {"cut where the region ends", 0x11, 2}, {"past its end", 0x13, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xEE is a value neither read produces here, so a byte that still holds it was not
        // written.
        std::vector<std::uint8_t> bytes(2, 0xEE), flags(2, 0xEE);
        // Past the end this is an optional holding 0, unlike the nullopt of a core that serves no
        // memory at all.
        EXPECT_EQ(core.peek_memory_into("test.bus", c.address, bytes), c.count);
        EXPECT_EQ(core.access_map_into("test.bus", c.address, flags), c.count);
        for (std::size_t i = 0; i < 2; ++i) {
            // At address 0x10 the bytes must be 0x11 and 0x12. From index count on the filler must
            // remain.
            EXPECT_EQ(bytes[i], i < c.count ? c.address + i + 1 : 0xEE) << i;
            EXPECT_EQ(flags[i], i < c.count ? 2 : 0xEE) << i;
        }
    }
    const auto groups = core.shared_mmio_registers();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front().name.view(), "PPU");
}

TEST(DebugCore, DefaultManifestIsTheStandardLayoutOfTheProcessors) {
    MinimalCore core;
    const auto layout = core.manifest();
    EXPECT_TRUE(layout.validate().has_value());
    EXPECT_NE(layout.panel("test.cpu.disasm"), nullptr);
    // The call stack has no host of its own here: the lookup answers with the id of the
    // disassembly panel.
    EXPECT_EQ(layout.host_of("cpu", "test.cpu.callstack"), "test.cpu.disasm");
}

TEST(DebugCore, CoverArtReplacesThePanelsCover) {
    MinimalCore core;
    auto first = std::make_shared<const Image>(Image{1, 1, {1, 2, 3, 4}});
    core.set_cover_art(first);
    // Eight bytes are the pixels of a 2 by 1 picture at four bytes each. The new width tells the
    // two covers apart below.
    core.set_cover_art(std::make_shared<const Image>(Image{2, 1, std::vector<std::uint8_t>(8)}));
    EXPECT_EQ(first.use_count(), 1);  // the panel let go of the previous picture
    EXPECT_EQ(core.cartridge_panel().cover->width, 2u);
}

}  // namespace
