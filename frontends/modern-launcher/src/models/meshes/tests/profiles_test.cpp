// The profile table, its validation rules and the two resting poses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/meshes/profiles.hpp"

namespace zelvo::launcher::models {
namespace {

// Pins the order of the table as well as its contents, since the rows are compared by position.
// Later tests edit or read entries by number and depend on it.
TEST(Profiles, TheBuiltInTablePairsEveryConsoleAndMarketWithItsModels) {
    auto profiles = build_profiles();
    ASSERT_TRUE(profiles) << profiles.error();
    ASSERT_EQ(profiles->size(), 8u);
    struct Row {
        System system;
        ReleaseMarket market;
        std::uint8_t box, cartridge;
    };
    // The last two numbers are the box kind and the cartridge kind, with 255 for no cartridge.
    const Row rows[] = {
        {System::Snes, ReleaseMarket::north_america, 0, 4}, {System::Snes, ReleaseMarket::japan, 1, 5},
        {System::Snes, ReleaseMarket::europe, 0, 5},        {System::Snes, ReleaseMarket::unknown, 0, 255},
        {System::Gba, ReleaseMarket::north_america, 2, 6},  {System::Gba, ReleaseMarket::europe, 2, 6},
        {System::Gba, ReleaseMarket::japan, 3, 6},          {System::Gba, ReleaseMarket::unknown, 2, 6},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& p = (*profiles)[i];
        EXPECT_EQ(p.system, rows[i].system) << i;
        EXPECT_EQ(p.market, rows[i].market) << i;
        EXPECT_EQ(p.packaging_model, rows[i].box) << i;
        EXPECT_EQ(p.cartridge.cartridge_model, rows[i].cartridge) << i;
        // Compares addresses: the lookup must return the element inside the given table, not an
        // equal copy. As it takes the first match, this also shows that no earlier row has the
        // same system and market.
        EXPECT_EQ(&profile_for(*profiles, rows[i].system, rows[i].market), &p);
    }
    const auto& japan = (*profiles)[1];
    EXPECT_EQ(japan.packaging_dimensions_mm, (Vec3f{105, 190, 30}));
    EXPECT_EQ(japan.spine_axis, (Vec3f{-1, 0, 0}));
    EXPECT_EQ(japan.spine_up_axis, (Vec3f{0, 1, 0}));
    const auto& ntsc = (*profiles)[0].cartridge;
    EXPECT_FLOAT_EQ(ntsc.label_fold, 0.1590909f);
    // The profile keeps its own measurements. The mesh test expects 135.41, 87.57 and 20.05 for
    // this cartridge, so neither set can be derived from the other.
    EXPECT_EQ(*ntsc.cartridge_dimensions_mm, (Vec3f{135.4f, 87.5f, 19.9f}));
    const auto& gba = (*profiles)[4].cartridge;
    EXPECT_FLOAT_EQ(gba.cartridge_anchor[1], 1.1758879e-05f);
    EXPECT_FLOAT_EQ((*gba.label_anchor)[2], 0.0018489606f);
}

// Model, dimensions and label anchor are given together or left out together; validation refuses a
// mixture.
TEST(Profiles, TheSnesUnknownMarketHasNoCartridge) {
    auto profiles = build_profiles();
    ASSERT_TRUE(profiles);
    const auto& p = profile_for(*profiles, System::Snes, ReleaseMarket::unknown);
    EXPECT_EQ(p.cartridge.cartridge_model, no_cartridge);
    EXPECT_FALSE(p.cartridge.cartridge_dimensions_mm);
    EXPECT_FALSE(p.cartridge.label_anchor);
    EXPECT_EQ(p.cartridge.label_fold, 0.0f);
}

// Builds a new table on each call, so a case can damage its copy without affecting the next one.
std::vector<PackagingProfile> shipped() { return *build_profiles(); }

struct ValidationCase {
    const char* name;
    void (*edit)(std::vector<PackagingProfile>&);
    const char* message;  // nullptr: passes
};

// Kept at namespace scope so the lambdas below can use it without a capture; a lambda that
// captures would not convert to the function pointer in ValidationCase.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

// Entry 0 is the SNES profile for North America and entry 1 the one for Japan. The fold cases mark
// a range that includes 0 and excludes 1. The NaN cases matter because comparisons with NaN are
// false, so a check that only looks for values too small or too large would let it pass.
const ValidationCase validation_cases[] = {
    {"DuplicatePairBeforeOtherChecks",
     [](auto& t) {
         // Entry 2 already is SNES Europe, so this makes a duplicate and leaves SNES Japan absent.
         // The bad fold is a second error that must not be the one reported.
         t[1].market = ReleaseMarket::europe;
         t[1].cartridge.label_fold = 5;  // would fail later
     },
     "system/market profile must be unique and present"},
    {"CartridgeMeshAsPackaging", [](auto& t) { t[0].packaging_model = 4; },
     "packaging profile references a cartridge mesh"},
    {"ZeroBoxDepth", [](auto& t) { t[0].packaging_dimensions_mm[2] = 0; }, "invalid physical dimensions"},
    {"CartridgeWithoutLabelAnchor", [](auto& t) { t[0].cartridge.label_anchor.reset(); },
     "cartridge model, dimensions and label anchor must be specified together"},
    {"BoxMeshAsCartridge", [](auto& t) { t[0].cartridge.cartridge_model = 2; },
     "cartridge profile references a packaging mesh"},
    {"NaNCartridgeDimension", [](auto& t) { (*t[0].cartridge.cartridge_dimensions_mm)[0] = nan_value; },
     "invalid physical dimensions"},
    {"SkewedSpineAxes",
     [](auto& t) {
         // Its length is about 1.00001, but its dot product with the spine axis +Y is 0.995, where
         // a right angle needs 0.
         t[0].spine_up_axis = {0.1f, 0.995f, 0};
     },
     "profile axes must be orthonormal unit vectors"},
    {"LongFrontAxis",
     [](auto& t) {
         // Still at right angles to the up axis; only the length is off, by one percent.
         t[0].front_axis = {0, 0, 1.01f};
     },
     "profile axes must be orthonormal unit vectors"},
    {"NaNAnchor", [](auto& t) { t[0].packaging_anchor[1] = nan_value; }, "non-finite model anchor"},
    {"FoldOfOne", [](auto& t) { t[0].cartridge.label_fold = 1; }, "invalid fold coordinate"},
    {"FoldOfZero", [](auto& t) { t[0].cartridge.label_fold = 0; }, nullptr},
    {"NaNFold", [](auto& t) { t[0].cartridge.label_fold = nan_value; }, "invalid fold coordinate"},
    {"FourBoxTurns", [](auto& t) { t[0].box_quarter_turns = 4; }, "box artwork rotation must be 0..3 quarter turns"},
    {"CropWithinRounding",
     [](auto& t) {
         // 0.5 + 0.500005 ends 0.000005 past the edge and is accepted as rounding. The next case
         // overshoots by 0.0001 and is refused, so the tolerance lies between the two.
         t[0].crops[2].rect = {0.5f, 0, 0.500005f, 1};
     },
     nullptr},
    {"CropPastTheEdge",
     [](auto& t) {
         t[0].crops[2].rect = {0.5f, 0, 0.5001f, 1};
     },
     "artwork crop must be a nonempty normalized image rectangle"},
    {"CropOfNoWidth",
     [](auto& t) {
         t[0].crops[0].rect = {0, 0, 0, 1};
     },
     "artwork crop must be a nonempty normalized image rectangle"},
    {"FourCropTurns", [](auto& t) { t[0].crops[5].quarter_turns = 4; }, "artwork rotation must be 0..3 quarter turns"},
};

class ProfileValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(ProfileValidation, ReportsTheFirstBrokenRule) {
    auto table = shipped();
    GetParam().edit(table);
    auto result = validate_profiles(table);
    if (GetParam().message == nullptr) {
        // The streamed text is evaluated only if the check fails, which is when result holds an
        // error to read.
        EXPECT_TRUE(result) << result.error();
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileValidation, testing::ValuesIn(validation_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ProfilesDeath, ExpandingABrokenEntryStopsTheProgram) {
    // EXPECT_DEATH runs the call in a child process and matches its error output, so the test
    // program survives. Box kinds end at 3 and cartridge kinds start at 4: each entry is one step
    // over that border.
    EXPECT_DEATH(expand_profile({0, 0, 4, 4}), "packaging must use a box model");
    EXPECT_DEATH(expand_profile({0, 0, 0, 3}), "cartridge must use a cartridge model");
}

// Hamilton product, written out independently of the code under test.
Quat hamilton(Quat a, Quat b) {
    // As rotations, the product applies b first and then a. That is why the expected poses below
    // are written hamilton(pose, frame).
    const float ax = a[0], ay = a[1], az = a[2], aw = a[3], bx = b[0], by = b[1], bz = b[2], bw = b[3];
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

// Rotates v by the unit quaternion q.
Vec3f rotate(Quat q, Vec3f v) {
    // The vector becomes a quaternion with w = 0 and is multiplied as q * p * conjugate(q). The
    // conjugate equals the inverse only at unit length, so another q would also scale the vector.
    Quat p{v[0], v[1], v[2], 0};
    Quat r = hamilton(hamilton(q, p), {-q[0], -q[1], -q[2], q[3]});
    return {r[0], r[1], r[2]};
}

// q and -q describe the same rotation, so the sign of the dot product is ignored. For unit
// quaternions the tolerance allows a difference of about half a degree.
void expect_same_rotation(Quat a, Quat b) {
    const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    EXPECT_NEAR(std::fabs(d), 1.0f, 1e-5f);
}

TEST(PoseRotation, EndsAtTheTwoFixedPosesAppliedAfterTheSpineFrame) {
    const Quat p0{-0.008954917f, -0.09982938f, 0.0008984887f, 0.9949639f};
    // A turn of -90 degrees about Z followed by a tilt of about 10.3 degrees about X.
    const Quat p1{0.063553736f, 0.063553736f, -0.7042449f, 0.7042449f};
    auto profiles = shipped();
    // Western box: spine +Y, spine up +X. The spine frame turns +Y to +Z and +X to +Y: a turn of
    // 120 degrees about (1, 1, 1), quaternion (0.5, 0.5, 0.5, 0.5) by hand.
    const Quat western_frame{0.5f, 0.5f, 0.5f, 0.5f};
    const auto& western = profile_for(profiles, System::Snes, ReleaseMarket::north_america);
    expect_same_rotation(pose_rotation(western, 0), hamilton(p0, western_frame));
    expect_same_rotation(pose_rotation(western, 1), hamilton(p1, western_frame));
    // Left spine (-X) with +Y up: a quarter turn about +Y carries -X to +Z.
    const Quat left_frame{0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
    const auto& gba = profile_for(profiles, System::Gba, ReleaseMarket::north_america);
    expect_same_rotation(pose_rotation(gba, 0), hamilton(p0, left_frame));
    expect_same_rotation(pose_rotation(gba, 1), hamilton(p1, left_frame));
    // Pose 0 shows the spine to the viewer, turned about 11.5 degrees about the vertical.
    Vec3f spine = rotate(pose_rotation(western, 0), western.spine_axis);
    EXPECT_NEAR(spine[2], std::cos(11.5f * 3.14159265f / 180), 2e-3f);
    // Pose 0 also tilts the spine by about one degree, which gives y = 0.0176 by hand, so the
    // tolerance has little room to spare.
    EXPECT_NEAR(spine[1], 0.0f, 0.02f);
}

TEST(PoseRotation, HalfwayIsTheSphericalMidpointAndTheResultIsUnitLength) {
    auto profiles = shipped();
    const auto& p = profile_for(profiles, System::Snes, ReleaseMarket::japan);
    const Quat a = pose_rotation(p, 0), b = pose_rotation(p, 1), m = pose_rotation(p, 0.5f);
    // The midpoint of a slerp is the normalised sum of the ends (same hemisphere).
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    Quat sum;
    // Flips b when the two ends lie in opposite hemispheres, so that the sum follows the shorter
    // arc. The shared spine frame does not change the size of d: it is that of the two fixed
    // poses, about 0.693.
    for (int i = 0; i < 4; ++i) sum[i] = a[i] + (d < 0 ? -b[i] : b[i]);
    const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2] + sum[3] * sum[3]);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[i], sum[i] / length, 1e-5f);
    const float unit = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]);
    // A plain average of the ends would have length sqrt((1 + 0.693) / 2), about 0.92, and fail
    // here.
    EXPECT_NEAR(unit, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace zelvo::launcher::models
