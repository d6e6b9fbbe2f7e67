#pragma once
// The launcher's renderer: every GPU object of the launcher, created once on the window thread when
// the window first exists, and the frame targets rebuilt when the window changes size. Frames are
// composed offscreen in the sRGB compositor and copied to the window by the present pass.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "draw/frame.hpp"
#include "draw/upload.hpp"
#include "models/meshes/model_mesh.hpp"
#include "models/meshes/profiles.hpp"
#include "renderer/artwork.hpp"
#include "renderer/draw_list.hpp"
#include "renderer/gpu.hpp"
#include "renderer/text.hpp"
#include "renderer/uniforms.hpp"

namespace zelvo::launcher::platform {
class Window;
}

namespace zelvo::launcher::renderer {

class UiRenderer;

// Present modes of the window surface; on GL they are swap intervals: FIFO waits for vertical
// blank (1), immediate never waits (0), mailbox waits unless a frame is late (-1, the closest GL
// offers to replacing a queued frame).
enum class PresentMode : std::uint8_t { fifo, immediate, mailbox };
int swap_interval(PresentMode mode) noexcept;

// Mailbox when supported, else immediate, else FIFO; then a ZELVO_PRESENT_MODE of exactly "fifo",
// "immediate" or "mailbox" replaces it when the surface supports that mode. Anything else leaves the
// default.
PresentMode choose_present_mode(std::span<const PresentMode> supported, const char* environment_value);

// 4 when both the colour and the depth format render with 4 samples, else 1.
std::uint32_t choose_sample_count(std::uint32_t colour_samples, std::uint32_t depth_samples) noexcept;

// The GPU copy of one model part; bounds are those of the whole model.
struct GpuMeshPart {
    gpu::Buffer vertices;  // "shared mesh vertices"
    gpu::Buffer indices;   // "shared mesh indices"
    gpu::VertexArray vertex_array;
    std::array<float, 4> base_color{};
    std::array<float, 3> bounds_min{}, bounds_max{};
    std::uint32_t index_count = 0;
    float roughness = 1;
    models::SurfaceRole role = models::SurfaceRole::box_front;
};

struct SurfaceConfiguration {
    std::uint32_t width = 0, height = 0;
    PresentMode present_mode = PresentMode::fifo;
    std::uint32_t maximum_frame_latency = 2;
    bool srgb = false;  // the window framebuffer encodes sRGB itself
};

// The window surface: the launcher window and its configuration.
struct Surface {
    std::shared_ptr<platform::Window> window;
    std::vector<PresentMode> supported_present_modes;
};

struct FrameTargets {
    gpu::Texture compositor;                    // "compositor"
    gpu::Framebuffer compositor_pass;           // draws into the compositor
    gpu::TextureBinding compositor_bind_group;  // "texture": compositor with "art with mipmaps"
    gpu::Texture depth;                         // "scene depth"
    std::optional<gpu::Texture> msaa;           // "antialiased scene color", only with more than one sample
    gpu::Framebuffer scene_pass;                // multisampled colour (or the compositor) with the depth target
};

// The contour background kept from earlier frames: it depends only on the target size and a few
// scene values, and it is copied rather than drawn again while they stay the same.
struct BackgroundCache {
    using Key = std::array<float, 9>;  // width, height, viewport y, contours, drift sin and cos, tint
    std::optional<Key> previous;       // what the last frame's background was drawn for
    bool filled = false;               // the texture holds that background
    std::optional<gpu::Texture> texture;
    gpu::Framebuffer pass;
};

struct GamePicture {
    gpu::Texture texture;  // "borrowed core framebuffer upload"
    gpu::TextureBinding bind_group;
};

// What the caller builds for the scene of one frame.
struct SceneFrame {
    Mat4f view_projection{};
    std::array<float, 2> iris_center{0.5F, 0.5F};
    bool framebuffer_visible = false;
    std::array<float, 4> framebuffer_rect{};  // x, y, width, height as fractions of the surface
    float framebuffer_opacity = 1;
    std::vector<ModelInstance> instances;  // in drawing order
    float drift_phase = 0;
    std::array<float, 3> theme_tint{};  // linear light
    float iris_radius = 1.1F;           // 1 and above: fully open
    float iris_fade = 0;
    bool contours = true;
    bool lighting = true;
    bool scene_visible = true;
};

// One shaped interface text kept for reuse by the next frame while its key is unchanged.
struct ShapedText {
    TextBuffer buffer;
    std::string text;
    float size = 0, max_width = 0, box_height = 0, line_height = 0;
    std::uint8_t style = 0, align = 0;
    float height = 0;  // measured: min(box height, laid-out lines)
    std::optional<float> ink_scale;
    std::optional<std::array<float, 4>> ink;
    bool used = false;
};

using draw::IconRaster;
using draw::IconRasterizer;

class Renderer final : public draw::FrameUploads {
public:
    // Creates the renderer for the window (whose GL context must be current) at its client size in
    // physical pixels, with the GPU artwork budget of the current quality. Without a window the
    // current context is drawn into and there is no present pass.
    static std::expected<std::unique_ptr<Renderer>, Error> create(std::shared_ptr<platform::Window> window,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::uint64_t artwork_budget);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    static gpu::Texture create_depth_target(std::uint32_t width, std::uint32_t height, std::uint32_t samples);
    static std::optional<gpu::Texture> create_msaa_target(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t samples);

    // The window changed size: a size with a zero dimension or the stored size rebuilds nothing
    // (false); any other rebuilds every frame target and reconfigures the surface (true).
    bool resize(std::uint32_t width, std::uint32_t height);

