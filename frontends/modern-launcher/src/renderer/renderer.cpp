// Renderer creation and the frame targets. On GL the "adapter" and "device" are the window's
// context: creation is synchronous, and the adapter test is that the context offers OpenGL 3.3.

#include "renderer/renderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/event_loop.hpp"
#include "renderer/shader_sources.hpp"
#include "renderer/ui_renderer.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::launcher::renderer {

namespace {

// Builds the launcher's renderer on the window's context and draws the scene part of a frame into
// an offscreen compositor picture, which is then copied upright to the window. Creation goes from
// context check through swap mode, buffers, pipelines, samplers and size-dependent targets to
// meshes and interface, and a failing step returns its error instead of a half-built renderer.
// Within a frame the background comes first, taken from a cached picture when its inputs stand
// still, and the models go over it, in a multisampled target if the context offers four samples.
// The passes share the target size, the sample count and the GL colour-encoding switch, so the
// order of their calls matters.
const log::Target gpu_log("modern_launcher::renderer");

constexpr gpu::BindGroupLayout uniform_layout = gpu::BindGroupLayout::uniform_buffer;
constexpr gpu::BindGroupLayout dynamic_layout = gpu::BindGroupLayout::dynamic_uniform_buffer;
constexpr gpu::BindGroupLayout art_layout = gpu::BindGroupLayout::texture_and_sampler;

// Group names of each program: uniform blocks and samplers bound to their group numbers.
struct GroupNames {
    // Indexed by group number, in step with the layouts array passed beside it. Four entries match
    // the four layouts a pipeline can hold; names left out are null, and the loop over the layouts
    // does not reach them.
    const char* names[4];
};

// Compiles the program, ties its names to group numbers and wraps it in a pipeline. `model_form`
// switches the mesh vertex layout and depth testing on together; without it the pipeline takes no
// vertex data and ignores depth.
std::expected<gpu::Pipeline, Error> create_scene_pipeline(std::string_view label, std::string_view module_label,
                                                          std::string_view vertex, std::string_view fragment,
                                                          std::span<const gpu::BindGroupLayout> layouts,
                                                          const GroupNames& groups, bool model_form,
                                                          std::uint32_t samples, bool blend, bool upside_down,
                                                          bool cull_back_faces = false) {
    auto program = gpu::Program::compile(module_label, vertex, fragment, upside_down);
    if (!program) return std::unexpected(program.error());
    // The position in `layouts` is both the group number and the GL binding point. For the model
    // programs "Globals" goes to block binding 0, "Object" to block binding 1, and "artwork" and
    // "top_artwork" to texture units 2 and 3, so layouts and names must be reordered together.
    for (std::size_t g = 0; g < layouts.size(); ++g) {
        if (layouts[g] == art_layout)
            program->bind_texture_unit(groups.names[g], static_cast<GLuint>(g));
        else
            program->bind_uniform_block(groups.names[g], static_cast<GLuint>(g));
    }
    gpu::PipelineDescription d;
    d.label = std::string(label);
    d.layouts = layouts;
    d.vertex_layout = model_form ? gpu::VertexLayout::model : gpu::VertexLayout::none;
    d.depth = model_form;
    d.blend = blend;
    d.samples = samples;
    d.upside_down = upside_down;
    d.cull_back_faces = cull_back_faces;
    return gpu::Pipeline(std::move(*program), d);
}

// Asks GL how the back buffer of the window stores colour. It leaves framebuffer 0 bound, so a
// caller that was drawing elsewhere has to bind its own target again.
bool default_framebuffer_is_srgb() {
    GLint encoding = GL_LINEAR;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                          &encoding);
    // A driver that rejects the query counts as linear, since the value in `encoding` would then
    // mean nothing.
    if (glGetError() != GL_NO_ERROR) return false;
    return encoding == GL_SRGB;
}

}  // namespace

int swap_interval(PresentMode mode) noexcept {
    switch (mode) {
        case PresentMode::fifo: return 1;
        case PresentMode::immediate: return 0;
        // With the adaptive swap extensions a negative interval waits for the vertical blank like
        // 1, but a frame that comes late is shown at once instead of waiting for the next blank.
        case PresentMode::mailbox: return -1;
    }
    // Reached only by a value outside the enumerators, which falls back to waiting for the
    // display.
    return 1;
}

