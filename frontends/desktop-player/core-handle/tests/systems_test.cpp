// The systems table through the library and through the adapter, with the texts of refused values.

#include <gtest/gtest.h>

#include "zelvo/core-handle/core_handle.hpp"
#include "zelvo/core-handle/ffi.hpp"

namespace zelvo {
namespace {

TEST(Systems, TableInIndexOrder) {
    ASSERT_EQ(ffi::system_count(), 2u);
    EXPECT_EQ(ffi::system_at(0), ffi::SystemValue{0});
    EXPECT_EQ(ffi::system_at(1), ffi::SystemValue{1});
    EXPECT_EQ(ffi::system_slug(0), "snes");
    EXPECT_EQ(ffi::system_name(0), "SNES");
    EXPECT_EQ(ffi::system_extensions(0), (std::vector<std::string>{"sfc", "smc"}));
    EXPECT_EQ(ffi::system_slug(1), "gba");
    EXPECT_EQ(ffi::system_name(1), "GBA");
    EXPECT_EQ(ffi::system_extensions(1), (std::vector<std::string>{"gba"}));
}

TEST(Systems, RefusedIndexAndValues) {
    EXPECT_EQ(ffi::system_at(2).error(), "unknown core system index 2");
    EXPECT_EQ(ffi::system_name(7).error(), "unknown core system 7");
    EXPECT_EQ(ffi::system_slug(2).error(), "unknown core system 2");
    EXPECT_EQ(ffi::system_extensions(255).error(), "unknown core system 255");
    EXPECT_EQ(ffi::create_core(2, {}).error(), "unknown core system 2");
    EXPECT_EQ(ffi::inspect_cartridge(255, {}).error(), "unknown core system 255");
    EXPECT_EQ(ffi::fetch_wheel_artwork(2, {}).error(), "unknown core system 2");
}

TEST(AdapterSystems, IterationAndNames) {
    EXPECT_EQ(player::system_count(), 2u);
    EXPECT_EQ(player::systems(), (std::vector<player::System>{player::System::Snes, player::System::Gba}));
    EXPECT_EQ(player::system_from_index(1), player::System::Gba);
    EXPECT_EQ(player::system_name(player::System::Snes), "SNES");
    EXPECT_EQ(player::system_slug(player::System::Gba), "gba");
    EXPECT_EQ(player::system_extensions(player::System::Snes), (std::vector<std::string>{"sfc", "smc"}));
}

// Every call that takes a System refuses an index of 2 or more with the same zelvo::Error.
TEST(AdapterSystems, IndexFiveIsRefusedEverywhere) {
    const auto five = static_cast<player::System>(5);
    const auto expect_refused = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "unknown core system index 5");
        }
    };
    expect_refused([] { (void)player::system_from_index(5); });
    expect_refused([&] { (void)player::system_name(five); });
    expect_refused([&] { (void)player::system_slug(five); });
    expect_refused([&] { (void)player::system_extensions(five); });
    expect_refused([&] { (void)player::inspect_cartridge(five, {}); });
    expect_refused([&] { (void)player::fetch_wheel_artwork(five, {}); });
    expect_refused([&] { player::CoreHandle handle(five, {}); });
}

}  // namespace
}  // namespace zelvo