    // Replaces the game picture texture when the frame's size changed, then writes the frame.
    void upload_game_picture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override;

    // Surface and its configuration; absent without a window.
    std::optional<Surface> surface;
    std::optional<SurfaceConfiguration> configuration;
    std::uint32_t width = 0, height = 0;
    std::uint32_t sample_count = 1;

    // Uniform buffers and their bind groups.
    gpu::Buffer scene_buffer;            // "scene", Globals
    gpu::Buffer visible_objects_buffer;  // "visible objects", 384 Object slots of 256 bytes
    gpu::Buffer iris_buffer;             // "iris"
    gpu::Buffer game_opacity_buffer;     // "game opacity"
    gpu::UniformBinding scene_bind_group, object_bind_group, iris_bind_group, game_opacity_bind_group;
    std::vector<std::uint8_t> object_staging;  // 98,304 bytes

    gpu::Pipeline models_pipeline, contours_pipeline, iris_pipeline, core_framebuffer_pipeline;
    // The unlit box-surface forms of "models" (box_scan, box_edge, box_plain), back faces culled.
    std::array<gpu::Pipeline, 3> box_surface_pipelines;
    const gpu::Pipeline& model_pipeline(ModelProgram program) const;
    std::optional<gpu::Pipeline> present_pipeline;

    gpu::Sampler art_with_mipmaps, printed_art_edges, framebuffer_nearest_pixels;

    FrameTargets targets;
    BackgroundCache background;
    std::optional<GamePicture> game_picture;
    ArtworkTexture placeholder_artwork;

    std::map<std::uint8_t, std::vector<GpuMeshPart>> model_meshes;  // by ModelKind
    std::vector<models::PackagingProfile> profiles;
    std::unique_ptr<UiRenderer> ui;

    // Resident artwork.
    std::unordered_map<ArtworkKey, ResidentArtwork, ArtworkKeyHash> resident_artwork;
    std::uint64_t artwork_budget = 0;
    std::uint64_t artwork_resident_bytes = 0;
    std::uint64_t artwork_frame_counter = 0;
    std::uint64_t artwork_uploaded_bytes = 0;  // of the most recent upload

    bool frame_skipped = false;

    // Draws one frame: the scene and the interface into the compositor, then the present pass onto
    // the window. Fails with the text system's preparation error. Built into zelvo_launcher_ui,
    // which lays the interface out.
    std::expected<void, Error> render(SceneFrame scene, const draw::UiFrame& frame);

    // Interface state kept across frames.
    std::vector<ShapedText> shaped_current, shaped_previous;
    std::size_t raster_count_checked = 0;
    IconRasterizer icon_rasterizer = nullptr;  // null: the launcher's prompt glyphs and alert icons
    // Registered icon pictures by id, width, height and tint (masks are tinted when registered).
    std::map<std::tuple<std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> icon_slots;

    // Removes the least recently drawn resident set (the first met of equals) and releases its
    // textures; false when nothing is resident.
    bool evict_oldest_artwork();
    // Sets the budget of the current quality and evicts the oldest sets while over it.
    void apply_artwork_budget(std::uint64_t budget) override;
    // Uploads a bundle the CPU cache holds under a key not yet resident: every present image is
    // validated first (the first failure's text is returned and nothing is uploaded); a bundle larger
    // than the whole budget is not uploaded (false); otherwise the oldest sets are evicted while the
    // budget or the limit of 128 sets would be exceeded, and the set is made resident (true).
    std::expected<bool, std::string> upload_artwork_bundle(const ArtworkKey& key,
                                                           const ArtworkBundleView& bundle) override;
    bool holds_artwork(const ArtworkKey& key) const override { return resident_artwork.contains(key); }

    // The frame's model draws: built between writing the globals and recording the passes, then
    // recorded into the "visible models" pass. Parts beyond the budget of 384 are dropped with one
    // warning until a frame fits again.
    void prepare_model_draws(std::span<const ModelInstance> instances, bool scene_visible);
    void record_model_draws() const;
    // Orders the prepared draws for recording: opaque instances nearest first, then the translucent
    // ones in list order (until the next prepare; the list order without it).
    void order_model_draws(const Mat4f& view_projection);
    // Records the "contours" background for these globals into `target`, the pass begun last: drawn
    // when they changed since the last frame, drawn once more into the background cache when they
    // did not, and copied from the cache while they stay unchanged. Leaves `target` current.
    void draw_background(const Globals& globals, const gpu::Framebuffer& target);
    // The pixels the frame's model draws can cover (x, y from the top, width, height) within their
    // clip areas; none without a draw that shows.
    std::optional<std::array<std::uint32_t, 4>> model_area(const Mat4f& view_projection) const;
    // The scene into the compositor: the background (when shown) and the prepared model draws,
    // multisampled and resolved only where the models can cover.
    void record_scene(const Globals& globals, bool background_visible);
    // The present pass: the compositor's sRGB bytes onto the window's back buffer, upright.
    void record_present() const;
    std::vector<ModelDraw> model_draws;
    std::vector<std::uint32_t> draw_order;  // indices into model_draws
    struct DrawRun {
        bool opaque;
        float depth;
        std::uint32_t first, end;  // the instance's draws
    };
    std::vector<DrawRun> instance_order;
    bool draw_budget_warned = false;

private:
    Renderer() = default;
    void build_frame_targets();
};

}  // namespace zelvo::launcher::renderer
