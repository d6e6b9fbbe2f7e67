// One launcher frame: the interface laid out with its shaped text, the scene (background, models),
// the game picture, the iris, the interface over them, and the present pass onto the window.

#include <algorithm>
#include <cmath>

#include "platform/event_loop.hpp"
#include "prompts/glyph_image.hpp"
#include "renderer/draw_layout.hpp"
#include "renderer/renderer.hpp"
#include "renderer/ui_renderer.hpp"

namespace zelvo::launcher::renderer {

namespace {

// 16 MiB, or 16,777,216 bytes. Above it render empties the whole raster cache at once instead of
// evicting single glyphs.
constexpr std::size_t raster_cache_cap = 16 * 1024 * 1024;

// An entry matches only while it is untaken and every input of shaping is exactly equal. Colour is
// not compared, so a recoloured run keeps its shaping.
bool same_key(const ShapedText& entry, const draw::TextCommand& text) {
    return !entry.used && entry.text == text.text && entry.size == text.size && entry.max_width == text.max_width &&
           entry.box_height == text.box_height && entry.line_height == text.line_height &&
           entry.style == static_cast<std::uint8_t>(text.style) && entry.align == static_cast<std::uint8_t>(text.align);
}

// The entry stores the command's raw values, because same_key compares them next frame, while the
// attributes are raised to at least 1. A run of size 0 is therefore shaped at 1 and still matches
// its own command.
ShapedText shape(FontSystem& fonts, const draw::TextCommand& text) {
    ShapedText entry;
    entry.text = text.text;
    entry.size = text.size;
    entry.max_width = text.max_width;
    entry.box_height = text.box_height;
    entry.line_height = text.line_height;
    entry.style = static_cast<std::uint8_t>(text.style);
    entry.align = static_cast<std::uint8_t>(text.align);
    TextAttributes attributes;
    attributes.family = text.style == draw::TextStyle::Monospace ? "IBM Plex Mono" : "IBM Plex Sans";
    attributes.weight = text.style == draw::TextStyle::Strong ? 600 : 400;
    attributes.font_size = std::max(text.size, 1.0F);
    attributes.line_height = std::max(text.line_height, 1.0F);
    attributes.wrap_width = std::max(text.max_width, 1.0F);
    attributes.align = entry.align;
    entry.buffer.set_text(fonts, text.text, attributes);
    // No lines give height 0; otherwise the height is capped by the box, so 60 units of text in a
    // box of 50 report 50.
    entry.height = entry.buffer.line_count() == 0 ? 0.0F : std::min(text.box_height, entry.buffer.height());
    return entry;
}

// Takes last frame's shaping of each run whose key is unchanged (same index first), shapes the rest.
void shape_texts(Renderer& r, const draw::UiFrame& frame) {
    r.shaped_previous = std::move(r.shaped_current);
    // A moved-from vector has unspecified contents, so it is cleared before the new entries are
    // pushed.
    r.shaped_current.clear();
    for (auto& entry : r.shaped_previous) entry.used = false;
    auto& fonts = r.ui->fonts();
    for (std::size_t j = 0; j < frame.texts.size(); ++j) {
        const auto& text = frame.texts[j];
        ShapedText* reuse = nullptr;
        // An unchanged interface costs one comparison per run. If a run is inserted at the front,
        // the later ones miss here by one index and are found by the search below. Two identical
        // runs need two entries, since a taken one no longer matches.
        if (j < r.shaped_previous.size() && same_key(r.shaped_previous[j], text)) {
            reuse = &r.shaped_previous[j];
        } else {
            for (auto& entry : r.shaped_previous) {
                if (same_key(entry, text)) {
                    reuse = &entry;
                    break;
                }
            }
        }
        if (reuse != nullptr) {
            ShapedText taken = std::move(*reuse);
            reuse->used = true;  // the emptied entry is not taken again
            r.shaped_current.push_back(std::move(taken));
        } else {
            // Both branches push exactly one entry, so shaped_current[j] belongs to
            // frame.texts[j]; render depends on this pairing.
            r.shaped_current.push_back(shape(fonts, text));
        }
    }
    // What was not taken is released now; entries live one frame beyond their last use.
    r.shaped_previous.clear();
}

}  // namespace

// Shapes and lays out first, uploads text and uniforms next, and only then records the passes,
// each drawing over the one before. The one early return is a failed text preparation.
std::expected<void, Error> Renderer::render(SceneFrame scene, const draw::UiFrame& frame) {
    // 1. The interface, laid out with its shaped text.
    const float s = std::max(frame.scale_factor, 0.01F);
    ui->set_viewport(width, height, s);
    shape_texts(*this, frame);
    std::vector<MeasuredText> measured(shaped_current.size());
    for (std::size_t j = 0; j < shaped_current.size(); ++j) {
        auto& entry = shaped_current[j];
        // Ink bounds depend on the scale, which is not part of the shaping key, so a reused entry
        // is measured again when the scale changes.
        if (entry.ink_scale != s) {
            entry.ink = ui->text().ink_bounds(ui->fonts(), entry.buffer, s);
            entry.ink_scale = s;
        }
        measured[j] = {entry.height, entry.ink};
    }
    const auto layout = lay_out_interface(frame, measured);
    ui->set_rectangles(layout.instances);

    const auto surface_w = static_cast<float>(width);
    const auto surface_h = static_cast<float>(height);
    std::vector<TextArea> areas;
    areas.reserve(frame.texts.size());
    for (std::size_t j = 0; j < frame.texts.size(); ++j) {
        const auto& text = frame.texts[j];
        const auto& bottom = layout.text_bottoms[j];
        // Text without a bottom edge from the layout gets no area and is not drawn, but its
        // shaping is kept for the next frame.
        if (!bottom) continue;
        const auto& place = layout.texts[j];
        const std::uint32_t c = text.colour;
        TextArea area;
        // The area points into shaped_current, which must not grow or shrink until prepare_text
        // has used it.
        area.buffer = &shaped_current[j].buffer;
        area.left = place.x * s;
        area.top = place.centred_top * s;
        area.scale = s;
        const auto linear = draw::srgb_to_linear(c);
        // Alpha is the top byte and is already linear, so it is only scaled: 0x80 gives 128 / 255,
        // about 0.5.
        area.color = {linear[0], linear[1], linear[2], static_cast<float>((c >> 24) & 0xffU) / 255.0F};
        // The clip is rounded outwards to whole pixels and kept on the surface. At scale 1.5 a run
        // at x 10.5 with max_width 100 spans 15.75 to 165.75, so the bounds are 15 to 166.
        area.bounds = {std::max(std::floor(place.x * s), 0.0F), std::max(std::floor(place.top * s), 0.0F),
                       std::min(std::ceil((place.x + text.max_width) * s), surface_w),
                       std::min(std::ceil(*bottom * s), surface_h)};
        areas.push_back(area);
    }
    const IconRasterizer rasterize = icon_rasterizer != nullptr ? icon_rasterizer : &prompts::rasterize_icon;
    std::vector<CustomGlyph> icons;
    icons.reserve(layout.icons.size());
    for (const auto& icon : layout.icons) {
        // The size is rounded to whole pixels, so an icon 0.4 pixels wide becomes 0 and is
        // skipped.
        const auto pw = static_cast<std::uint32_t>(std::clamp(std::round(icon.width * s), 0.0F, 65535.0F));
        const auto ph = static_cast<std::uint32_t>(std::clamp(std::round(icon.height * s), 0.0F, 65535.0F));
        if (pw == 0 || ph == 0) continue;
        // Colour icons keep their own colours; masks take the command's tint (opaque white without one).
        const std::uint32_t tint = icon.colour.value_or(0xffffffffU);
        // Pixel size and tint are part of the key, so the same icon in another size or colour gets
        // a slot of its own.
        const auto key = std::make_tuple(icon.id, pw, ph, tint);
        auto slot = icon_slots.find(key);
        // A known slot is rasterised again when the text renderer no longer holds its image; it
        // then keeps its id.
        if (slot == icon_slots.end() || !ui->text().has_custom_glyph(slot->second)) {
            auto raster = rasterize(icon.id, pw, ph, s);
            if (!raster) continue;
            const std::size_t count = static_cast<std::size_t>(pw) * ph;
            if (raster->mask) {
                // A mask has one byte per pixel and a colour icon four. An image of any other
                // length is skipped, which keeps the loop below inside the buffer.
                if (raster->pixels.size() != count) continue;
                std::vector<std::uint8_t> rgba(count * 4);
                for (std::size_t i = 0; i < count; ++i) {
                    rgba[i * 4] = static_cast<std::uint8_t>(tint >> 16);
                    rgba[i * 4 + 1] = static_cast<std::uint8_t>(tint >> 8);
                    rgba[i * 4 + 2] = static_cast<std::uint8_t>(tint);
                    // Coverage times the tint's alpha, rounded down: 128 × 128 / 255 gives 64. The
                    // colour bytes are not multiplied by alpha.
                    rgba[i * 4 + 3] = static_cast<std::uint8_t>(raster->pixels[i] * ((tint >> 24) & 0xffU) / 255);
                }
                raster->pixels = std::move(rgba);
            } else if (raster->pixels.size() != count * 4) {
                continue;
            }
            // Ids start at 1 and stay unique as long as no entry is erased from the map.
            const auto id = slot == icon_slots.end() ? static_cast<std::uint32_t>(icon_slots.size() + 1) : slot->second;
            ui->text().set_custom_glyph(id, pw, ph, raster->pixels);
            slot = icon_slots.insert_or_assign(key, id).first;
        }
        icons.push_back({slot->second, icon.left * s, icon.top * s, static_cast<float>(pw), static_cast<float>(ph), 1});
    }
    // The carrier's area comes last and spans the whole surface; it is added even when the frame
    // has no text or icons.
    areas.push_back({&ui->icon_carrier(), 0, 0, s, {1, 1, 1, 1}, {0, 0, surface_w, surface_h}});
    if (auto prepared = ui->prepare_text(areas, icons); !prepared) return std::unexpected(prepared.error());
    // The size is looked at only after new glyphs were rasterised. After clearing, the remembered
    // count is 0, so any other count triggers the next check.
    if (const auto count = ui->text().rasterised_glyphs(); count != raster_count_checked) {
        if (ui->text().raster_bytes() > raster_cache_cap) {
            ui->text().clear_raster_cache();
            raster_count_checked = 0;
        } else {
            raster_count_checked = count;
        }
    }

    // 2, 3. Frame counter and the scene's uniforms.
    ++artwork_frame_counter;
    Globals globals;
    globals.view_projection = scene.view_projection;
    globals.viewport = {surface_w, surface_h, frame.scale_factor, 0};
    // The phase is passed as sine and cosine, which repeat after a full turn, so wrapping it
    // causes no jump.
    globals.effects = {scene.contours ? 1.0F : 0.0F, scene.lighting ? 1.0F : 0.0F, std::sin(scene.drift_phase),
                       std::cos(scene.drift_phase)};
    globals.theme_tint = {scene.theme_tint[0], scene.theme_tint[1], scene.theme_tint[2], 1};
    scene_buffer.write(0, {reinterpret_cast<const std::uint8_t*>(&globals), sizeof globals});
    const Iris iris{{surface_w, surface_h, scene.iris_center[0], scene.iris_center[1]},
                    {scene.iris_radius, scene.iris_fade, 0, 0}};
    iris_buffer.write(0, {reinterpret_cast<const std::uint8_t*>(&iris), sizeof iris});

    // 4. Model draws and their object uniforms.
    prepare_model_draws(scene.instances, scene.scene_visible);

    // 6. The game picture's opacity.
    if (scene.framebuffer_visible) {
        const Presentation presentation{{std::clamp(scene.framebuffer_opacity, 0.0F, 1.0F), 0, 0, 0}};
        game_opacity_buffer.write(0, {reinterpret_cast<const std::uint8_t*>(&presentation), sizeof presentation});
    }

    // 7.1, 7.2. Background and models into the scene target (the multisampled one when there is one).
    record_scene(globals, scene.scene_visible);

    // 7.3. The game picture in whole pixels of the surface.
    const auto& rect = scene.framebuffer_rect;
    // The finite test must precede the rounding: clamp lets NaN through, and converting NaN to an
    // unsigned integer is undefined.
    if (game_picture && scene.framebuffer_visible &&
        std::all_of(rect.begin(), rect.end(), [](float v) { return std::isfinite(v); }) && rect[2] > 0 && rect[3] > 0) {
        // Edges are rounded, not the size. On a 1280-pixel surface x 0.125 and width 0.75 give
        // edges 160 and 1120, thus 960 pixels.
        const auto pixel = [](float fraction, float size) {
            return std::round(std::clamp(fraction, 0.0F, 1.0F) * size);
        };
        const float x0 = pixel(rect[0], surface_w), y0 = pixel(rect[1], surface_h);
        const float x1 = pixel(rect[0] + rect[2], surface_w), y1 = pixel(rect[1] + rect[3], surface_h);
        // A rectangle thinner than a pixel can round to equal edges and then draws nothing.
        if (x1 > x0 && y1 > y0) {
            // No clear values are given, so the background and models stay around and under the
            // picture.
            gpu::begin_pass(targets.compositor_pass.id(), width, height, true);
            gpu::set_viewport(x0, y0, x1 - x0, y1 - y0);
            gpu::set_scissor(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                             static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0));
            core_framebuffer_pipeline.bind();
            gpu::set_bind_group(0, game_picture->bind_group);
            gpu::set_bind_group(1, game_opacity_bind_group);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            gpu::set_viewport(0, 0, surface_w, surface_h);
            gpu::set_scissor(0, 0, width, height);
        }
    }

    // 7.4. The iris transition.
    if (scene.iris_radius < 1.0F || scene.iris_fade > 0) {
        // Reached only while the iris shows: a radius of 1 or more without fade skips this pass
        // entirely.
        gpu::begin_pass(targets.compositor_pass.id(), width, height, true);
        iris_pipeline.bind();
        gpu::set_bind_group(0, iris_bind_group);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // 7.5. The interface: rectangles in list order, then all text and icons.
    gpu::begin_pass(targets.compositor_pass.id(), width, height, true);
    ui->draw();

    // 8, 9, 10. Present onto the window. GL always hands out the back buffer, so a GL surface
    // never times out, is never lost and never skips a frame.
    if (surface && present_pipeline) {
        // Without a window surface the finished frame simply stays in the compositor target.
        record_present();
        surface->window->swap_buffers();
    }
    // 11, 12.
    ui->text().trim();
    // Set only at the end, so a frame that returned an error leaves the flag as it was.
    frame_skipped = false;
    return {};
}

}  // namespace zelvo::launcher::renderer
