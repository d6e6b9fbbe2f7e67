// The launcher's scene for one frame: boxes in the carousel, the cartridge, camera and effects.

#include "ui/scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/menu_rows.hpp"
#include "renderer/draw_list.hpp"
#include "ui/library_layout.hpp"

namespace zelvo::launcher::ui {

namespace {

using app::App;
using app::cartridge_finish_for;
using app::GameEntry;
using app::gpu_artwork_key;
using app::Launcher;
using app::Screen;
using app::Transition;
using renderer::Mat4f;
using Quat = models::Quat;  // x, y, z, w
using Vec3 = std::array<float, 3>;

constexpr float pi = std::numbers::pi_v<float>;
// The cartridge model compose_scene falls back on when even the North American profile names none.
constexpr std::uint8_t north_american_cartridge = 4;

// Eases between 0 and 1 with no slope at either end. It expects input in that range, so callers
// clamp first.
float smoothstep(float x) { return (3 - 2 * x) * x * x; }
float clamp01(float x) { return std::clamp(x, 0.0F, 1.0F); }

// Unit quaternion for a turn in radians about x, y or z, given as axis 0, 1 or 2.
Quat axis_turn(int axis, float angle) {
    Quat q{0, 0, 0, std::cos(angle / 2)};
    q[static_cast<std::size_t>(axis)] = std::sin(angle / 2);
    return q;
}

// Hamilton product: b is applied first.
Quat multiply(const Quat& a, const Quat& b) {
    const auto [ax, ay, az, aw] = a;
    const auto [bx, by, bz, bw] = b;
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

// Turns at constant speed from one unit quaternion to another; t of 0 gives the first and 1 the
// second.
Quat slerp(const Quat& from, Quat to, float t) {
    float d = from[0] * to[0] + from[1] * to[1] + from[2] * to[2] + from[3] * to[3];
    // q and -q are the same rotation, so flipping the sign picks the shorter way round.
    if (d < 0) {
        for (float& c : to) {
            c = -c;
        }
        d = -d;
    }
    Quat out;
    // For nearly equal rotations sin(theta) approaches 0 and the division below would blow up. A
    // straight blend, brought back to unit length, stands in for it.
    if (d > 0.9999999F) {
        for (std::size_t i = 0; i < 4; ++i) {
            out[i] = from[i] + (to[i] - from[i]) * t;
        }
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        for (float& c : out) {
            c /= length;
        }
        return out;
    }
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    const float a = std::sin((1 - t) * theta) / s;
    const float b = std::sin(t * theta) / s;
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = a * from[i] + b * to[i];
    }
    return out;
}

// Rotation matrix rows of a unit quaternion.
std::array<Vec3, 3> rotation_rows(const Quat& q) {
    const auto [x, y, z, w] = q;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// Column-major: scaled rotation in the first three columns and the position in elements 12 to 14.
// The final sort reads element 14 as depth.
Mat4f model_matrix(const Quat& rotation, float scale, const Vec3& at) {
    const auto m = rotation_rows(rotation);
    Mat4f out{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            out[c * 4 + r] = m[r][c] * scale;
        }
    }
    out[12] = at[0];
    out[13] = at[1];
    out[14] = at[2];
    out[15] = 1;
    return out;
}

// Extent of a turned box of these dimensions (metres) along one window axis (0 across, 1 up).
float turned_extent(const Quat& rotation, const Vec3& size, int axis) {
    // Adds the absolute share of each box edge along the axis, which is the full width or height
    // of the turned box's outline.
    const auto row = rotation_rows(rotation)[static_cast<std::size_t>(axis)];
    return std::fabs(row[0]) * size[0] + std::fabs(row[1]) * size[1] + std::fabs(row[2]) * size[2];
}

Vec3 metres(const Vec3& mm) { return {mm[0] * 0.001F, mm[1] * 0.001F, mm[2] * 0.001F}; }

// A point through a column-major matrix onto normalised window coordinates (y down).
std::array<float, 2> project(const Mat4f& m, const Vec3& p) {
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // A w of 0 skips the perspective division instead of producing infinities.
    const float iw = w != 0 ? 1 / w : 1;
    return {x * iw * 0.5F + 0.5F, 0.5F - y * iw * 0.5F};
}

// Leaves out w, so it suits only matrices without perspective, such as those from model_matrix.
Vec3 transform_point(const Mat4f& m, const Vec3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

const models::PackagingProfile& profile_of(const App& app, System system, ReleaseMarket market) {
    // The cast relies on both market enums giving the same number to the same market.
    return models::profile_for(app.profiles, system, static_cast<models::ReleaseMarket>(market));
}

// The share of a box's projected bounds that lies inside its clip rectangle, per axis multiplied.
float inside_share(const Mat4f& camera, const Mat4f& model, const Vec3& size, const std::array<float, 4>& clip) {
    float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{(corner & 1 ? 0.5F : -0.5F) * size[0], (corner & 2 ? 0.5F : -0.5F) * size[1],
                     (corner & 4 ? 0.5F : -0.5F) * size[2]};
        const auto [x, y] = project(camera, transform_point(model, p));
        lo_x = std::min(lo_x, x);
        hi_x = std::max(hi_x, x);
        lo_y = std::min(lo_y, y);
        hi_y = std::max(hi_y, y);
    }
    // Overlap divided by the box's own length, with a small floor against zero-size boxes. A box
    // from 0.6 to 0.8 against a clip ending at 0.645 gives 0.045 / 0.2 = 0.225.
    const auto share = [](float lo, float hi, float from, float length) {
        const float overlap = std::max(std::min(hi, from + length) - std::max(lo, from), 0.0F);
        return overlap / std::max(hi - lo, 0.00001F);
    };
    return clamp01(share(lo_x, hi_x, clip[0], clip[2]) * share(lo_y, hi_y, clip[1], clip[3]));
}

}  // namespace

// Number of boxes shown on each side of the centre one, so the default of 8 means up to 17.
std::size_t visible_radius(Quality quality) {
    switch (quality) {
        case Quality::Low: return 5;
        case Quality::High: return 10;
        default: return 8;
    }
}

// A market the user set for this file's hash beats the region code. Codes not listed below count
// as Unknown, which makes compose_scene draw SNES games without artwork.
ReleaseMarket display_market(const Settings& settings, const GameEntry& game) {
    if (const auto it = settings.release_overrides.find(game.sha1); it != settings.release_overrides.end()) {
        return it->second;
    }
    const auto region = game.region;
    if (region == 0) {
        return ReleaseMarket::Japan;
    }
    if (region == 1 || region == 15) {
        return ReleaseMarket::NorthAmerica;
    }
    if ((region >= 2 && region <= 10) || region == 17) {
        return ReleaseMarket::Europe;
    }
    return ReleaseMarket::Unknown;
}

// Builds the scene in a fixed order: camera, boxes, cartridge, the compact fit, fading, effect
// centre and finally the depth sort. Later steps read the transforms and clips left by earlier
// ones. While a game is being entered, it returns early with only the game's picture.
renderer::SceneFrame compose_scene(const Launcher& l, std::uint32_t width, std::uint32_t height, float scale_factor,
                                   bool picture_ready) {
    const App& app = l.app;
    const auto& motion = l.motion;
    renderer::SceneFrame scene;

    // Sizes, in physical and in logical pixels.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float s = std::isfinite(scale_factor) && scale_factor > 0 ? scale_factor : 1.0F;
    const float W = w / s;
    // The floor keeps the many divisions by H below finite for a window of no height.
    const float H = std::max(h / s, 1e-6F);
    const float aspect = w / std::max(h, 1.0F);
    const auto [p0, p1, p2] = motion.transition_pose();

    for (std::size_t c = 0; c < 3; ++c) {
        // Converts the tint from sRGB to linear light.
        const float v = l.theme_tint[c];
        scene.theme_tint[c] = v <= 0.04045F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
    }

    // An orthographic camera at z = 2 looking down −z, depth 0..1 from 0.01 to 10.
    const float V = std::max(0.75F / aspect, 0.5F);
    // One world unit spans the same number of pixels both ways. 1600 x 900 shows 0.889 by 0.5
    // units; windows narrower than 3:2 keep a width of 0.75 and gain height instead.
    const float U = aspect * V;
    constexpr float near = 0.01F, far = 10.0F;
    Mat4f camera{2 / U, 0, 0, 0, 0, 2 / V, 0, 0, 0, 0, -1 / (far - near), 0, 0, 0, (2 - near) / (far - near), 1};

    // The header band above the scene.
    const float t = app.settings.text_scale;
    const float root = std::sqrt(t);
    const float header = std::max(24 * t + 12, 36.0F);
    // Equals library_layout's content_top, so the scene starts right where the header ends.
    const float band = (W < 640 ? 16.0F : 24.0F) + header + 16;
    const bool compact = !(W >= 1100 * root && H >= 560 * root);
    const float T = compact ? 0.2F : band / H;

    const bool appearance = app.screen == Screen::Appearance;
    const bool entering = motion.transition == Transition::EnteringGame;
    scene.contours = app.contours;
    scene.lighting = app.lighting;
    scene.scene_visible = !l.session || appearance;
    scene.iris_radius = (appearance || entering) ? 1.1F : 1 - p1;
    scene.iris_fade = entering ? p2 : 0;
    const bool reduced = app.settings.reduced_motion;
    // Reduced motion freezes the spin phase and zeroes wobble, which removes all idle swaying
    // below.
    const float spin = reduced ? 0.0F : motion.spin;
    const float wobble = reduced ? 0.0F : 1.0F;
    scene.drift_phase = spin;

    if (entering && !appearance) {
        // The running game's picture only, fitted to the window by its display aspect.
        if (picture_ready && app.game && app.game->frame_height > 0) {
            const float dh = static_cast<float>(app.game->frame_height);
            const float dw = app.game->display_aspect * dh;
            float fit = std::min(w / dw, h / dh);
            // Whole multiples apply only when enlarging: 3.7 becomes 3, while 0.8 stays, since
            // rounding it down would leave no picture.
            if (app.settings.integer_scaling && fit >= 1) {
                fit = std::floor(fit);
            }
            const float pw = dw * fit / w;
            const float ph = dh * fit / h;
            scene.framebuffer_visible = true;
            scene.framebuffer_rect = {(1 - pw) / 2, (1 - ph) / 2, pw, ph};
            scene.framebuffer_opacity = 1;
        }
        scene.view_projection = camera;
        return scene;
    }

    // Layout weights and the sizes they give.
    const float R = motion.row_weight.pos;
    const float C = motion.column_weight.pos;
    const float B = motion.ribbon_weight.pos;
    // Centres between the header and 0.9 of the height for the row, or 0.69 for the ribbon, turned
    // into world units with y up.
    const float y_row = (0.5F - (T + 0.9F) / 2) * V;
    const float y_rib = (0.5F - (T + 0.69F) / 2) * V;
    // World height a box may fill: the band less 48 pixels and a small margin. The ribbon weight B
    // moves the band's lower edge from 0.9 up to 0.69.
    const float G = (-48 / H + 0.9F - 0.21F * B - T) * V - 0.005F;
    const float L = std::max(0.9F - 0.21F * B - T, 0.0F);
    const float sin_spin = std::sin(spin);
    const float cos_spin = std::cos(spin);

    auto& objects = scene.instances;
    const auto count = app.games.size();
    // Room for the centre box, its neighbours on both sides and the cartridge.
    objects.reserve(2 * visible_radius(app.settings.quality) + 2);
    const float scroll = motion.scroll.pos;
    const auto r = visible_radius(app.settings.quality);
    if (!appearance && count > 0) {
        const float rounded = std::round(scroll);
        // A scroll that is negative or not finite must not reach the cast, which is undefined for
        // such values.
        const std::size_t centre = std::isfinite(rounded) && rounded > 0 ? static_cast<std::size_t>(rounded) : 0;
        // The check comes before the subtraction because the indices are unsigned: centre 3 with
        // radius 8 starts at 0.
        for (std::size_t i = centre > r ? centre - r : 0; i < std::min(centre + r + 1, count); ++i) {
            const auto& game = app.games[i];
            const auto market = display_market(app.settings, game);
            const auto& profile = profile_of(app, game.system, market);
            const float d = static_cast<float>(i) - scroll;
            const float ad = std::fabs(d);
            // Is 1 at the centre and 0 from half a step away, so at most one box at a time is
            // being taken out.
            const float phi = clamp01(1 - 2 * ad);
            // The motion has two stages: the box first lifts forward, then turns to face the
            // viewer. At distance 0.45 phi is 0.1, so the lift is half done and f is still 0; at
            // 0.4 the lift is complete and the turn begins.
            const float f = smoothstep(clamp01((phi - 0.2F) / 0.8F));
            const float lift = 0.32F * smoothstep(clamp01(phi / 0.2F));
            const float away = 1 - f;
            const float bob = wobble * (f * 0.0025F * sin_spin +
                                        away * 0.0025F * std::sin(-0.68F * static_cast<float>(i) + 2 * spin));
            // Blends the positions of the three views by their weights, so a change of view
            // glides. Terms with away vanish once the box is fully selected.
            const Vec3 at{B * (0.054F * d - 0.20271003F * lift * away) + C * (0.04F * U * f - 0.2175F * U) +
                              R * (0.054F * d - 0.1775F * U - 0.20271003F * lift * away),
                          bob + C * (-0.052F * d + y_row - 0.18196954F * lift * away) + R * y_row + B * y_rib,
                          (lift - 0.004F * ad) * (R + C + B)};

            // The turn of a flipped box: the selected one follows the flip spring, a left one keeps turning back.
            const float flip = motion.flip_of(i);
            // A flip of 1 adds half a turn and shows the back.
            const float turn = pi * flip - 0.085F + 0.0063F * wobble * (cos_spin - 1);
            // The z tilt is applied first, then the turn about y, then the x tilt.
            // library_layout's fixed height factors assume this order and these angles.
            const Quat facing = multiply(
                multiply(axis_turn(0, -0.04F + 0.009F * wobble * sin_spin), axis_turn(1, turn)), axis_turn(2, -0.025F));
            // Standing in the row and the ribbon, lying flat in the column.
            const Quat resting = models::pose_rotation(profile, C);
            const Quat rotation = f > 0 ? slerp(resting, facing, f) : resting;
            const Vec3 size = metres(profile.packaging_dimensions_mm);
            // Scales the box to the band's height but not below 0.2. The next line then caps it at
            // 1.82 when selected and 1.48 at rest, less a tenth in the ribbon.
            float k = std::max(G / turned_extent(rotation, size, 1), 0.2F);
            k = std::min(k, (0.34F * f + 1.48F) * (1 - 0.1F * B));

            renderer::ModelInstance box;
            box.artwork_key = gpu_artwork_key(l.shown_artwork_key(i));
            box.transform = model_matrix(rotation, k, at);
            // Fades boxes over the last step of the radius so they do not pop in: with radius 8, a
            // distance of 7.4 gives 0.6 and 8 gives 0.
            box.tint = {1, 1, 1, clamp01(static_cast<float>(r) - ad)};
            // Left, top, width and height as window fractions. Row and column stop at 0.645 of the
            // width, clear of the information column, and the ribbon uses all of it.
            box.clip = std::array<float, 4>{0, band / H, 0.645F + 0.355F * B, L};
            box.system = static_cast<std::uint8_t>(game.system);
            box.without_artwork = market == ReleaseMarket::Unknown && game.system == System::Snes;
            box.market = static_cast<std::uint8_t>(market);
            box.kind = profile.packaging_model;
            objects.push_back(std::move(box));
        }
    }

    // The selected game's cartridge.
    std::optional<std::size_t> cartridge;
    if (const auto* game = app.selected()) {
        auto market = display_market(app.settings, *game);
        const auto* profile = &profile_of(app, game->system, market);
        std::uint8_t kind = profile->cartridge.cartridge_model;
        // Where the market's profile has no cartridge, the North American one stands in. The
        // market changes with it, since the later lookups use the market stored in the instance.
        if (kind == models::no_cartridge) {
            market = ReleaseMarket::NorthAmerica;
            profile = &profile_of(app, game->system, market);
            kind = profile->cartridge.cartridge_model == models::no_cartridge ? north_american_cartridge
                                                                              : profile->cartridge.cartridge_model;
        }
        // As p0 reaches 1 the sideways turn disappears, while the tilt about x remains.
        const Quat rotation = multiply(axis_turn(0, 0.018F * wobble * sin_spin - 0.16F),
                                       axis_turn(1, (0.018F * wobble * (cos_spin - 1) - 0.25F) * (1 - p0)));
        const auto& dims = profile->cartridge.cartridge_dimensions_mm;
        // Dividing 135.4 by the real width brings all cartridges to the same apparent width. The
        // base scale is 1.65, falls to 1.15 in the ribbon and grows 2.5 times as p0 reaches 1.
        float k = (1 + 1.5F * p0) * (1.65F - 0.5F * B) * (dims ? 135.4F / (*dims)[0] : 1.0F);
        Vec3 at;
        if (appearance) {
            // The preview beside the overlay's column of choices.
            const bool tight = H < 500 * t || W < 720 * t;
            const float m = tight ? 16.0F : 36.0F;
            float top = m + (tight ? 31.2F : 41.6F) * t + 16;
            float bottom = H - m - 28.6F * t - 12;
            if (l.status_visible) {
                bottom -= 54.6F * t + 36;
            }
            const float content = tight ? W - 48 : W - 2 * std::max((W - 880) / 2, 48.0F);
            const float row = content < 640 * t ? 63.7F * t + 16 : 44 * t;
            // Room for the extra line is taken only if the row of choices still fits underneath.
            if (bottom - top >= row + 16.9F * t + 6) {
                top += 16.9F * t + 6;
            }
            at = {0, 0, 0.28F};
            // Smaller windows, or a profile without dimensions, keep the centred position and the
            // scale from above.
            if (W >= 1000 * root && H >= 560 * root && dims) {
                const float x0 = 0.54F * W, x1 = W - 24;
                const Vec3 size = metres(*dims);
                // Size in logical pixels at scale 1, so the next step can fit it to 82 % of the
                // width and 75 % of the height, whichever is tighter.
                const float across = turned_extent(rotation, size, 0) * W / U;
                const float up = turned_extent(rotation, size, 1) * H / V;
                k = std::min(0.82F * (x1 - x0) / across, 0.75F * (bottom - top) / up);
                at = {((x0 + x1) / 2 / W - 0.5F) * U, (0.5F - (top + bottom) / 2 / H) * V, 0.28F};
            }
        } else {
            float x0 = 0.315F * U, yr = 0.065F * V, yb = -0.1F * V;
            // Asks for both layouts whatever the current view, because B blends between their
            // positions during a change. Compact windows use the fixed fractions above.
            if (!compact) {
                const auto row = layout_prompt_bar(app, {W, H}, ViewMode::Row);
                const auto ribbon = layout_prompt_bar(app, {W, H}, ViewMode::Ribbon);
                x0 = U * ((row.info_x + row.info_width / 2) / W - 0.5F);
                yr = (0.5F - (band / H + row.title_y / H) / 2) * V;
                // Halfway between the ribbon's stage line and its prompt row.
                yb = (0.5F - ((ribbon.prompt_top + ribbon.stage_line) / 2) / H) * V;
            }
            // As p0 goes to 1 the cartridge leaves its place in the view for the middle of the
            // window, slightly above centre and nearer the camera.
            at = {(x0 * (1 - B) - 0.26F * U * B) * (1 - p0),
                  0.09F * V * p0 + (0.00375F * wobble * std::sin(spin + 0.8F) + yr * (1 - B) + yb * B) * (1 - p0),
                  0.28F + 0.37F * p0};
        }
        renderer::ModelInstance cart;
        cart.artwork_key = gpu_artwork_key(l.shown_artwork_key(app.selected_game));
        cart.transform = model_matrix(rotation, k, at);
        if (const auto& finish = cartridge_finish_for(app, *game).finish) {
            cart.finish = renderer::CartridgeFinish{{(*finish)[0], (*finish)[1], (*finish)[2]}, (*finish)[3]};
        }
        cart.system = static_cast<std::uint8_t>(game->system);
        cart.without_artwork = market == ReleaseMarket::Unknown && game->system == System::Snes;
        cart.market = static_cast<std::uint8_t>(market);
        cart.kind = kind;
        // Taken before the push, so it is the new element's index. It holds only until the sort at
        // the end.
        cartridge = objects.size();
        objects.push_back(std::move(cart));
    }

    // Compact layouts: the scene shrinks into the band between the header and the information panel.
    if (compact && !appearance) {
        const auto record = layout_prompt_bar(app, {W, H}, app.settings.layout);
        const float bar = record.title_y - record.gap;
        float free = (bar - 12) - band;
        // With under 60 pixels free and p0 at 0, nothing is drawn. Once p0 has left 0, the scene
        // stays, so the cartridge does not vanish partway.
        if (p0 == 0 && free < 60) {
            objects.clear();
            cartridge.reset();
        } else {
            free = std::max(free, 60.0F);
            // At 1000 x 540 with text scale 1 in row view, 205.2 pixels are free, so k is 0.38 /
            // 0.72, about 0.53. The next line eases it back to 1 with p0.
            float k = std::min((free / H) / 0.72F, 1.0F);
            k = (1 - k) * p0 + k;
            const float shift = V * (0.5F - ((band + bar - 12) / 2) / H) * (1 - p0);
            // Scaled about the window's centre, then moved into the free band.
            for (const int c : {0, 1, 2, 3}) {
                camera[static_cast<std::size_t>(c) * 4] *= k;
                camera[static_cast<std::size_t>(c) * 4 + 1] *= k;
            }
            // The shift is in world units, and 2 / V converts it to the camera's -1..1 range.
            camera[13] += shift * 2 / V;
            for (auto& object : objects) {
                // The clips must follow the changed camera: x shrinks about the centre as the
                // scene does, and y becomes the free band, opening to the whole window as p0
                // reaches 1. The cartridge had no clip and gets the full width.
                auto clip = object.clip.value_or(std::array<float, 4>{0, 0, 1, 0});
                const bool had = object.clip.has_value();
                clip[0] = had ? (clip[0] - 0.5F) * k + 0.5F : 0.0F;
                clip[2] = had ? clip[2] * k : 1.0F;
                clip[1] = (band / H) * (1 - p0);
                clip[3] = std::max(p0 + ((bar - 12) / H) * (1 - p0) - clip[1], 0.0F);
                object.clip = clip;
            }
        }
    }
    scene.view_projection = camera;

    // Boxes fade as they leave their part of the window.
    for (auto& object : objects) {
        // Only boxes fade; the cartridge keeps its opacity even when the compact fit gave it a
        // clip.
        if (!object.clip || !models::is_box_kind(object.kind)) {
            continue;
        }
        const auto& profile = models::profile_for(app.profiles, static_cast<System>(object.system),
                                                  static_cast<models::ReleaseMarket>(object.market));
        // Multiplies the fade already set by distance. It uses the final camera and clip, so it
        // has to follow the compact fit.
        object.tint[3] *= inside_share(camera, object.transform, metres(profile.packaging_dimensions_mm), *object.clip);
    }

    // The launch effects centre on the cartridge's label.
    if (cartridge) {
        const auto& object = objects[*cartridge];
        const auto& profile = models::profile_for(app.profiles, static_cast<System>(object.system),
                                                  static_cast<models::ReleaseMarket>(object.market));
        if (profile.cartridge.label_anchor) {
            // The label point is given in the model's own space, so the alignment is applied
            // before the instance's transform. Without a label point, iris_center keeps its
            // default.
            const auto model = renderer::multiply(object.transform, renderer::alignment_matrix(profile, false));
            const auto [x, y] = project(camera, transform_point(model, *profile.cartridge.label_anchor));
            scene.iris_center = {x, y};
        }
    }

    // Draws from back to front, since a larger z is nearer the camera; equal depths keep their
    // order. This invalidates the cartridge index, so it must stay last.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const auto& a, const auto& b) { return a.transform[14] < b.transform[14]; });
    return scene;
}

}  // namespace zelvo::launcher::ui
