/*
 * Checks the register catalogue, the masking and hook rules of IoRegister, and the interrupt
 * registers as seen through a bus. The catalogue tests only read the constant specs. The
 * HookedRegister tests drive one DISPSTAT register over local storage, with a probe as hook
 * context that records what reached the hook. The interrupt tests write through a WiredBus and
 * then look at its plain fields, which shows what a bus access really stored.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "wired_bus.hpp"

namespace zelvo::gba::mmio {
namespace {

// One expected catalogue row. The name is the key for find_register, so the lookup by text is
// tested along with the data. The width is in bits; the masks tell which bits read back and which
// a write can change.
struct MaskCase {
    const char* name;
    std::uint32_t address;
    std::uint8_t width;
    std::uint32_t read_mask;
    std::uint32_t write_mask;
    const char* group;
};

class RegisterMasks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(RegisterMasks, MatchTheHardwareTable) {
    const MaskCase& c = GetParam();
    const auto id = find_register(c.name);
    // A missing name must end the test here, because the next line dereferences the optional.
    ASSERT_TRUE(id.has_value()) << c.name;
    const RegisterSpec& spec = register_spec(*id);
    EXPECT_EQ(spec.address, c.address);
    EXPECT_EQ(spec.width, c.width);
    EXPECT_EQ(spec.read_mask, c.read_mask);
    EXPECT_EQ(spec.write_mask, c.write_mask);
    EXPECT_EQ(spec.group, c.group);
}

// Several rows are near twins whose masks differ, so a row copied from its neighbour fails. BG0CNT
// refuses bit 13 (0xDFFF) where BG3CNT takes all 16 bits; DMA0SAD keeps 27 address bits and
// DMA1SAD 28; DMA3CNT_H has bit 11, which DMA2CNT_H lacks (0xFFE0 against 0xF7E0).
INSTANTIATE_TEST_SUITE_P(Catalogue, RegisterMasks,
                         ::testing::Values(MaskCase{"DISPCTL", 0x04000000, 16, 0xFFFF, 0xFFFF, "PPU"},
                                           MaskCase{"DISPSTAT", 0x04000004, 16, 0xFF3F, 0xFF38, "PPU"},
                                           MaskCase{"VCOUNT", 0x04000006, 16, 0x00FF, 0x0000, "PPU"},
                                           MaskCase{"BG0CNT", 0x04000008, 16, 0xFFFF, 0xDFFF, "PPU"},
                                           MaskCase{"BG3CNT", 0x0400000E, 16, 0xFFFF, 0xFFFF, "PPU"},
                                           MaskCase{"BG1VOFS", 0x04000016, 16, 0x0000, 0x01FF, "PPU"},
                                           MaskCase{"BG3VOFS", 0x0400001E, 16, 0x0000, 0x01FF, "PPU"},
                                           MaskCase{"BG2PD", 0x04000026, 16, 0x0000, 0xFFFF, "PPU"},
                                           MaskCase{"BG3Y", 0x0400003C, 32, 0x00000000, 0x0FFFFFFF, "PPU"},
                                           MaskCase{"WIN1V", 0x04000046, 16, 0x0000, 0xFFFF, "PPU"},
                                           MaskCase{"WINOUT", 0x0400004A, 16, 0x3F3F, 0x3F3F, "PPU"},
                                           MaskCase{"BLDALPHA", 0x04000052, 16, 0x1F1F, 0x1F1F, "PPU"},
                                           MaskCase{"BLDY", 0x04000054, 16, 0x0000, 0x001F, "PPU"},
                                           MaskCase{"DMA0SAD", 0x040000B0, 32, 0, 0x07FFFFFF, "DMA"},
                                           MaskCase{"DMA0CNT_L", 0x040000B8, 16, 0, 0x3FFF, "DMA"},
                                           MaskCase{"DMA1SAD", 0x040000BC, 32, 0, 0x0FFFFFFF, "DMA"},
                                           MaskCase{"DMA2DAD", 0x040000CC, 32, 0, 0x07FFFFFF, "DMA"},
                                           MaskCase{"DMA2CNT_H", 0x040000D2, 16, 0xF7E0, 0xF7E0, "DMA"},
                                           MaskCase{"DMA3DAD", 0x040000D8, 32, 0, 0x0FFFFFFF, "DMA"},
                                           MaskCase{"DMA3CNT_L", 0x040000DC, 16, 0, 0xFFFF, "DMA"},
                                           MaskCase{"DMA3CNT_H", 0x040000DE, 16, 0xFFE0, 0xFFE0, "DMA"},
                                           MaskCase{"KEYINPUT", 0x04000130, 16, 0x03FF, 0x0000, "Keypad"},
                                           MaskCase{"IE", 0x04000200, 16, 0xFFFF, 0xFFFF, "IRQ"},
                                           MaskCase{"IF", 0x04000202, 16, 0xFFFF, 0xFFFF, "IRQ"},
                                           MaskCase{"IME", 0x04000208, 32, 0xFFFFFFFF, 0xFFFFFFFF, "IRQ"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RegisterCatalogue, RegistrationOrderAndLayout) {
    const auto registers = io_registers();
    ASSERT_EQ(registers.size(), 57u);
    // The keypad and interrupt rows stand between the last PPU row and the first DMA row, and IME
    // comes before IE despite its higher address. Order in the catalogue is therefore not address
    // order.
    const std::vector<std::string_view> expected_tail = {"BLDY", "KEYINPUT", "IME", "IE", "IF", "DMA0SAD"};
    const auto bldy = static_cast<std::size_t>(RegisterId::BLDY);
    for (std::size_t i = 0; i < expected_tail.size(); ++i) EXPECT_EQ(registers[bldy + i].name, expected_tail[i]);
    EXPECT_EQ(registers.back().name, "DMA3CNT_H");
    std::set<std::string_view> names;
    for (const RegisterSpec& spec : registers) {
        // Inserting into a set reports false in second for a name already present, so a duplicate
        // fails here.
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        // Width is in bits, so a 32-bit register must start at a multiple of 4 and a 16-bit one at
        // a multiple of 2.
        EXPECT_EQ(spec.address % (spec.width / 8), 0u) << spec.name;
        for (const IoField& field : spec.fields) {
            EXPECT_LE(field.offset + field.width, spec.width) << spec.name << "." << field.name;
            // The pointer is set exactly when the kind says enumeration, so code that has checked
            // the kind may dereference it.
            EXPECT_EQ(field.kind == FieldKind::enumeration, field.enumeration != nullptr) << field.name;
        }
    }
    // Consecutive PPU rows sit at consecutive addresses.
    EXPECT_EQ(register_spec(RegisterId::BG0VOFS).address, 0x04000012u);
    EXPECT_EQ(register_spec(RegisterId::BG1HOFS).address, 0x04000014u);
    EXPECT_EQ(register_spec(RegisterId::WIN1H).address, 0x04000042u);
    // The arguments are the channel and the position within its four registers, counted from 0 in
    // the order SAD, DAD, CNT_L, CNT_H.
    EXPECT_EQ(register_spec(mmio::dma_register(2, 3)).name, "DMA2CNT_H");
}

TEST(RegisterCatalogue, FieldsAndEnumerations) {
    const RegisterSpec& cnt_h = register_spec(RegisterId::DMA1CNT_H);
    // The size is asserted rather than expected, since the lines below index field 5.
    ASSERT_EQ(cnt_h.fields.size(), 8u);
    EXPECT_EQ(cnt_h.fields[5].name, "start_timing");
    EXPECT_EQ(cnt_h.fields[5].offset, 12);
    // Stops the test before the null pointer would be dereferenced.
    ASSERT_NE(cnt_h.fields[5].enumeration, nullptr);
    EXPECT_EQ(cnt_h.fields[5].enumeration->name, "StartTiming");
    EXPECT_EQ(cnt_h.fields[5].enumeration->values[3].label, "Special");
    EXPECT_EQ(register_spec(RegisterId::WININ).fields.size(), 24u);
    EXPECT_EQ(register_spec(RegisterId::WINOUT).fields[23].name, "obj_win_sfx_enable");
    EXPECT_EQ(register_spec(RegisterId::IF).fields[13].name, "gamepak");
    EXPECT_EQ(register_spec(RegisterId::BG2X).fields[1].width, 19);
    EXPECT_EQ(register_spec(RegisterId::DMA0CNT_L).fields[1].name, "count3");
    EXPECT_EQ(register_spec(RegisterId::DISPCTL).fields[0].enumeration->values[6].label, "Unknown");
    EXPECT_EQ(background_kind_labels[3], "Unavailable");
}

// The context object behind the hooks. The counters show whether a hook ran at all, and the last
// value and mask show what it was given.
struct HookProbe {
    unsigned writes = 0;
    std::uint32_t last_value = 0;
    std::uint32_t last_mask = 0;
    unsigned reads = 0;
};

// Records the call and then does the store itself through store_masked, so the tests can check the
// mask and the resulting storage together.
void probe_write(IoRegister& reg, GbaBus&, std::uint32_t value, std::uint32_t mask) {
    auto& probe = reg.context_as<HookProbe>();
    ++probe.writes;
    probe.last_value = value;
    probe.last_mask = mask;
    reg.store_masked(value, mask);
}

// Answers with all ones whatever the storage holds. Bits missing from the result of a read must
// then have been removed after the hook returned. The probe can be counted up through a const
// register because the context is a separate object.
std::uint32_t probe_read(const IoRegister& reg, GbaBus&, std::uint32_t) {
    ++reg.context_as<HookProbe>().reads;
    return 0xFFFFFFFF;
}

class HookedRegister : public ::testing::Test {
protected:
    GbaBus bus;
    std::uint16_t storage = 0;
    HookProbe probe;
    // Declared after storage and probe because it refers to both: members are destroyed in reverse
    // order, so the two outlive it. No read hook is set at first, so reads come from storage until
    // a test installs one.
    IoRegister reg{register_spec(RegisterId::DISPSTAT), storage, &probe_write, &probe};
};

TEST_F(HookedRegister, WriteHookGetsTheEffectiveMask) {
    reg.write(bus, 0xFFFF, 0xFFFF);
    EXPECT_EQ(probe.writes, 1u);
    EXPECT_EQ(probe.last_mask, 0xFF38u);  // bits 0-2 and 6-7 never reach the register
    EXPECT_EQ(storage, 0xFF38);
    // The low-lane request 0x00FF meets the write mask 0xFF38 and leaves 0x0038. Only those bits
    // are cleared, so storage goes from 0xFF38 to 0xFF00 and the high byte survives.
    reg.write(bus, 0x0000, 0x00FF);
    EXPECT_EQ(probe.last_mask, 0x0038u);
    EXPECT_EQ(storage, 0xFF00);
}

TEST_F(HookedRegister, NoHookCallWhenNothingIsWritable) {
    // The mask expression comes to 0, so the request itself selects no bits. The VCOUNT case below
    // is the reverse: a full request against a register without writable bits.
    reg.write(bus, 0xFFFF, 0x0007 & 0x00FF & 0x0000);
    // It shares the probe with the fixture's register, so one counter covers both cases.
    IoRegister vcount(register_spec(RegisterId::VCOUNT), storage, &probe_write, &probe);
    vcount.write(bus, 0xFFFF, 0xFFFF);  // write mask 0
    EXPECT_EQ(probe.writes, 0u);
}

TEST_F(HookedRegister, ReadsApplyTheMaskAndPeeksNeverCallHooks) {
    storage = 0xFFFF;
    EXPECT_EQ(reg.read(bus, 0xFFFF), 0xFF3Fu);  // bits 6-7 never read back
    EXPECT_EQ(reg.read(bus, 0xFF00), 0xFF00u);
    EXPECT_EQ(reg.read(bus, 0), 0u);
    reg.set_read_hook(&probe_read);
    // The hook returns 0xFFFFFFFF; the read mask 0xFF3F and the requested lane 0x00FF together cut
    // that to 0x003F.
    EXPECT_EQ(reg.read(bus, 0x00FF), 0x003Fu);
    EXPECT_EQ(probe.reads, 1u);
    // Storage and hook would both give 0xFF3F here, so it is the unchanged read count below that
    // proves the hook was skipped.
    EXPECT_EQ(reg.peek(), 0xFF3Fu);
    EXPECT_EQ(probe.reads, 1u);
}

TEST_F(HookedRegister, PeekThroughTheBusSkipsHooks) {
    bus.register_io(reg);
    storage = 0x1234;
    bus.register_io(IoRegister(register_spec(RegisterId::VCOUNT), storage));
    // The hook goes on the bus's own entry, not on the fixture's reg. Entry 0 is DISPSTAT, the
    // first one registered.
    auto& mapped = bus.registers()[0];
    mapped.set_read_hook(&probe_read);
    EXPECT_EQ(bus.peek16(0x04000004), 0x1234u & 0xFF3Fu);
    // The odd address selects the high byte of DISPSTAT, 0x12 of 0x1234.
    EXPECT_EQ(bus.peek8(0x04000005), 0x12u);
    EXPECT_EQ(probe.reads, 0u);
    // A real read does run the hook and gets its all-ones answer through the read mask. This shows
    // the hook was active during the peeks above.
    EXPECT_EQ(bus.read16(0x04000004), 0xFF3Fu);
    EXPECT_EQ(probe.reads, 1u);
}

TEST(InterruptRegisters, WritingOneToIfClearsThatRequest) {
    auto wired = std::make_unique<testing::WiredBus>();
    // Requests are set in the field directly, because a bus write of ones clears bits instead of
    // setting them.
    wired->if_ = 0x0F05;
    wired->bus.write16(0x04000202, 0x0001);
    EXPECT_EQ(wired->if_, 0x0F04);
    wired->bus.write16(0x04000202, 0x0000);
    EXPECT_EQ(wired->if_, 0x0F04);
    // Writing 0x0F to the upper byte clears bits 8-11, so 0x0F04 becomes 0x0004. Bit 2 in the low
    // byte stays pending.
    wired->bus.write8(0x04000203, 0x0F);  // high byte lane only
    EXPECT_EQ(wired->if_, 0x0004);
    EXPECT_EQ(wired->bus.read16(0x04000202), 0x0004u);
}

TEST(InterruptRegisters, ImeKeepsAllBitsAndTheLineNeedsBitZero) {
    auto wired = std::make_unique<testing::WiredBus>();
    // Every bit but bit 0 is set. IE and IF agree on bit 0 below, yet no interrupt is requested
    // while bit 0 of IME is clear.
    wired->bus.write32(0x04000208, 0xFFFFFFFE);
    EXPECT_EQ(wired->ime, 0xFFFFFFFEu);
    wired->bus.write16(0x04000200, 0x0001);
    wired->if_ = 1;
    EXPECT_FALSE(irq_requested(wired->ime, wired->ie, wired->if_));
    // The byte write replaces only the low byte, giving 0xFFFFFF01, and that sets the bit that
    // counts.
    wired->bus.write8(0x04000208, 1);
    EXPECT_TRUE(irq_requested(wired->ime, wired->ie, wired->if_));
    EXPECT_FALSE(irq_requested(1, 0xC000, 0xC000));  // bits 14-15 are no interrupt source
}

TEST(IoRegisterDescription, CarriesTheCatalogueFacts) {
    std::uint32_t storage = 0;
    // The storage type has to fit the width of the spec, here 32 bits.
    IoRegister reg(register_spec(RegisterId::DMA3DAD), storage);
    const RegisterDescription d = reg.describe();
    EXPECT_EQ(d.name, "DMA3DAD");
    EXPECT_EQ(d.group, "DMA");
    EXPECT_EQ(d.address, 0x040000D8u);
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.write_mask, 0x0FFFFFFFu);
    EXPECT_EQ(d.fields.size(), 1u);
}

}  // namespace
}  // namespace zelvo::gba::mmio
