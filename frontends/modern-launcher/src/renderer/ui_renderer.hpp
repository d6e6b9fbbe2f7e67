#pragma once
// The interface layer drawn over the scene: rounded rectangles from one instanced draw, then text
// and icons from the glyph atlas.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "renderer/gpu.hpp"
#include "renderer/text.hpp"

namespace zelvo::launcher::renderer {

// One rectangle, 48 bytes, read per instance by the UI rectangles program.
struct UiRectInstance {
    std::array<float, 4> rect{};        // x, y, width, height in logical pixels
    std::array<float, 4> color{};       // linear RGB, alpha
    std::array<float, 4> parameters{};  // corner radius in logical pixels, then zeros
};
static_assert(sizeof(UiRectInstance) == 48);

class UiRenderer {
public:
    // Builds the font database (system fonts, the embedded faces, the generic families), checks for
    // a Japanese face, and creates the rectangle pipeline and buffers for the target format.
    static std::expected<std::unique_ptr<UiRenderer>, Error> create(gpu::TextureFormat format);

    FontSystem& fonts() noexcept { return *fonts_; }
    TextRenderer& text() noexcept { return *text_; }
    // An empty shaped buffer (size 16, line height 20) that carries the icons.
    TextBuffer& icon_carrier() noexcept { return icon_carrier_; }
    // The notice produced when none of the preferred Japanese families is installed.
    const std::optional<std::string>& japanese_notice() const noexcept { return japanese_notice_; }

    // Writes the viewport record: surface size in physical pixels and the display scale.
    void set_viewport(std::uint32_t width, std::uint32_t height, float scale);
    // Writes the frame's rectangles, replacing the instance buffer with a larger one when needed.
    void set_rectangles(std::span<const UiRectInstance> rectangles);
    std::expected<void, Error> prepare_text(std::span<const TextArea> areas, std::span<const CustomGlyph> icons);
    // Draws into the current pass: the rectangles (when there are any), then the text.
    void draw() const;

    std::size_t instance_capacity() const noexcept { return capacity_; }
    std::size_t instance_count() const noexcept { return count_; }
    const gpu::UniformBinding& viewport_group() const noexcept { return viewport_group_; }

private:
    UiRenderer() = default;
    std::unique_ptr<FontSystem> fonts_;
    std::unique_ptr<TextRenderer> text_;
    TextBuffer icon_carrier_;
    std::optional<std::string> japanese_notice_;
    gpu::Buffer viewport_;                // "UI viewport"
    gpu::UniformBinding viewport_group_;  // "UI viewport group"
    gpu::Pipeline pipeline_;              // "UI rectangles"
    gpu::Buffer instances_;               // "UI rectangle instances"
    gpu::VertexArray vertex_array_;
    std::size_t capacity_ = 0, count_ = 0;
    std::uint32_t width_ = 1, height_ = 1;
};

}  // namespace zelvo::launcher::renderer