// Picks the supported mode with the least waiting, then lets the environment value override it.
// With fifo and immediate supported the choice is immediate; the value "fifo" changes that to
// fifo, while "mailbox" is ignored because it is not supported. An empty list still gives fifo.
PresentMode choose_present_mode(std::span<const PresentMode> supported, const char* environment_value) {
    auto has = [&](PresentMode m) { return std::find(supported.begin(), supported.end(), m) != supported.end(); };
    PresentMode mode = has(PresentMode::mailbox)     ? PresentMode::mailbox
                       : has(PresentMode::immediate) ? PresentMode::immediate
                                                     : PresentMode::fifo;
    if (environment_value) {
        const std::string_view value(environment_value);
        std::optional<PresentMode> wanted;
        // The comparison is exact and case-sensitive, so "FIFO" leaves `wanted` empty and the
        // automatic choice stands.
        if (value == "fifo")
            wanted = PresentMode::fifo;
        else if (value == "immediate")
            wanted = PresentMode::immediate;
        else if (value == "mailbox")
            wanted = PresentMode::mailbox;
        if (wanted && has(*wanted)) mode = *wanted;
    }
    return mode;
}

// Colour and depth are attached to one framebuffer and must have the same sample count, so the
// weaker of the two decides. Limits of 8 for colour and 2 for depth give 1; 8 and 4 give 4.
// Nothing between or above is used.
std::uint32_t choose_sample_count(std::uint32_t colour_samples, std::uint32_t depth_samples) noexcept {
    if (colour_samples < 4) return 1;
    if (depth_samples < 4) return 1;
    return 4;
}

Renderer::~Renderer() = default;

gpu::Texture Renderer::create_depth_target(std::uint32_t w, std::uint32_t h, std::uint32_t samples) {
    return gpu::Texture("scene depth", gpu::TextureFormat::depth24, w, h, 1, samples);
}

std::optional<gpu::Texture> Renderer::create_msaa_target(std::uint32_t w, std::uint32_t h, std::uint32_t samples) {
    // An empty result is what `record_scene` later tests: the scene is then drawn straight into
    // the compositor, without a resolve.
    if (samples < 2) return std::nullopt;
    return gpu::Texture("antialiased scene color", gpu::TextureFormat::rgba8_srgb, w, h, 1, samples);
}

// Recreates whatever depends on the frame size. `width`, `height`, `sample_count` and the
// `art_with_mipmaps` sampler must be set before the call, and the textures must be made before the
// framebuffers that attach them.
void Renderer::build_frame_targets() {
    targets.compositor = gpu::Texture("compositor", gpu::TextureFormat::rgba8_srgb, width, height);
    targets.depth = create_depth_target(width, height, sample_count);
    targets.msaa = create_msaa_target(width, height, sample_count);
    targets.compositor_pass = gpu::Framebuffer("compositor", &targets.compositor, nullptr);
    // The binding stores bare GL names and owns nothing, so it has to be made anew whenever the
    // compositor texture is replaced.
    targets.compositor_bind_group = gpu::TextureBinding{targets.compositor.id(), art_with_mipmaps.id()};
    targets.scene_pass = gpu::Framebuffer("scene", targets.msaa ? &*targets.msaa : &targets.compositor, &targets.depth);
    // The cached background has the old size. Dropping its key as well makes the next frame draw
    // the background directly.
    background = {};
}

