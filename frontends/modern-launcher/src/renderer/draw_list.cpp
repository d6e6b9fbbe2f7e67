// Building the model draws and their object records.

#include "renderer/draw_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "renderer/renderer.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::launcher::renderer {

namespace {

using models::SurfaceRole;

// These fallback colours have an alpha of 1, so the opacity of a surface using them comes from the
// instance's tint alone.
constexpr std::array<float, 4> quiet_grey{0.64f, 0.62f, 0.67f, 1};
constexpr std::array<float, 3> back_grey{0.52f, 0.50f, 0.55f};
constexpr std::array<float, 4> label_cream{0.67f, 0.65f, 0.58f, 1};

float dot(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec4 crop_rect(const models::ArtworkCrop& crop) { return {crop.rect[0], crop.rect[1], crop.rect[2], crop.rect[3]}; }

// Relies on the box surfaces holding the role values 0 to 3; build_model_draws uses the same bound
// to pick their crops.
bool is_box_role(SurfaceRole role) { return static_cast<std::uint8_t>(role) <= 3; }

}  // namespace

// Decides from the finished object record, so the choice rests on the same flags the record
// carries: artwork_params[3] marks a box surface, material[0] its own scan, material[2] the
// checker and material[3] the edge mode.
ModelProgram model_program_for(const Object& object) noexcept {
    // Box surfaces are never lit; a split label (never a box surface) keeps the general program.
    if (!(object.artwork_params[3] > 0.5f) || (object.label[0] > 0.5f && object.label[1] > 0)) {
        return ModelProgram::general;
    }
    const bool scan = object.material[0] > 0.5f;
    const bool checker = object.material[2] > 0.5f && !scan;
    // The edge mode is tested before the scan flag. A box surface with neither an edge mode nor a
    // scan gets box_plain, whether or not it shows the checker.
    if (object.material[3] > 0.5f) return checker ? ModelProgram::general : ModelProgram::box_edge;
    return scan ? ModelProgram::box_scan : ModelProgram::box_plain;
}

// Matrices are stored column by column, with row r of column c at c * 4 + r. The product applies b
// first and a second.
Mat4f multiply(const Mat4f& a, const Mat4f& b) {
    Mat4f out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

// Builds the transform from the mesh's own axes to x right, y up and z front, with the chosen
// anchor at the origin. It is a pure rotation and shift only if the profile's two axes are
// perpendicular unit vectors.
Mat4f alignment_matrix(const models::PackagingProfile& profile, bool box) {
    const auto& up = profile.up_axis;
    const auto& front = profile.front_axis;
    // The cross product of up and front: up (0, 1, 0) and front (0, 0, 1) give right (1, 0, 0).
    const std::array<float, 3> right{up[1] * front[2] - up[2] * front[1], up[2] * front[0] - up[0] * front[2],
                                     up[0] * front[1] - up[1] * front[0]};
    const auto& anchor = box ? profile.packaging_anchor : profile.cartridge.cartridge_anchor;
    // Rows right, up, front; the translation moves the anchor to the origin.
    return {right[0],
            up[0],
            front[0],
            0,
            right[1],
            up[1],
            front[1],
            0,
            right[2],
            up[2],
            front[2],
            0,
            -dot(right, anchor),
            -dot(up, anchor),
            -dot(front, anchor),
            1};
}

// Turns a clip given as fractions of the target into pixels. No clip means the whole target, while
// an empty result means there is nothing to draw.
std::optional<std::array<std::uint32_t, 4>> clip_scissor(const std::optional<std::array<float, 4>>& clip,
                                                         std::uint32_t width, std::uint32_t height) {
    if (!clip) return std::array<std::uint32_t, 4>{0, 0, width, height};
    const auto [x, y, w, h] = *clip;
    // Non-finite values have to go before the conversions below, since casting them to an integer
    // is undefined.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return std::nullopt;
    auto to_pixels = [](double v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); };
    const auto W = static_cast<double>(width), H = static_cast<double>(height);
    // Near edges round down and far edges up, so partly covered pixels are kept. At width 1000, x
    // 0.1004 and w 0.2 give pixels 100 to 301, a width of 201.
    const std::uint32_t x0 = to_pixels(std::floor(std::clamp(static_cast<double>(x), 0.0, 1.0) * W));
    const std::uint32_t y0 = to_pixels(std::floor(std::clamp(static_cast<double>(y), 0.0, 1.0) * H));
    const std::uint32_t x1 = to_pixels(std::ceil(std::clamp(static_cast<double>(x) + w, 0.0, 1.0) * W));
    const std::uint32_t y1 = to_pixels(std::ceil(std::clamp(static_cast<double>(y) + h, 0.0, 1.0) * H));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return std::array<std::uint32_t, 4>{x0, y0, x1 - x0, y1 - y0};
}

// Projects the eight corners of the local bounds and returns the pixel rectangle around them, or
// nothing when it lies wholly off the target. If any corner can't be projected, the whole target
// is returned, which may be too large but leaves nothing out.
std::optional<std::array<std::uint32_t, 4>> projected_area(const Mat4f& clip_from_local,
                                                           const std::array<float, 3>& bounds_min,
                                                           const std::array<float, 3>& bounds_max, std::uint32_t width,
                                                           std::uint32_t height) {
    constexpr float far_out = std::numeric_limits<float>::infinity();
    float x0 = far_out, y0 = far_out, x1 = -far_out, y1 = -far_out;
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the counter choose minimum or maximum per axis: corner 5 takes the
        // maximum x, the minimum y and the maximum z.
        const std::array<float, 3> p{(corner & 1) ? bounds_max[0] : bounds_min[0],
                                     (corner & 2) ? bounds_max[1] : bounds_min[1],
                                     (corner & 4) ? bounds_max[2] : bounds_min[2]};
        std::array<float, 4> clip{};
        for (int r = 0; r < 4; ++r)
            clip[r] = clip_from_local[r] * p[0] + clip_from_local[4 + r] * p[1] + clip_from_local[8 + r] * p[2] +
                      clip_from_local[12 + r];
        // A corner at or behind the eye plane projects to no bounded place.
        if (!(clip[3] > 1e-6f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]))
            return std::array<std::uint32_t, 4>{0, 0, width, height};
        const float x = clip[0] / clip[3], y = clip[1] / clip[3];
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    x0 = std::max(x0, -1.0f);
    y0 = std::max(y0, -1.0f);
    x1 = std::min(x1, 1.0f);
    y1 = std::min(y1, 1.0f);
    // Equal edges pass, so bounds seen exactly edge-on still get a rectangle from the margin added
    // below.
    if (x1 < x0 || y1 < y0) return std::nullopt;
    // The scene is drawn upside down (first row at the top): normalised y = 1 is row 0.
    const auto W = static_cast<double>(width), H = static_cast<double>(height);
    // One pixel is added on each side after rounding outwards. At width 1000, x from -0.5 to 0.5
    // covers 250 to 750 and becomes 249 to 751.
    const double left = std::floor((x0 * 0.5 + 0.5) * W) - 1, right = std::ceil((x1 * 0.5 + 0.5) * W) + 1;
    const double top = std::floor((0.5 - y1 * 0.5) * H) - 1, bottom = std::ceil((0.5 - y0 * 0.5) * H) + 1;
    // The clamp brings the added margin back inside the target and keeps negative values out of
    // the unsigned cast.
    const auto px = [](double v, double limit) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, limit)); };
    const std::uint32_t l = px(left, W), r = px(right, W), t = px(top, H), b = px(bottom, H);
    if (r <= l || b <= t) return std::nullopt;
    return std::array<std::uint32_t, 4>{l, t, r - l, b - t};
}

