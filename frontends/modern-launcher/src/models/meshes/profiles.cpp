// The profile table: eight (console, market) pairs expanded from four bytes each, checked once,
// and the two resting poses of a box blended by spherical interpolation.

#include "models/meshes/profiles.hpp"

#include <cmath>

#include "zelvo/common/fatal.hpp"

namespace zelvo::launcher::models {

namespace {

// Each entry holds system, market, box model and cartridge model, in that order. The value 255
// stands where there is no cartridge model and has to equal no_cartridge, or expand_profile stops
// the program. The order of entries does not matter, since profile_for searches by key.
constexpr ProfileEntry builtin[] = {
    {0, 0, 0, 4}, {0, 1, 1, 5}, {0, 2, 0, 5}, {0, 3, 0, 255}, {1, 0, 2, 6}, {1, 2, 2, 6}, {1, 1, 3, 6}, {1, 3, 2, 6},
};

struct BoxValues {
    Vec3f dimensions, spine_axis, spine_up_axis;
};
// Indexed directly by the box model number, so the rows must stay in ModelKind order. In every row
// the spine axis and its up axis are perpendicular unit vectors, as validate_profiles demands.
constexpr BoxValues box_values[4] = {
    {{179, 128, 31}, {0, 1, 0}, {1, 0, 0}},
    {{105, 190, 30}, {-1, 0, 0}, {0, 1, 0}},
    {{125, 125, 25}, {-1, 0, 0}, {0, 1, 0}},
    {{138, 88, 22}, {0, 1, 0}, {1, 0, 0}},
};

struct CartridgeValues {
    Vec3f dimensions, label_anchor;
    float fold;
    Vec3f anchor;
};
// Indexed by cartridge model minus 4, so row 0 belongs to model 4. Reordering ModelKind would
// silently pair models with the wrong sizes.
constexpr CartridgeValues cartridge_values[3] = {
    {{135.4f, 87.5f, 19.9f}, {-2.3034569e-11f, 0.02290777f, 0.010021304f}, 0.1590909f, {0, 0, 0}},
    {{127, 86, 20}, {-3.152644e-07f, 0.019813074f, 0.0096242f}, 0, {0, 0, 0}},
    {{57.000015f, 32.958633f, 6.226722f},
     {2.7939677e-09f, -0.0015970371f, 0.0018489606f},
     0,
     {0, 1.1758879e-05f, -8.28295e-06f}},
};

bool finite3(const Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
bool positive3(const Vec3f& v) { return finite3(v) && v[0] > 0 && v[1] > 0 && v[2] > 0; }
float dot3(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross3(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Compares squared lengths with 1, which avoids a square root. The tolerance of 0.0001 there
// allows about 0.00005 in the length itself.
bool orthonormal(const Vec3f& a, const Vec3f& b) {
    return finite3(a) && finite3(b) && std::fabs(dot3(a, a) - 1) < 0.0001f && std::fabs(dot3(b, b) - 1) < 0.0001f &&
           std::fabs(dot3(a, b)) < 0.0001f;
}

// Hamilton product with components ordered x, y, z, w. The result turns by b first and then by a.
Quat multiply(const Quat& a, const Quat& b) {
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Unit quaternion of a rotation matrix given by rows (Shepperd's method, branch on the largest term).
Quat quaternion_from_rows(const Vec3f& r0, const Vec3f& r1, const Vec3f& r2) {
    const float m00 = r0[0], m01 = r0[1], m02 = r0[2];
    const float m10 = r1[0], m11 = r1[1], m12 = r1[2];
    const float m20 = r2[0], m21 = r2[1], m22 = r2[2];
    const float trace = m00 + m11 + m22;
    Quat q;
    // Each branch takes the root of a sum that cannot be near zero in its case, so the divisions
    // by s stay stable. For the identity the trace is 3, s is 4 and w comes out as 1.
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= length;
    return q;
}

constexpr Quat pose_first{-0.008954917f, -0.09982938f, 0.0008984887f, 0.9949639f};
constexpr Quat pose_second{0.063553736f, 0.063553736f, -0.7042449f, 0.7042449f};

}  // namespace

std::span<const ProfileEntry> builtin_profile_entries() noexcept { return builtin; }

// Fills in the values that depend on the models and leaves all other fields at the defaults of
// PackagingProfile. Bad model numbers end in fatal before they can index the value tables.
PackagingProfile expand_profile(const ProfileEntry& entry) {
    if (entry[2] > 3) fatal("packaging must use a box model");
    if (!(is_cartridge_kind(entry[3]) || entry[3] == no_cartridge)) fatal("cartridge must use a cartridge model");
    PackagingProfile p;
    p.system = static_cast<System>(entry[0]);
    p.market = static_cast<ReleaseMarket>(entry[1]);
    p.packaging_model = entry[2];
    const auto& box = box_values[entry[2]];
    p.packaging_dimensions_mm = box.dimensions;
    p.spine_axis = box.spine_axis;
    p.spine_up_axis = box.spine_up_axis;
    p.cartridge.cartridge_model = entry[3];
    // Without a cartridge the dimensions and label anchor stay unset, which is the pairing
    // validate_profiles checks for.
    if (entry[3] != no_cartridge) {
        const auto& c = cartridge_values[entry[3] - 4];
        p.cartridge.cartridge_dimensions_mm = c.dimensions;
        p.cartridge.label_anchor = c.label_anchor;
        p.cartridge.label_fold = c.fold;
        p.cartridge.cartridge_anchor = c.anchor;
    }
    return p;
}

std::expected<void, std::string> validate_profiles(std::span<const PackagingProfile> profiles) {
    for (std::uint8_t system = 0; system < 2; ++system)
        for (std::uint8_t market = 0; market < 4; ++market) {
            int count = 0;
            for (const auto& p : profiles)
                if (static_cast<std::uint8_t>(p.system) == system && static_cast<std::uint8_t>(p.market) == market)
                    ++count;
            // Zero means a missing pair and two or more a duplicate. Either would break the lookup
            // in profile_for, which returns the first match and treats no match as fatal.
            if (count != 1) return std::unexpected("system/market profile must be unique and present");
        }
    for (const auto& p : profiles) {
        if (!is_box_kind(p.packaging_model)) return std::unexpected("packaging profile references a cartridge mesh");
        if (!positive3(p.packaging_dimensions_mm)) return std::unexpected("invalid physical dimensions");
        const auto& c = p.cartridge;
        const bool has_model = c.cartridge_model != no_cartridge;
        // All three are present or all absent. The optionals can therefore be tested on their own
        // in the checks below.
        if (has_model != c.cartridge_dimensions_mm.has_value() || has_model != c.label_anchor.has_value())
            return std::unexpected("cartridge model, dimensions and label anchor must be specified together");
        if (has_model && is_box_kind(c.cartridge_model))
            return std::unexpected("cartridge profile references a packaging mesh");
        if (c.cartridge_dimensions_mm && !positive3(*c.cartridge_dimensions_mm))
            return std::unexpected("invalid physical dimensions");
        if (!orthonormal(p.front_axis, p.up_axis) || !orthonormal(p.spine_axis, p.spine_up_axis))
            return std::unexpected("profile axes must be orthonormal unit vectors");
        if (!finite3(p.packaging_anchor) || !finite3(c.cartridge_anchor) ||
            (c.label_anchor && !finite3(*c.label_anchor)))
            return std::unexpected("non-finite model anchor");
        // Written as a negated condition so that NaN fails too. Zero is allowed, but one is not.
        if (!(c.label_fold >= 0 && c.label_fold < 1)) return std::unexpected("invalid fold coordinate");
        if (p.box_quarter_turns > 3) return std::unexpected("box artwork rotation must be 0..3 quarter turns");
        for (const auto& crop : p.crops) {
            const auto& r = crop.rect;
            const bool finite =
                std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
            // The rectangle is x, y, width, height in fractions of the image. {0.25, 0, 0.75, 1}
            // just fits, and the extra 0.00001 forgives rounding in sums such as 0.7 + 0.3.
            if (!finite || !(r[0] >= 0) || !(r[1] >= 0) || !(r[2] > 0) || !(r[3] > 0) || !(r[0] + r[2] <= 1.00001f) ||
                !(r[1] + r[3] <= 1.00001f))
                return std::unexpected("artwork crop must be a nonempty normalized image rectangle");
            if (crop.quarter_turns > 3) return std::unexpected("artwork rotation must be 0..3 quarter turns");
        }
    }
    return {};
}

std::expected<std::vector<PackagingProfile>, std::string> build_profiles() {
    std::vector<PackagingProfile> profiles;
    profiles.reserve(std::size(builtin));
    for (const auto& entry : builtin) profiles.push_back(expand_profile(entry));
    if (auto ok = validate_profiles(profiles); !ok) return std::unexpected(ok.error());
    return profiles;
}

// Returns a reference into the caller's span, so the profiles must outlive it.
const PackagingProfile& profile_for(std::span<const PackagingProfile> profiles, System system, ReleaseMarket market) {
    for (const auto& p : profiles)
        if (p.system == system && p.market == market) return p;
    fatal("validated profiles contain every system and release market");
}

// Blends from the first pose at progress 0 to the second at progress 1. Progress is not clamped,
// so callers should keep it within that range.
Quat pose_rotation(const PackagingProfile& profile, float progress) {
    const Vec3f right = cross3(profile.up_axis, profile.front_axis);
    auto in_frame = [&](const Vec3f& a) {
        return Vec3f{dot3(a, right), dot3(a, profile.up_axis), dot3(a, profile.front_axis)};
    };
    const Vec3f v = in_frame(profile.spine_axis);
    const Vec3f t = in_frame(profile.spine_up_axis);
    // These rows turn the spine's up direction to +y and the spine itself to +z, before either
    // pose is applied. With front +z and up +y, spine {0, 1, 0} and spine up {1, 0, 0} give a
    // trace of 0 and the quaternion {0.5, 0.5, 0.5, 0.5}.
    const Quat q = quaternion_from_rows(cross3(t, v), t, v);
    Quat h = multiply(pose_first, q);
    Quat k = multiply(pose_second, q);
    // Both quaternions share the factor q, so the dot product depends on the two poses alone, at
    // about 0.693.
    float d = h[0] * k[0] + h[1] * k[1] + h[2] * k[2] + h[3] * k[3];
    // A quaternion and its negative are the same rotation. Flipping one when the dot product is
    // negative makes the blend take the shorter way round.
    if (d < 0) {
        for (float& c : k) c = -c;
        d = -d;
    }
    Quat out;
    // For nearly equal poses sin(theta) approaches zero and rounding could push d above 1, where
    // acos gives NaN. A normalized linear blend avoids both.
    if (d > 0.99999988f) {
        for (int i = 0; i < 4; ++i) out[i] = (1 - progress) * h[i] + progress * k[i];
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        for (float& c : out) c /= length;
        return out;
    }
    const float theta = std::acos(d);
    // Here theta is about 46.1 degrees, half the angle the box turns through. At progress 0.5 both
    // weights are 0.392 / 0.721, or about 0.543, and the result keeps unit length without
    // normalizing.
    const float a = std::sin((1 - progress) * theta), b = std::sin(progress * theta), s = std::sin(theta);
    for (int i = 0; i < 4; ++i) out[i] = (a * h[i] + b * k[i]) / s;
    return out;
}

}  // namespace zelvo::launcher::models