void Renderer::record_present() const {
    // A copy of the bytes as they are, turned upright (the compositor's first row is the top): what
    // the "present" program gives on an sRGB window (decoded, then encoded again) and on a linear
    // one (encoded by the program), at the cost of a plain copy rather than a filtered sample.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // With encoding left on, the blit could convert the colours, and the window would no longer
    // receive the compositor's bytes unchanged.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // A blit obeys the scissor of the target, so a rectangle left over from earlier draws would
    // cut off part of the picture.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.compositor_pass.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    // The target rectangle runs from y = h down to 0, which flips the rows: for a height of 720,
    // source row 0 lands in window row 719, the top one in GL's upward coordinates.
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws or copies the background into `target`, which must already be the current pass, because
// the direct path binds nothing itself. For an unchanging key, the first frame draws directly, the
// second fills the cache and copies it, and later ones only copy. `globals` serves for the
// comparison; the shader reads `scene_buffer`, which must hold the same values by then.
void Renderer::draw_background(const Globals& globals, const gpu::Framebuffer& target) {
    // The switch is stored as a float. When it is off, the key holds zeros for the values that
    // cannot be seen, so a change in them does not discard the cached picture.
    const bool contours = globals.effects[0] > 0.5F;
    // Without contours the background is the flat wash: the drift and the height do not show.
    const BackgroundCache::Key key{static_cast<float>(width),
                                   static_cast<float>(height),
                                   contours ? globals.viewport[1] : 0.0F,
                                   contours ? 1.0F : 0.0F,
                                   contours ? globals.effects[2] : 0.0F,
                                   contours ? globals.effects[3] : 0.0F,
                                   globals.theme_tint[0],
                                   globals.theme_tint[1],
                                   globals.theme_tint[2]};
    // The comparison is by bytes, so 0.0 and -0.0 count as different. That costs one extra redraw
    // at worst and cannot keep an outdated picture.
    const bool unchanged = background.previous && std::memcmp(background.previous->data(), key.data(), sizeof key) == 0;
    const auto draw = [this] {
        contours_pipeline.bind();
        // Group 0 is set after the pipeline is bound, as it applies to the current pipeline.
        gpu::set_bind_group(0, scene_bind_group);
        // Three vertices without a vertex buffer: this pipeline has no vertex layout, and the
        // vertex shader has to make the positions itself.
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    if (!unchanged) {
        // Changing every frame (the drift while the library spins): no copy is worth making.
        background.previous = key;
        // The texture is kept for reuse, but its contents belong to the old key and must be drawn
        // again before they are copied.
        background.filled = false;
        draw();
        return;
    }
    // Reached when the key equals that of the previous frame, the first sign that a cached picture
    // may be used more than once.
    if (!background.filled) {
        if (!background.texture) {
            background.texture.emplace("background", gpu::TextureFormat::rgba8_srgb, width, height);
            background.pass = gpu::Framebuffer("background", &*background.texture, nullptr);
        }
        // No clear is asked for, because the background draw covers the whole texture.
        gpu::begin_pass(background.pass.id(), width, height, true);
        draw();
        background.filled = true;
    }
    // The background is shaded once per pixel, so every sample of a multisampled pixel holds the same
    // colour: a copy of the single-sampled picture into every sample is the same target. Both hold
    // sRGB bytes, so they are copied as they are, without decoding and encoding them again.
    glDisable(GL_FRAMEBUFFER_SRGB);
    gpu::copy_colour(background.pass.id(), target.id(), width, height);
    // Makes the target current again for the models that follow. Asking for a clear here would
    // wipe out the copy just made.
    gpu::begin_pass(target.id(), width, height, true);
}

// Leaves the finished scene in the compositor on both paths, so later steps need not know whether
// multisampling was used.
void Renderer::record_scene(const Globals& globals, bool background_visible) {
    constexpr std::array<float, 4> black{0, 0, 0, 1};
    if (!targets.msaa) {
        // Colour and depth are cleared before the background. Neither drawing nor copying the
        // background touches depth, so the models still meet the far value 1.0.
        gpu::begin_pass(targets.scene_pass.id(), width, height, true, black, 1.0F);
        if (background_visible) draw_background(globals, targets.scene_pass);
        order_model_draws(globals.view_projection);
        record_model_draws();
        return;
    }
    // The background is shaded once per pixel, so where no model is drawn the resolved multisampled
    // picture is the background itself: it goes straight into the compositor, and only the area the
    // models can cover is copied into every sample, drawn with the models and resolved back.
    gpu::begin_pass(targets.compositor_pass.id(), width, height, true,
                    background_visible ? std::nullopt : std::optional<std::array<float, 4>>(black));
    // This draws into the single-sampled compositor, though the contours pipeline was described
    // with the scene's sample count.
    if (background_visible) draw_background(globals, targets.compositor_pass);
    const auto area = model_area(globals.view_projection);
    // Without an area there is nothing to blend or resolve, and the compositor already holds the
    // final picture.
    if (!area) return;
    glDisable(GL_FRAMEBUFFER_SRGB);  // the compositor's sRGB bytes into the samples as they are
    // Gives the samples the background before the models are drawn. If a model's edge covers one
    // of four samples, the resolve then yields one quarter model and three quarters background;
    // without this copy the other three would hold old contents.
    gpu::copy_colour(targets.compositor_pass.id(), targets.scene_pass.id(), *area);
    // The whole depth target is cleared: the rasteriser clears whole tiles far faster than the
    // scissored area, and no draw reaches past that area.
    gpu::begin_pass(targets.scene_pass.id(), width, height, true, std::nullopt, 1.0F);
    order_model_draws(globals.view_projection);
    record_model_draws();
    glEnable(GL_FRAMEBUFFER_SRGB);  // the samples averaged in linear light
    // Only the same area is copied back. Outside it the samples were not filled this frame, so a
    // full copy would overwrite good background pixels.
    gpu::copy_colour(targets.scene_pass.id(), targets.compositor_pass.id(), *area);
}

// Returns true only if the targets were rebuilt. A zero side keeps the old targets and size, and a
// repeated size avoids needless reallocation and keeps the background cache.
bool Renderer::resize(std::uint32_t new_width, std::uint32_t new_height) {
    if (new_width == 0 || new_height == 0) return false;
    if (new_width == width && new_height == height) return false;
    width = new_width;
    height = new_height;
    // Must follow the two assignments above, since the targets are sized from the members and not
    // from the arguments.
    build_frame_targets();
    if (surface && configuration) {
        configuration->width = new_width;
        configuration->height = new_height;
        // A GL window surface follows its window; configuring again is choosing the swap interval.
        surface->window->set_swap_interval(swap_interval(configuration->present_mode));
    }
    return true;
}

// Reuses the texture while the size stays the same and only overwrites its pixels. `rgba` needs
// four bytes per pixel, top row first: a 256 by 224 picture takes 229376 bytes.
void Renderer::upload_game_picture(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
    if (!game_picture || game_picture->texture.width() != w || game_picture->texture.height() != h) {
        GamePicture picture;
        picture.texture = gpu::Texture("borrowed core framebuffer upload", gpu::TextureFormat::rgba8_srgb, w, h);
        picture.bind_group = gpu::TextureBinding{picture.texture.id(), framebuffer_nearest_pixels.id()};
        // Moving hands over the same GL name, so the binding made just before stays valid, while
        // the previous texture is released by its handle.
        game_picture = std::move(picture);
    }
    game_picture->texture.write_level(0, w, h, rgba);
}

// Runs all GL work on the calling thread. On an early return the unique pointer destroys what was
// built so far, which releases GL objects and therefore needs the context still current. Without a
// window, the context the caller has made current is used, and neither surface nor present
// pipeline is made.
std::expected<std::unique_ptr<Renderer>, Error> Renderer::create(std::shared_ptr<platform::Window> window,
                                                                 std::uint32_t w, std::uint32_t h,
                                                                 std::uint64_t artwork_budget) {
    std::unique_ptr<Renderer> r(new Renderer());
    if (window) window->make_current();
    // The version is reported as major times ten plus minor, so 33 stands for 3.3 and 4.1 would be
    // 41.
    if (epoxy_gl_version() < 33) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        return std::unexpected(Error("No OpenGL 3.3 adapter is available",
                                     version ? std::string("the context offers ") + version : "no context"));
    }
    const auto& caps = gpu::capabilities();
    const std::uint16_t anisotropy = caps.anisotropic_filtering ? 16 : 1;

    if (window) {
        Surface surface;
        surface.window = window;
        // Listed without a test, so the choice below has at least one mode to fall back on.
        surface.supported_present_modes.push_back(PresentMode::fifo);
        // The only way used here to learn whether an interval is supported is to set it. Each
        // probe may leave its own interval active, which is why the chosen one is set again after
        // the choice.
        if (window->set_swap_interval(0)) surface.supported_present_modes.push_back(PresentMode::immediate);
        if (window->set_swap_interval(-1)) surface.supported_present_modes.push_back(PresentMode::mailbox);
        SurfaceConfiguration config;
        config.width = w;
        config.height = h;
        config.present_mode = choose_present_mode(surface.supported_present_modes, std::getenv("ZELVO_PRESENT_MODE"));
        config.maximum_frame_latency = 2;
        config.srgb = default_framebuffer_is_srgb();
        window->set_swap_interval(swap_interval(config.present_mode));
        r->surface = std::move(surface);
        r->configuration = config;
    }
    r->width = w;
    r->height = h;

    r->game_opacity_buffer = gpu::Buffer("game opacity", gpu::BufferUsage::uniform, sizeof(Presentation));
    r->scene_buffer = gpu::Buffer("scene", gpu::BufferUsage::uniform, sizeof(Globals));
    r->visible_objects_buffer = gpu::Buffer("visible objects", gpu::BufferUsage::uniform, visible_objects_bytes);
    r->iris_buffer = gpu::Buffer("iris", gpu::BufferUsage::uniform, sizeof(Iris));
    r->scene_bind_group = {r->scene_buffer.id(), 0, sizeof(Globals), false};
    // The range covers one `Object` while the buffer holds many; the offset given per draw picks
    // the one to use. GL demands that such offsets be multiples of the context's uniform
    // alignment.
    r->object_bind_group = {r->visible_objects_buffer.id(), 0, sizeof(Object), true};
    r->iris_bind_group = {r->iris_buffer.id(), 0, sizeof(Iris), false};
    r->game_opacity_bind_group = {r->game_opacity_buffer.id(), 0, sizeof(Presentation), false};

    r->sample_count = choose_sample_count(caps.srgb_rgba8_samples, caps.depth24_samples);

    namespace src = shader_sources;
    static constexpr gpu::BindGroupLayout models_layouts[] = {uniform_layout, dynamic_layout, art_layout, art_layout};
    static constexpr gpu::BindGroupLayout globals_only[] = {uniform_layout};
    static constexpr gpu::BindGroupLayout iris_layouts[] = {uniform_layout};
    static constexpr gpu::BindGroupLayout framebuffer_layouts[] = {art_layout, uniform_layout};
    static constexpr gpu::BindGroupLayout present_layouts[] = {art_layout};
    auto models = create_scene_pipeline("models", "lit models", src::lit_models_vertex(), src::lit_models_fragment(),
                                        models_layouts, {{"Globals", "Object", "artwork", "top_artwork"}}, true,
                                        r->sample_count, true, true);
    if (!models) return std::unexpected(models.error());
    r->models_pipeline = std::move(*models);
    // Box surfaces discard their back faces, so culling them draws the same picture.
    static constexpr const char* box_programs[] = {"#define BOX_SCAN\n", "#define BOX_EDGE\n", "#define BOX_PLAIN\n"};
    // The index picks both the define and the slot, so `box_surface_pipelines` must not have more
    // slots than there are defines. Each variant puts one macro in front of the shared fragment
    // source and differs from the general model pipeline otherwise only in culling.
    for (std::size_t i = 0; i < r->box_surface_pipelines.size(); ++i) {
        const std::string fragment = std::string(box_programs[i]) + std::string(src::lit_models_fragment());
        auto box = create_scene_pipeline("models", "lit models", src::lit_models_vertex(), fragment, models_layouts,
                                         {{"Globals", "Object", "artwork", "top_artwork"}}, true, r->sample_count, true,
                                         true, true);
        if (!box) return std::unexpected(box.error());
        r->box_surface_pipelines[i] = std::move(*box);
    }
    // Takes the scene's sample count but neither blends nor uses depth, because the background is
    // laid down first and is opaque.
    auto contours =
        create_scene_pipeline("contours", "static contours", src::fullscreen_vertex(), src::static_contours_fragment(),
                              globals_only, {{"Globals"}}, false, r->sample_count, false, true);
    if (!contours) return std::unexpected(contours.error());
    r->contours_pipeline = std::move(*contours);
    auto iris = create_scene_pipeline("iris", "circular iris", src::fullscreen_vertex(), src::circular_iris_fragment(),
                                      iris_layouts, {{"Iris"}}, false, 1, true, true);
    if (!iris) return std::unexpected(iris.error());
    r->iris_pipeline = std::move(*iris);

    // Must exist before the frame targets and the placeholder artwork are made, as both take this
    // sampler.
    r->art_with_mipmaps = gpu::Sampler(
        "art with mipmaps", {{gpu::AddressMode::repeat, gpu::AddressMode::repeat, gpu::AddressMode::clamp_to_edge},
                             gpu::Filter::linear,
                             gpu::Filter::linear,
                             gpu::Filter::linear,
                             0,
                             32,
                             1});
    // The only sampler here that uses the anisotropy chosen above; clamping keeps opposite edges
    // of a picture from bleeding into each other.
    r->printed_art_edges = gpu::Sampler(
        "printed art edges",
        {{gpu::AddressMode::clamp_to_edge, gpu::AddressMode::clamp_to_edge, gpu::AddressMode::clamp_to_edge},
         gpu::Filter::linear,
         gpu::Filter::linear,
         gpu::Filter::linear,
         0,
         32,
         anisotropy});
    r->framebuffer_nearest_pixels = gpu::Sampler(
        "framebuffer nearest pixels",
        {{gpu::AddressMode::clamp_to_edge, gpu::AddressMode::clamp_to_edge, gpu::AddressMode::clamp_to_edge},
         gpu::Filter::nearest,
         gpu::Filter::nearest,
         gpu::Filter::nearest,
         0,
         32,
         1});

    // The group order is the reverse of the model programs: the picture is texture unit 0 and the
    // "Presentation" block is binding 1.
    auto framebuffer = create_scene_pipeline("core framebuffer", "core framebuffer", src::fullscreen_vertex(),
                                             src::core_framebuffer_fragment(), framebuffer_layouts,
                                             {{"framebuffer", "Presentation"}}, false, 1, true, true);
    if (!framebuffer) return std::unexpected(framebuffer.error());
    r->core_framebuffer_pipeline = std::move(*framebuffer);

    r->build_frame_targets();

    if (r->surface) {
        // The one pipeline built with `upside_down` false, since it is meant for the window's own
        // framebuffer.
        auto present = create_scene_pipeline("present", "present", src::fullscreen_vertex(), src::present_fragment(),
                                             present_layouts, {{"source"}}, false, 1, false, false);
        if (!present) return std::unexpected(present.error());
        const GLint location = glGetUniformLocation(present->program().id(), "encode_srgb");
        // A uniform is written to the program in use, so the program must be current first. The
        // value stays with the program, so setting it once is enough.
        glUseProgram(present->program().id());
        // An sRGB window encodes on writing and gets 0; a linear one gets 1 so that the shader
        // encodes. Doing both would encode the colours twice.
        glUniform1i(location, r->configuration->srgb ? 0 : 1);
        glUseProgram(0);
        r->present_pipeline = std::move(*present);
    }

    // One opaque white pixel, four bytes for a picture of 1 by 1.
    static constexpr std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ArtworkImageView placeholder;
    placeholder.width = 1;
    placeholder.height = 1;
    placeholder.base = white;
    r->placeholder_artwork = upload_artwork(r->art_with_mipmaps, placeholder);

    auto profiles = models::build_profiles();
    if (!profiles) return std::unexpected(Error(profiles.error()));
    r->profiles = std::move(*profiles);

    // The listed kinds are 0 to 6, once each. Their order affects only the loading, because the
    // result is stored under the kind's own number.
    for (std::uint8_t kind : {0, 1, 2, 3, 6, 4, 5}) {
        auto mesh = models::load_model_mesh(static_cast<models::ModelKind>(kind));
        if (!mesh) return std::unexpected(mesh.error());
        std::vector<GpuMeshPart> parts;
        parts.reserve(mesh->parts.size());
        for (const auto& part : mesh->parts) {
            GpuMeshPart gpu_part;
            gpu_part.vertices = gpu::Buffer("shared mesh vertices", gpu::BufferUsage::vertex,
                                            part.vertices.size() * sizeof(models::ModelVertex), part.vertices.data());
            // Buffer sizes are in bytes and indices are 32 bits wide, so 36 indices take 144
            // bytes.
            gpu_part.indices = gpu::Buffer("shared mesh indices", gpu::BufferUsage::index,
                                           part.indices.size() * sizeof(std::uint32_t), part.indices.data());
            // Built after both buffers, whose names it records. The part keeps the buffers beside
            // it, because the vertex array does not own them and they must live as long as it is
            // drawn.
            gpu_part.vertex_array =
                gpu::VertexArray("shared mesh", gpu::VertexLayout::model, gpu_part.vertices, &gpu_part.indices);
            gpu_part.base_color = part.base_color;
            // These are the bounds of the whole mesh, not of this part, so all parts of a model
            // carry the same box.
            gpu_part.bounds_min = mesh->bounds_min;
            gpu_part.bounds_max = mesh->bounds_max;
            gpu_part.index_count = static_cast<std::uint32_t>(part.indices.size());
            gpu_part.roughness = part.roughness;
            gpu_part.role = part.role;
            parts.push_back(std::move(gpu_part));
        }
        r->model_meshes[kind] = std::move(parts);
    }

    // The format matches the compositor's texture.
    auto ui = UiRenderer::create(gpu::TextureFormat::rgba8_srgb);
    if (!ui) return std::unexpected(ui.error());
    r->ui = std::move(*ui);

    // Same size as the uniform buffer for visible objects, so the staging bytes can be written to
    // it from offset 0 without running past its end.
    r->object_staging.assign(visible_objects_bytes, 0);
    // Reserving the draw budget now spares these lists from reallocating during a frame, as long
    // as the number of draws stays within it.
    r->model_draws.reserve(draw_budget);
    r->draw_order.reserve(draw_budget);
    r->instance_order.reserve(draw_budget);
    r->artwork_budget = artwork_budget;
    r->frame_skipped = false;
    ZELVO_DEBUG(gpu_log, "renderer ready: {}x{}, {} samples", w, h, r->sample_count);
    return r;
}

}  // namespace zelvo::launcher::renderer
