#pragma once
// Packaging and cartridge profiles: for each console and release market, which box and cartridge
// model a game is drawn with, their physical sizes, how artwork is cropped onto them, and the axes
// its poses are derived from.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "models/meshes/model_mesh.hpp"
#include "models/meshes/release_market.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::launcher::models {

using Vec3f = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w

struct ArtworkCrop {
    std::array<float, 4> rect{0, 0, 1, 1};  // x, y, width, height; origin top left, 0..1
    std::uint8_t quarter_turns = 0;
};

inline constexpr std::uint8_t no_cartridge = 255;

struct CartridgeProfile {
    std::uint8_t cartridge_model = no_cartridge;  // a cartridge ModelKind, or 255 for none
    std::optional<Vec3f> cartridge_dimensions_mm;
    std::optional<Vec3f> label_anchor;
    float label_fold = 0;
    Vec3f cartridge_anchor{0, 0, 0};
};

struct PackagingProfile {
    System system = System::Snes;
    ReleaseMarket market = ReleaseMarket::north_america;
    std::uint8_t packaging_model = 0;  // a box ModelKind
    Vec3f packaging_dimensions_mm{};
    Vec3f front_axis{0, 0, 1};
    Vec3f up_axis{0, 1, 0};
    Vec3f spine_axis{};
    Vec3f spine_up_axis{};
    std::array<ArtworkCrop, 6> crops{};  // front, back, spine, edges, label, label top
    std::uint8_t box_quarter_turns = 0;
    Vec3f packaging_anchor{0, 0, 0};
    CartridgeProfile cartridge;
};

// The built-in table: system, market, packaging kind, cartridge kind (255 none).
using ProfileEntry = std::array<std::uint8_t, 4>;
std::span<const ProfileEntry> builtin_profile_entries() noexcept;

// Expands one built-in entry with the per-kind values; a packaging kind above 3 or a cartridge kind
// outside 4..6 and 255 is a broken table and stops the program.
PackagingProfile expand_profile(const ProfileEntry& entry);

// Checks a table in order; the first failed rule's message.
std::expected<void, std::string> validate_profiles(std::span<const PackagingProfile> profiles);

// The eight profiles of the built-in table, validated.
std::expected<std::vector<PackagingProfile>, std::string> build_profiles();

// The first profile with this system and market; a miss stops the program.
const PackagingProfile& profile_for(std::span<const PackagingProfile> profiles, System system, ReleaseMarket market);

// Orientation at `progress` between the two resting poses (0 first, 1 second, not clamped).
Quat pose_rotation(const PackagingProfile& profile, float progress);

}  // namespace zelvo::launcher::models