namespace {
const log::Target draw_log("modern_launcher::renderer");
}

// Writes one object record and one ModelDraw per drawn part. staging must have room for
// draw_budget slots of object_slot_stride bytes. The draws point into the resident sets, so they
// must not be used once a set they refer to has been evicted.
DrawListResult build_model_draws(const DrawListInputs& in, std::span<const ModelInstance> instances, bool scene_visible,
                                 std::span<std::uint8_t> staging, std::vector<ModelDraw>& draws) {
    draws.clear();
    DrawListResult result;
    // Runs before the visibility test, so artwork of the listed instances counts as recently used
    // even while the scene is hidden.
    for (const auto& instance : instances)
        if (instance.artwork_key)
            if (auto it = in.resident.find(*instance.artwork_key); it != in.resident.end())
                it->second.last_used = in.frame_counter;
    if (!scene_visible) return result;

    for (std::uint32_t instance_index = 0; instance_index < instances.size(); ++instance_index) {
        const auto& instance = instances[instance_index];
        auto mesh_it = in.meshes.find(instance.kind);
        // An instance without a loaded mesh is passed over and does not count as dropped.
        if (mesh_it == in.meshes.end()) continue;
        const auto& parts = mesh_it->second;
        const auto& profile = models::profile_for(in.profiles, static_cast<System>(instance.system),
                                                  static_cast<models::ReleaseMarket>(instance.market));
        const bool box_kind = models::is_box_kind(instance.kind);
        // The alignment is applied to the mesh first, so the instance's transform works on an
        // upright model centred on its anchor.
        const Mat4f model = multiply(instance.transform, alignment_matrix(profile, box_kind));
        const ResidentArtwork* art = nullptr;
        if (!instance.without_artwork && instance.artwork_key)
            if (auto it = in.resident.find(*instance.artwork_key); it != in.resident.end()) art = &it->second;
        auto texture = [&](std::uint8_t role) -> const ArtworkTexture* {
            if (!art) return nullptr;
            auto it = art->textures.find(role);
            return it == art->textures.end() ? nullptr : &it->second;
        };
        // Quarter turns of the box and the crop add up and wrap: 3 and 2 make 1. The label crops
        // further down use their own turns alone, without the box's.
        const auto turns = [&](std::size_t crop) {
            return static_cast<float>((profile.box_quarter_turns + profile.crops[crop].quarter_turns) % 4);
        };

        for (std::uint32_t p = 0; p < parts.size(); ++p) {
            // Goes on counting instead of leaving the loop, so that the warning can tell how many
            // parts were left out.
            if (result.draws == draw_budget) {
                ++result.dropped;
                continue;
            }
            const auto& part = parts[p];
            const auto role = part.role;
            const auto role_value = static_cast<std::uint8_t>(role);
            // own is the scan made for exactly this role, while drawn is what gets bound. They
            // differ when a narrow face borrows the front scan, and the flags below depend on that
            // difference.
            const ArtworkTexture* own = texture(role_value);
            const ArtworkTexture* drawn = own;
            const ArtworkTexture* top = nullptr;
            Vec4 artwork_crop{0, 0, 1, 1}, top_crop = crop_rect(profile.crops[5]);
            float artwork_turns = 0, top_turns = static_cast<float>(profile.crops[5].quarter_turns);
            float edge_mode = 0;
            if (role_value <= 3) {
                artwork_crop = crop_rect(profile.crops[role_value]);
                artwork_turns = turns(role_value);
            } else if (role == SurfaceRole::label) {
                artwork_crop = crop_rect(profile.crops[4]);
                artwork_turns = static_cast<float>(profile.crops[4].quarter_turns);
            }
            if (role == SurfaceRole::label) {
                if (art && art->label_top) top = &*art->label_top;
            } else if ((role == SurfaceRole::box_spine || role == SurfaceRole::box_edges) && !own) {
                // Narrow faces without their own scan are printed from the front and back scans.
                drawn = texture(0);
                artwork_crop = crop_rect(profile.crops[0]);
                artwork_turns = turns(0);
                top = texture(1);
                top_crop = crop_rect(profile.crops[1]);
                top_turns = turns(1);
                // The sum tells which scans were borrowed: 0 for none, 1 for the front alone, 2
                // for the back alone and 3 for both.
                edge_mode = (drawn ? 1.0f : 0.0f) + (top ? 2.0f : 0.0f);
            }

            std::array<float, 4> base;
            switch (role) {
                case SurfaceRole::box_front:
                case SurfaceRole::box_spine:
                case SurfaceRole::box_edges: base = quiet_grey; break;
                case SurfaceRole::box_back:
                    base = {back_grey[0], back_grey[1], back_grey[2], 1};
                    // Only a back without its own scan takes the artwork's edge colour, slightly
                    // desaturated and mixed with a little grey. Pure red has a luminance of 0.2126
                    // and ends near 0.817 red and 0.079 green.
                    if (!own && art && art->edge_color) {
                        const auto& e = *art->edge_color;
                        const float luminance = 0.2126f * e[0] + 0.7152f * e[1] + 0.0722f * e[2];
                        for (int c = 0; c < 3; ++c)
                            base[c] = 0.08f * back_grey[c] + 0.92f * (0.8f * e[c] + 0.2f * luminance);
                    }
                    break;
                case SurfaceRole::label: base = label_cream; break;
                case SurfaceRole::shell:
                    base = part.base_color;
                    // A finish replaces the red, green and blue of the part but keeps its alpha.
                    // Without one the part's colour is darkened, 0.5 becoming 0.41.
                    if (instance.finish) {
                        for (int c = 0; c < 3; ++c) base[c] = instance.finish->color[c];
                    } else {
                        for (int c = 0; c < 3; ++c) base[c] *= 0.82f;
                    }
                    break;
                default: base = part.base_color; break;
            }

            // The checker marks surfaces with no image to show. A spine or edge that borrows even
            // one scan doesn't get it.
            const bool quiet_checker =
                !own &&
                (role == SurfaceRole::box_front || role == SurfaceRole::box_back || role == SurfaceRole::label ||
                 ((role == SurfaceRole::box_spine || role == SurfaceRole::box_edges) && edge_mode == 0));
            // Stays 0 for all but shells; these get 2 with a finish or on a Gba instance, and 1
            // otherwise.
            float shell_mode = 0;
            if (role == SurfaceRole::shell)
                shell_mode =
                    (instance.finish || instance.system == static_cast<std::uint8_t>(System::Gba)) ? 2.0f : 1.0f;
            const float roughness =
                (role == SurfaceRole::shell && instance.finish) ? instance.finish->roughness : part.roughness;

            Object object;
            object.model = model;
            // Alpha is multiplied too, and the result decides below whether the part is drawn as
            // opaque.
            for (int c = 0; c < 4; ++c) object.tint[c] = base[c] * instance.tint[c];
            // The first flag stands for the part's own scan. Borrowed scans leave it at 0 and show
            // only in the edge mode.
            object.material = {own ? 1.0f : 0.0f, roughness, quiet_checker ? 1.0f : 0.0f, edge_mode};
            object.label = {role == SurfaceRole::label ? 1.0f : 0.0f, profile.cartridge.label_fold,
                            (role == SurfaceRole::label && top) ? 1.0f : 0.0f, 0};
            object.artwork_crop = artwork_crop;
            object.top_crop = top_crop;
            object.artwork_params = {artwork_turns, top_turns, shell_mode, is_box_role(role) ? 1.0f : 0.0f};
            object.edge_bounds_min = {part.bounds_min[0], part.bounds_min[1], part.bounds_min[2], 0};
            object.edge_bounds_size = {part.bounds_max[0] - part.bounds_min[0], part.bounds_max[1] - part.bounds_min[1],
                                       part.bounds_max[2] - part.bounds_min[2], 0};
            // The slot number equals the index the draw gets in draws, because both grow by one
            // per part. Ordering, recording and model_area all find a draw's record through that
            // index.
            std::memcpy(staging.data() + result.draws * object_slot_stride, &object, sizeof(object));
            draws.push_back(ModelDraw{p, drawn, top, instance.kind, instance.clip, model_program_for(object),
                                      object.tint[3] >= 1.0f, instance_index});
            ++result.draws;
        }
    }
    return result;
}

