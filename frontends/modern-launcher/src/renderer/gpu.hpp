#pragma once
// The thin GPU layer of the launcher over OpenGL 3.3 core: exactly the resources the renderer uses.
// Buffers, 2D textures with mips (single or multisampled), samplers, framebuffers, programs and
// pipeline state, with the bind-group model of the renderer mapped onto GL binding points: group i
// of a pipeline is uniform block binding i, or texture unit i with sampler unit i.
//
// Offscreen targets are drawn upside down (clip y negated, clockwise front faces), so their row 0
// is the top of the picture like an uploaded image's row 0, window coordinates grow downwards like
// pixel positions, and scissors need no conversion. Only the present pass into the window's own
// framebuffer is drawn upright.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace zelvo::launcher::renderer::gpu {

// Limits and features of the current context, read once.
struct Capabilities {
    std::uint32_t max_texture_dimension_2d = 0;
    bool anisotropic_filtering = false;
    std::uint32_t uniform_offset_alignment = 256;
    std::uint32_t max_color_samples = 1;
    std::uint32_t max_depth_samples = 1;
    std::uint32_t srgb_rgba8_samples = 1;  // largest sample count sRGB RGBA8 renders with
    std::uint32_t depth24_samples = 1;
    bool debug_labels = false;
};
const Capabilities& capabilities();

// Names a GL object for debuggers, when the context can.
void label_object(GLenum identifier, GLuint name, std::string_view label);

// One GL object name, released with the wrapper.
template <void (*Release)(GLuint)>
class Handle {
public:
    Handle() = default;
    explicit Handle(GLuint id) : id_(id) {}
    Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (id_) Release(id_);
        id_ = 0;
    }
    GLuint get() const noexcept { return id_; }
    explicit operator bool() const noexcept { return id_ != 0; }

private:
    GLuint id_ = 0;
};

void release_buffer(GLuint id);
void release_texture(GLuint id);
void release_sampler(GLuint id);
void release_framebuffer(GLuint id);
void release_vertex_array(GLuint id);
void release_program(GLuint id);

enum class BufferUsage : std::uint8_t { uniform, vertex, index };

class Buffer {
public:
    Buffer() = default;
    // A buffer of `size` bytes; `data`, when given, holds its initial contents.
    Buffer(std::string_view label, BufferUsage usage, std::size_t size, const void* data = nullptr);
    void write(std::size_t offset, std::span<const std::uint8_t> bytes) const;
    GLuint id() const noexcept { return handle_.get(); }
    std::size_t size() const noexcept { return size_; }
    BufferUsage usage() const noexcept { return usage_; }

private:
    Handle<release_buffer> handle_;
    std::size_t size_ = 0;
    BufferUsage usage_ = BufferUsage::uniform;
};

enum class TextureFormat : std::uint8_t { rgba8_srgb, rgba8_unorm, r8_unorm, depth24 };

class Texture {
public:
    Texture() = default;
    Texture(std::string_view label, TextureFormat format, std::uint32_t width, std::uint32_t height,
            std::uint32_t mip_levels = 1, std::uint32_t samples = 1);
    // Writes one mip level; `bytes` holds rows of width × bytes-per-pixel, top row first.
    void write_level(std::uint32_t level, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> bytes) const;
    // Writes a rectangle of level 0.
    void write_region(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> bytes) const;

