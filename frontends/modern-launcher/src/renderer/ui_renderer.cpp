// Creation and drawing of the interface layer.

#include "renderer/ui_renderer.hpp"

#include "renderer/shader_sources.hpp"
#include "renderer/uniforms.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::launcher::renderer {

namespace {
// Tags the log lines of this layer; create uses it for the missing Japanese font warning.
const log::Target ui_log("modern_launcher::renderer::ui");
}

std::expected<std::unique_ptr<UiRenderer>, Error> UiRenderer::create(gpu::TextureFormat) {
    // The constructor is private, so std::make_unique cannot reach it. Holding the object in a
    // unique_ptr from the start means each early error return below also frees what was built so
    // far.
    std::unique_ptr<UiRenderer> r(new UiRenderer());
    r->fonts_ = std::make_unique<FontSystem>("ja-JP");
    auto& fonts = *r->fonts_;
    const auto japanese =
        preferred_japanese_family([&](std::string_view family) { return fonts.system_has_regular_face(family); });
    // A missing Japanese face does not fail creation: the notice is kept for the caller and setup
    // goes on.
    if (!japanese) {
        r->japanese_notice_ = std::string(japanese_font_notice);
        ZELVO_WARN(ui_log, "{}", japanese_font_notice);
    }

    auto text = TextRenderer::create();
    if (!text) return std::unexpected(text.error());
    r->text_ = std::move(*text);

    // Size 1 × 1 at scale 1 agrees with the defaults of width_ and height_, so the buffer holds
    // usable values before the first set_viewport.
    const ScreenValues initial{{1.0f, 1.0f, 1.0f, 0.0f}};
    r->viewport_ = gpu::Buffer("UI viewport", gpu::BufferUsage::uniform, sizeof(ScreenValues), &initial);
    r->viewport_group_ = gpu::UniformBinding{r->viewport_.id(), 0, sizeof(ScreenValues), false};

    auto program = gpu::Program::compile("UI rectangles", shader_sources::ui_rectangles_vertex(),
                                         shader_sources::ui_rectangles_fragment(), true);
    if (!program) return std::unexpected(program.error());
    // Slot 0 here has to equal the slot draw passes to set_bind_group, or the program would not
    // read the viewport record.
    program->bind_uniform_block("Screen", 0);
    static constexpr gpu::BindGroupLayout layouts[] = {gpu::BindGroupLayout::uniform_buffer};
    gpu::PipelineDescription d;
    d.label = "UI rectangles";
    d.layouts = layouts;
    d.vertex_layout = gpu::VertexLayout::ui_rect_instances;
    d.blend = true;
    r->pipeline_ = gpu::Pipeline(std::move(*program), d);

    // The capacity must start above zero because set_rectangles grows it by doubling, and doubling
    // zero would loop forever.
    r->capacity_ = 32;
    r->instances_ =
        gpu::Buffer("UI rectangle instances", gpu::BufferUsage::vertex, r->capacity_ * sizeof(UiRectInstance));
    r->vertex_array_ =
        gpu::VertexArray("UI rectangle instances", gpu::VertexLayout::ui_rect_instances, r->instances_, nullptr);
    r->count_ = 0;
    r->icon_carrier_ = TextBuffer(fonts, "", TextAttributes{"sans-serif", 400, FontStyle::normal, 16, 20});
    return r;
}

// The size is kept twice: in the uniform buffer for drawing and in the members for prepare_text.
// After a resize, call this before prepare_text, or text is prepared for the old size.
void UiRenderer::set_viewport(std::uint32_t width, std::uint32_t height, float scale) {
    width_ = width;
    height_ = height;
    const ScreenValues values{{static_cast<float>(width), static_cast<float>(height), scale, 0.0f}};
    viewport_.write(0, {reinterpret_cast<const std::uint8_t*>(&values), sizeof(values)});
}

void UiRenderer::set_rectangles(std::span<const UiRectInstance> rectangles) {
    if (rectangles.size() > capacity_) {
        while (capacity_ < rectangles.size()) capacity_ *= 2;
        instances_ =
            gpu::Buffer("UI rectangle instances", gpu::BufferUsage::vertex, capacity_ * sizeof(UiRectInstance));
        // The vertex array was built over the old buffer, so it is rebuilt whenever that buffer is
        // replaced.
        vertex_array_ =
            gpu::VertexArray("UI rectangle instances", gpu::VertexLayout::ui_rect_instances, instances_, nullptr);
    }
    instances_.write(0, {reinterpret_cast<const std::uint8_t*>(rectangles.data()), rectangles.size_bytes()});
    count_ = rectangles.size();
}

std::expected<void, Error> UiRenderer::prepare_text(std::span<const TextArea> areas,
                                                    std::span<const CustomGlyph> icons) {
    return text_->prepare(*fonts_, areas, icons, width_, height_);
}

void UiRenderer::draw() const {
    if (count_ > 0) {
        pipeline_.bind();
        glBindVertexArray(vertex_array_.id());
        gpu::set_bind_group(0, viewport_group_);
        // Six vertices make the two triangles of one rectangle, repeated for each of the count_
        // instances.
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(count_));
        glBindVertexArray(0);
    }
    // Text comes last so that it lies over the rectangles, and it is rendered even when there are
    // none.
    text_->render(viewport_group_);
}

}  // namespace zelvo::launcher::renderer