// Rebuilds the draws and uploads their records. Clearing draw_order makes record_model_draws fall
// back to build order until order_model_draws runs again.
void Renderer::prepare_model_draws(std::span<const ModelInstance> instances, bool scene_visible) {
    const DrawListInputs inputs{model_meshes, profiles, resident_artwork, artwork_frame_counter};
    const auto result = build_model_draws(inputs, instances, scene_visible, object_staging, model_draws);
    draw_order.clear();
    if (result.dropped > 0) {
        // Warns once per overrun rather than on each call; the flag is cleared as soon as a scene
        // fits again.
        if (!draw_budget_warned) {
            ZELVO_WARN(draw_log, "Visible scene exceeds draw budget: {} of {} model parts not drawn", result.dropped,
                       result.draws + result.dropped);
            draw_budget_warned = true;
        }
    } else {
        draw_budget_warned = false;
    }
    // Only the filled slots are uploaded; the rest of the staging memory may hold records from
    // earlier scenes.
    if (result.draws > 0) visible_objects_buffer.write(0, {object_staging.data(), result.draws * object_slot_stride});
}

// Sorts whole instances, not single parts, and must run after prepare_model_draws because it reads
// the model matrices back from the staging records.
void Renderer::order_model_draws(const Mat4f& view_projection) {
    draw_order.clear();
    instance_order.clear();
    for (std::uint32_t i = 0; i < model_draws.size();) {
        std::uint32_t end = i;
        bool opaque = true;
        // Parts of one instance lie next to each other, so a run ends where the instance index
        // changes. One translucent part makes the whole run translucent.
        for (; end < model_draws.size() && model_draws[end].instance == model_draws[i].instance; ++end)
            opaque = opaque && model_draws[end].opaque;
        float depth = -std::numeric_limits<float>::infinity();
        if (opaque) {
            // The normalised depth of the instance's origin (its model matrix's translation).
            Mat4f model;
            // All parts of an instance share one model matrix, so the first slot of the run is
            // enough.
            std::memcpy(model.data(), object_staging.data() + i * object_slot_stride + offsetof(Object, model),
                        sizeof model);
            float clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] = view_projection[r] * model[12] + view_projection[4 + r] * model[13] +
                          view_projection[8 + r] * model[14] + view_projection[12 + r];
            // An origin at or behind the eye plane keeps minus infinity and sorts ahead of the
            // other opaque instances.
            if (clip[3] > 1e-6f) depth = clip[2] / clip[3];
        }
        instance_order.push_back({opaque, depth, i, end});
        i = end;
    }
    // Opaque instances nearest first, so that the depth test rejects what they hide before it is
    // shaded; translucent ones after them, in the caller's order. Each keeps its parts' order, so
    // parts touching within one model meet in depth as before.
    std::sort(instance_order.begin(), instance_order.end(), [](const DrawRun& a, const DrawRun& b) {
        if (a.opaque != b.opaque) return a.opaque;
        if (a.opaque && a.depth != b.depth) return a.depth < b.depth;
        // Falling back on the first index gives equal depths a fixed order, which std::sort
        // doesn't keep by itself, and leaves translucent instances in the caller's order.
        return a.first < b.first;
    });
    for (const auto& run : instance_order)
        for (std::uint32_t i = run.first; i < run.end; ++i) draw_order.push_back(i);
}

