/*
 * Computes where the library screen's parts go for a window size, text scale and view. Plain
 * fractions of the window settle most values, and compact windows instead stack the title upwards
 * from the footer. The prompt row is measured from the same entries that library_prompts picks.
 * For a full-size ribbon, the stage line and column width are then recomputed from the real box
 * and cartridge dimensions, using the poses and scale limits of compose_scene, so changes there
 * must be repeated here.
 */
#include "ui/library_layout.hpp"

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "prompts/prompts.hpp"
#include "ui/prompt_bar.hpp"

namespace zelvo::launcher::ui {

namespace {

// The tallest piece of the bar: a glyph is as tall as its content in the 28-unit cell, a key cap 22.
float tallest_prompt_piece(const LibraryBar& bar, prompts::InputDevice device) {
    // Stays 0 when the bar has no entries, which puts the prompt row's top on the bottom margin.
    float tallest = 0;
    for (const auto& entry : bar.entries) {
        for (const auto& piece : prompts::label_pieces(entry.label)) {
            float height = 22;
            if (const auto id = prompts::find_glyph(piece, device)) {
                const auto content = prompts::glyph_content(*id);
                height = 28 * (content.bottom - content.top);
            }
            if (!std::isnan(height)) {
                tallest = std::max(tallest, height);
            }
        }
    }
    return tallest;
}

// Ignores NaN, so a profile with unusable dimensions leaves the running maximum alone.
void keep_largest(float& largest, float candidate) {
    if (!std::isnan(candidate)) {
        largest = std::max(largest, candidate);
    }
}

}  // namespace

LibraryLayout library_layout(const app::App& app, std::array<float, 2> window, ViewMode view) {
    const float W = window[0];
    const float H = window[1];
    const float s = app.settings.text_scale;
    const float root = std::sqrt(s);
    const bool ribbon = view == ViewMode::Ribbon;

    LibraryLayout layout;
    const float u = std::max(24 * s + 12, 36.0F);
    layout.control_height = u;
    // The limits grow with the square root of the text scale: at 1.44 a window under 672 high or
    // 1320 wide is compact. compact_window and compose_scene make the same test and have to agree
    // with it.
    const bool compact = H < 560 * root || W < 1100 * root;
    const bool narrow = W < 640;
    float lines = 3;
    if (narrow) {
        layout.margin = 16;
        layout.gap = 12;
        layout.title_size = 17;
    } else {
        layout.margin = 24;
        layout.gap = 18;
        layout.title_size = compact ? 20.0F : (ribbon ? 22.0F : 28.0F);
        lines = (compact || ribbon) ? 2.0F : 3.0F;
    }
    const float f = layout.margin;
    const float g = layout.gap;
    layout.content_top = u + f + 16;
    // Reserves the full line count whatever the title's length. At text scale 1 a wide row view
    // gets 28 x 1.3 x 3 = 109.2, and a wide ribbon 22 x 1.3 x 2 = 57.2.
    layout.title_block_height = s * layout.title_size * 1.3F * lines;
    layout.footer_top = H - u - f;
    layout.stage_line = 0.69F * H;

    if (compact) {
        layout.info_x = g + f;
        layout.info_width = W - 2 * f - 2 * g;
        const float k = H >= 500 ? 44.2F * s + 23 : 0.0F;
        // Works up from the footer, with k reserving more room only in windows at least 500 high.
        // For 1000 x 540 at text scale 1, the block is 52 and k is 67.2, so the title starts at
        // 428 - 15.6 - 16 - 18 - 67.2 = 311.2.
        layout.title_y = (H - u - f - layout.title_block_height) - 15.6F * s - 16 - g - k;
    } else {
        layout.info_x = (ribbon ? 0.45F : 0.685F) * W;
        layout.info_width = W - f - layout.info_x - g;
        layout.title_y = ribbon ? 0.69F * H + g : 0.51F * H;
    }

    const auto bar = library_prompts(app, window, f);
    layout.prompt_top = H - f - bar.scale * tallest_prompt_piece(bar, app.input.device);

    if (ribbon && !compact) {
        // F is the visible world height that compose_scene's camera uses, and G the pixels per
        // world unit. A 1600 x 900 window gives F = 0.5 and G = 1800.
        const float a = W / H;
        const float F = std::max(0.75F / a, 0.5F);
        const float G = H / F;
        const float room = (0.69F - layout.content_top / H - 48 / H) * F - 0.005F;
        const auto* game = app.selected();
        const System system = game ? game->system : System::Snes;
        float half_height = 0;
        float cartridge_width = 0;
        // Takes the largest size over all profiles of the system, so the panel does not shift
        // between games that differ only in market.
        for (const auto& profile : app.profiles) {
            if (profile.system != system) {
                continue;
            }
            const float w = profile.packaging_dimensions_mm[0] * 0.001F;
            const float h = profile.packaging_dimensions_mm[1] * 0.001F;
            const float d = profile.packaging_dimensions_mm[2] * 0.001F;
            // Height of a box in the selected pose: the factors are the vertical row of
            // compose_scene's turn by -0.04, -0.085 and -0.025 about x, y and z. The 1.638 limit
            // is its 1.82 x 0.9 for the ribbon.
            const float e1 = 0.021583457F * w + 0.99897265F * h + 0.039844956F * d;
            keep_largest(half_height, 0.5F * e1 * std::clamp(room / e1, 0.2F, 1.638F));
            const auto [qx, qy, qz, qw] = models::pose_rotation(profile, 0);
            // The same height for the resting pose, whose scale limit is 1.48 x 0.9 = 1.332.
            const float e2 = std::abs(2 * (qx * qy + qw * qz)) * w +
                             std::abs(qw * qw - qx * qx + qy * qy - qz * qz) * h +
                             std::abs(2 * (qy * qz - qw * qx)) * d;
            keep_largest(half_height, 0.5F * e2 * std::clamp(room / e2, 0.2F, 1.332F));
            if (const auto& cart = profile.cartridge.cartridge_dimensions_mm) {
                const auto [cw, ch, cd] = *cart;
                // Half the cartridge's width in pixels at its ribbon scale of 1.15, turned by 0.25
                // about the vertical axis.
                keep_largest(cartridge_width, 0.5F * G * 1.15F * (135.4F / cw) *
                                                  (0.9689126F * cw + 1.8626451e-9F * ch + 0.247404F * cd) * 0.001F);
            }
        }
        // The bottom edge of the tallest box when it is centred between the header and 0.69 of the
        // height.
        layout.stage_line = G * half_height + (0.69F * H + layout.content_top) / 2;
        layout.title_y = layout.stage_line + g;
        if (cartridge_width > 0) {
            // The cartridge is centred at 0.24 of the width. The column keeps as much room on the
            // right as the cartridge leaves on its left, plus the gap.
            layout.info_width = std::max(W - (0.24F * W - cartridge_width) - g - layout.info_x, 1.0F);
        }
    }
    return layout;
}

}  // namespace zelvo::launcher::ui