    GLuint id() const noexcept { return handle_.get(); }
    GLenum target() const noexcept { return samples_ > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D; }
    TextureFormat format() const noexcept { return format_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint32_t mip_levels() const noexcept { return levels_; }
    std::uint32_t samples() const noexcept { return samples_; }

private:
    Handle<release_texture> handle_;
    TextureFormat format_ = TextureFormat::rgba8_srgb;
    std::uint32_t width_ = 0, height_ = 0, levels_ = 0, samples_ = 1;
};

enum class AddressMode : std::uint8_t { repeat, clamp_to_edge };
enum class Filter : std::uint8_t { nearest, linear };

struct SamplerDescription {
    std::array<AddressMode, 3> address{AddressMode::clamp_to_edge, AddressMode::clamp_to_edge,
                                       AddressMode::clamp_to_edge};
    Filter mag = Filter::linear, min = Filter::linear, mip = Filter::linear;
    float lod_min = 0, lod_max = 32;
    std::uint16_t anisotropy_clamp = 1;
};

class Sampler {
public:
    Sampler() = default;
    Sampler(std::string_view label, const SamplerDescription& description);
    GLuint id() const noexcept { return handle_.get(); }
    const SamplerDescription& description() const noexcept { return description_; }

private:
    Handle<release_sampler> handle_;
    SamplerDescription description_;
};

// A bind group: a uniform buffer range, or a texture with its sampler.
struct UniformBinding {
    GLuint buffer = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
    bool dynamic_offset = false;  // the offset is given per draw
};
struct TextureBinding {
    GLuint texture = 0;
    GLuint sampler = 0;
};
using BindGroup = std::variant<UniformBinding, TextureBinding>;

// Kinds of bind group layout the pipelines are built from.
enum class BindGroupLayout : std::uint8_t { uniform_buffer, dynamic_uniform_buffer, texture_and_sampler };

class Framebuffer {
public:
    Framebuffer() = default;
    // Colour and optional depth attachment; all of the same size and sample count.
    Framebuffer(std::string_view label, const Texture* colour, const Texture* depth);
    GLuint id() const noexcept { return handle_.get(); }

private:
    Handle<release_framebuffer> handle_;
};

// A compiled GLSL program with the names of its groups bound to the group numbers.
class Program {
public:
    static std::expected<Program, Error> compile(std::string_view label, std::string_view vertex_source,
                                                 std::string_view fragment_source, bool upside_down);
    GLuint id() const noexcept { return handle_.get(); }
    // Binds uniform block `name` to binding point `group` (a no-op for names the program lacks).
    void bind_uniform_block(const char* name, GLuint group) const;
    // Points sampler uniform `name` at texture unit `group`.
    void bind_texture_unit(const char* name, GLuint group) const;

private:
    Handle<release_program> handle_;
};

enum class VertexLayout : std::uint8_t { none, model, ui_rect_instances, text_instances };

struct PipelineDescription {
    std::string label;
    std::span<const BindGroupLayout> layouts;
    VertexLayout vertex_layout = VertexLayout::none;
    bool depth = false;  // 24-bit depth, writes on, less-or-equal
    bool blend = false;  // alpha blending
    std::uint32_t samples = 1;
    bool upside_down = true;  // drawn into an offscreen target
    bool cull_back_faces = false;
};

class Pipeline {
public:
    Pipeline() = default;
    Pipeline(Program program, const PipelineDescription& description);

    // Makes the pipeline's program and fixed state current.
    void bind() const;
    const Program& program() const noexcept { return program_; }
    std::span<const BindGroupLayout> layouts() const noexcept { return {layouts_.data(), layout_count_}; }
    VertexLayout vertex_layout() const noexcept { return vertex_layout_; }
    std::uint32_t samples() const noexcept { return samples_; }
    bool blends() const noexcept { return blend_; }
    bool has_depth() const noexcept { return depth_; }
    const std::string& label() const noexcept { return label_; }
    GLuint vertex_array() const noexcept { return empty_vao_.get(); }

private:
    Program program_;
    Handle<release_vertex_array> empty_vao_;
    std::array<BindGroupLayout, 4> layouts_{};
    std::size_t layout_count_ = 0;
    VertexLayout vertex_layout_ = VertexLayout::none;
    bool depth_ = false, blend_ = false, upside_down_ = true, cull_back_faces_ = false;
    std::uint32_t samples_ = 1;
    std::string label_;
};

// Binds group `group` of the current pipeline; `dynamic_offset` adds to a dynamic uniform range.
void set_bind_group(std::uint32_t group, const BindGroup& bind_group, std::size_t dynamic_offset = 0);

// A vertex array for one vertex buffer (and index buffer) in the given layout.
class VertexArray {
public:
    VertexArray() = default;
    VertexArray(std::string_view label, VertexLayout layout, const Buffer& vertices, const Buffer* indices);
    GLuint id() const noexcept { return handle_.get(); }

private:
    Handle<release_vertex_array> handle_;
};

// Starts drawing into a framebuffer (0: the window's) of the given size, clearing what is asked.
void begin_pass(GLuint framebuffer, std::uint32_t width, std::uint32_t height, bool srgb_target,
                std::optional<std::array<float, 4>> clear_colour = std::nullopt,
                std::optional<float> clear_depth = std::nullopt);
// Copies the colour of one framebuffer into another of the same size: resolving a multisampled
// source, or filling every sample of a multisampled target from a single-sampled source.
void copy_colour(GLuint from, GLuint to, std::uint32_t width, std::uint32_t height);
// The same for one area (x, y, width, height), into the same place of the target.
void copy_colour(GLuint from, GLuint to, const std::array<std::uint32_t, 4>& area);
// Resolves a multisampled colour framebuffer into a single-sampled one of the same size.
inline void resolve(GLuint from, GLuint to, std::uint32_t width, std::uint32_t height) {
    copy_colour(from, to, width, height);
}
// Turns the bound pipeline's source-over blending on or off for the draws that follow.
void set_blending(bool on);
void set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
void set_viewport(float x, float y, float width, float height);

// Reads back an RGBA8 framebuffer, rows in the framebuffer's order.
std::vector<std::uint8_t> read_pixels(GLuint framebuffer, std::uint32_t width, std::uint32_t height);

}  // namespace zelvo::launcher::renderer::gpu