// Issues the draw calls, changing pipeline and blending only when they differ from the previous
// draw. Draws whose clip leaves no pixels are skipped before any state is touched.
void Renderer::record_model_draws() const {
    if (model_draws.empty()) return;
    gpu::set_bind_group(0, scene_bind_group);
    std::optional<ModelProgram> bound;
    std::optional<bool> blending;
    // An order of another length doesn't belong to these draws, so they are then taken as built.
    const bool ordered = draw_order.size() == model_draws.size();
    for (std::size_t k = 0; k < model_draws.size(); ++k) {
        const std::size_t i = ordered ? draw_order[k] : k;
        const auto& draw = model_draws[i];
        const auto scissor = clip_scissor(draw.clip, width, height);
        if (!scissor) continue;
        if (bound != draw.program) {
            model_pipeline(draw.program).bind();
            bound = draw.program;
            // Blending is forgotten with each pipeline change, so it is set again instead of being
            // presumed to survive the bind.
            blending.reset();
        }
        // An empty optional equals neither true nor false, so the first draw after a reset always
        // sets blending.
        if (blending != !draw.opaque) {
            gpu::set_blending(!draw.opaque);
            blending = !draw.opaque;
        }
        gpu::set_scissor((*scissor)[0], (*scissor)[1], (*scissor)[2], (*scissor)[3]);
        // The offset follows i, the build index, because sorting changes the drawing order but not
        // where the records lie.
        gpu::set_bind_group(1, object_bind_group, i * object_slot_stride);
        // The placeholder fills in for missing images, so groups 2 and 3 never keep a texture from
        // the previous draw.
        gpu::set_bind_group(2, (draw.artwork ? draw.artwork : &placeholder_artwork)->bind_group);
        gpu::set_bind_group(3, (draw.top ? draw.top : &placeholder_artwork)->bind_group);
        const auto& part = model_meshes.at(draw.kind)[draw.part_index];
        glBindVertexArray(part.vertex_array.id());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.index_count), GL_UNSIGNED_INT, nullptr);
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
}

// Joins the projected bounds of all parts, each first cut to its own clip, into one rectangle. It
// is empty when no part reaches the target.
std::optional<std::array<std::uint32_t, 4>> Renderer::model_area(const Mat4f& view_projection) const {
    std::optional<std::array<std::uint32_t, 4>> area;
    for (std::size_t i = 0; i < model_draws.size(); ++i) {
        const auto& draw = model_draws[i];
        const auto scissor = clip_scissor(draw.clip, width, height);
        if (!scissor) continue;
        Mat4f model;
        std::memcpy(model.data(), object_staging.data() + i * object_slot_stride + offsetof(Object, model),
                    sizeof model);
        const auto& part = model_meshes.at(draw.kind)[draw.part_index];
        const auto covered =
            projected_area(multiply(view_projection, model), part.bounds_min, part.bounds_max, width, height);
        if (!covered) continue;
        // Keeps the overlap of the projected bounds and the scissor; without one the part adds
        // nothing.
        const std::uint32_t x0 = std::max((*covered)[0], (*scissor)[0]), y0 = std::max((*covered)[1], (*scissor)[1]);
        const std::uint32_t x1 = std::min((*covered)[0] + (*covered)[2], (*scissor)[0] + (*scissor)[2]);
        const std::uint32_t y1 = std::min((*covered)[1] + (*covered)[3], (*scissor)[1] + (*scissor)[3]);
        if (x1 <= x0 || y1 <= y0) continue;
        if (!area) {
            area = std::array<std::uint32_t, 4>{x0, y0, x1 - x0, y1 - y0};
            continue;
        }
        // The far edges have to be taken before the origin moves, as they depend on the old one.
        // An area at x 10 with width 20 joined with 5 to 25 has its far edge at 30 and becomes x 5
        // with width 25.
        const std::uint32_t ax1 = std::max((*area)[0] + (*area)[2], x1), ay1 = std::max((*area)[1] + (*area)[3], y1);
        (*area)[0] = std::min((*area)[0], x0);
        (*area)[1] = std::min((*area)[1], y0);
        (*area)[2] = ax1 - (*area)[0];
        (*area)[3] = ay1 - (*area)[1];
    }
    return area;
}

const gpu::Pipeline& Renderer::model_pipeline(ModelProgram program) const {
    if (program == ModelProgram::general) return models_pipeline;
    // The array leaves out the general program, so the others use their enumerator value less one;
    // the enum and the array must keep the same order.
    return box_surface_pipelines[static_cast<std::size_t>(program) - 1];
}

}  // namespace zelvo::launcher::renderer
