// OpenGL calls behind the GPU layer. Everything runs on the window thread with the launcher's
// context current.

#include "renderer/gpu.hpp"

#include <algorithm>
#include <vector>

namespace zelvo::launcher::renderer::gpu {

namespace {

// The internal format is how the driver stores the texture; format and type describe the bytes
// handed over on upload.
struct FormatInfo {
    GLenum internal, format, type;
    std::uint32_t bytes_per_pixel;
};

// Only rgba8_srgb is decoded to linear when sampled; both RGBA formats take the same bytes on
// upload. Depth is stored in 24 bits but transferred as 32-bit integers, hence 4 bytes.
FormatInfo info(TextureFormat format) {
    switch (format) {
        case TextureFormat::rgba8_srgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
        case TextureFormat::rgba8_unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
        case TextureFormat::r8_unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
        case TextureFormat::depth24: return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4};
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new format is not handled.
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

GLenum address(AddressMode mode) { return mode == AddressMode::repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE; }

// Asks the driver for the sample counts of this exact format where the query exists (GL 4.2 or the
// extension), and otherwise uses the general limit, which is not specific to the format.
std::uint32_t max_samples_of(GLenum internal, GLenum fallback_limit) {
    GLint limit = 1;
    glGetIntegerv(fallback_limit, &limit);
    if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
        GLint count = 0;
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
        // A count of zero means the format cannot be multisampled, so the answer is 1 and not the
        // general limit.
        if (count > 0) {
            std::vector<GLint> counts(static_cast<std::size_t>(count));
            glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_SAMPLES, count, counts.data());
            // Taking the maximum makes the result independent of the order in which the driver
            // lists the counts.
            return static_cast<std::uint32_t>(*std::max_element(counts.begin(), counts.end()));
        }
        return 1;
    }
    return static_cast<std::uint32_t>(std::max(limit, 1));
}

}  // namespace

// The lambda runs once, on the first call, which must therefore happen with the context current.
// The values are then kept for the rest of the process.
const Capabilities& capabilities() {
    static const Capabilities caps = [] {
        Capabilities c;
        GLint value = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
        c.max_texture_dimension_2d = static_cast<std::uint32_t>(value);
        // Anisotropic filtering became core in 4.6; before that either extension provides the same
        // sampler parameter.
        c.anisotropic_filtering = epoxy_gl_version() >= 46 ||
                                  epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                                  epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &value);
        c.uniform_offset_alignment = static_cast<std::uint32_t>(value);
        glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &value);
        c.max_color_samples = static_cast<std::uint32_t>(value);
        glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &value);
        c.max_depth_samples = static_cast<std::uint32_t>(value);
        c.srgb_rgba8_samples = max_samples_of(GL_SRGB8_ALPHA8, GL_MAX_COLOR_TEXTURE_SAMPLES);
        c.depth24_samples = max_samples_of(GL_DEPTH_COMPONENT24, GL_MAX_DEPTH_TEXTURE_SAMPLES);
        c.debug_labels = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
        return c;
    }();
    return caps;
}

// Does nothing without debug label support. A generated name becomes an object only when first
// bound, which is why the constructors label last. The length is passed because a string_view need
// not end in a zero.
void label_object(GLenum identifier, GLuint name, std::string_view label) {
    if (!capabilities().debug_labels || name == 0) return;
    glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
}

// These take the id by value so that each can serve as the template argument of Handle.
void release_buffer(GLuint id) { glDeleteBuffers(1, &id); }
void release_texture(GLuint id) { glDeleteTextures(1, &id); }
void release_sampler(GLuint id) { glDeleteSamplers(1, &id); }
void release_framebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
void release_vertex_array(GLuint id) { glDeleteVertexArrays(1, &id); }
void release_program(GLuint id) { glDeleteProgram(id); }

// The size is fixed here. Without data the storage starts undefined and must be filled through
// write before it is read.
Buffer::Buffer(std::string_view label, BufferUsage usage, std::size_t size, const void* data)
    : size_(size), usage_(usage) {
    GLuint id = 0;
    glGenBuffers(1, &id);
    handle_ = Handle<release_buffer>(id);
    // Index buffers are filled through the array target so no vertex array's state changes.
    const GLenum target = usage == BufferUsage::uniform ? GL_UNIFORM_BUFFER : GL_ARRAY_BUFFER;
    glBindBuffer(target, id);
    // Initial data marks the buffer as static; none marks it as one that will be rewritten.
    glBufferData(target, static_cast<GLsizeiptr>(size), data, data ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    glBindBuffer(target, 0);
    label_object(GL_BUFFER, id, label);
}

// The range must lie within the size given at construction: glBufferSubData reports an error and
// writes nothing when it runs past the end.
void Buffer::write(std::size_t offset, std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return;
    const GLenum target = usage_ == BufferUsage::uniform ? GL_UNIFORM_BUFFER : GL_ARRAY_BUFFER;
    glBindBuffer(target, id());
    glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    glBindBuffer(target, 0);
}

// Allocates storage without contents. A single-sampled texture needs at least one mip level, since
// the last level is set to mip_levels - 1.
Texture::Texture(std::string_view label, TextureFormat format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t mip_levels, std::uint32_t samples)
    : format_(format), width_(width), height_(height), levels_(mip_levels), samples_(samples) {
    GLuint id = 0;
    glGenTextures(1, &id);
    handle_ = Handle<release_texture>(id);
    const auto f = info(format);
    // Multisampled textures have a single level, so mip_levels is not used for allocation in this
    // branch.
    if (samples > 1) {
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, id);
        // GL_TRUE asks for fixed sample locations, which a framebuffer needs when it mixes
        // multisampled textures with renderbuffers, and which must agree across its attachments.
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLsizei>(samples), f.internal,
                                static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_TRUE);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, id);
        std::uint32_t w = width, h = height;
        // Each level halves the one before, rounding down but not below 1: 300 × 200 is followed
        // by 150 × 100 and 75 × 50, and 4 × 1 by 2 × 1 and 1 × 1.
        for (std::uint32_t level = 0; level < mip_levels; ++level) {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(f.internal),
                         static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, f.format, f.type, nullptr);
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // The default last level is 1000. Without this limit a chain that stops early counts as
        // incomplete under a mipmapping filter and does not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(mip_levels - 1));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    label_object(GL_TEXTURE, id, label);
}

// Replaces a whole level, so width and height are those of that level, not of the texture. The
// bytes must hold width × height pixels in the texture's format, because GL reads that many
// without knowing the span's length.
void Texture::write_level(std::uint32_t level, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> bytes) const {
    const auto f = info(format_);
    glBindTexture(GL_TEXTURE_2D, id());
    // Rows are tightly packed. With the default alignment of 4, a one-byte-per-pixel row 5 wide
    // would be read as 8 bytes and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), f.format, f.type, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Updates a rectangle of level 0 only; smaller levels keep their old contents. The rectangle must
// lie within the texture.
void Texture::write_region(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                           std::span<const std::uint8_t> bytes) const {
    const auto f = info(format_);
    glBindTexture(GL_TEXTURE_2D, id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), f.format, f.type, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A sampler bound to a unit overrides the filtering and wrapping stored in the texture, so one
// texture can be read in different ways.
Sampler::Sampler(std::string_view label, const SamplerDescription& d) : description_(d) {
    GLuint id = 0;
    glGenSamplers(1, &id);
    handle_ = Handle<release_sampler>(id);
    glSamplerParameteri(id, GL_TEXTURE_WRAP_S, static_cast<GLint>(address(d.address[0])));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_T, static_cast<GLint>(address(d.address[1])));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_R, static_cast<GLint>(address(d.address[2])));
    glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, d.mag == Filter::linear ? GL_LINEAR : GL_NEAREST);
    // GL joins the filter within a level and the one between levels in a single value: linear with
    // a nearest mip filter becomes GL_LINEAR_MIPMAP_NEAREST.
    GLenum min = GL_NEAREST_MIPMAP_NEAREST;
    if (d.min == Filter::linear)
        min = d.mip == Filter::linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
        min = d.mip == Filter::linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, d.lod_min);
    glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, d.lod_max);
    // Setting the parameter where it is unsupported would raise a GL error; a clamp of 1 is
    // already the default.
    if (d.anisotropy_clamp > 1 && capabilities().anisotropic_filtering)
        glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(d.anisotropy_clamp));
    label_object(GL_SAMPLER, id, label);
}

// Attaches level 0 of whichever textures are given. It keeps no ownership of them, so they must
// outlive its use, and it leaves the default framebuffer bound.
Framebuffer::Framebuffer(std::string_view label, const Texture* colour, const Texture* depth) {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    handle_ = Handle<release_framebuffer>(id);
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    if (colour) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colour->target(), colour->id(), 0);
    if (depth) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth->target(), depth->id(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    label_object(GL_FRAMEBUFFER, id, label);
}

namespace {

// The prelude supplies the version line, which must come first, so the sources must not carry
// their own. Y_FLIP becomes -1.0 or 1.0, and the #line directive makes line numbers in the log
// match the source passed in.
std::expected<GLuint, std::string> compile_stage(GLenum stage, std::string_view source, bool upside_down) {
    const std::string prelude =
        std::string("#version 330 core\n#define Y_FLIP ") + (upside_down ? "-1.0" : "1.0") + "\n#line 1\n";
    const char* parts[2] = {prelude.data(), source.data()};
    // Explicit lengths are needed because the sources are string views and may lack a terminating
    // zero.
    const GLint lengths[2] = {static_cast<GLint>(prelude.size()), static_cast<GLint>(source.size())};
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 2, parts, lengths);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The reported length can be 0, so at least one byte is reserved.
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        return std::unexpected(log);
    }
    return shader;
}

}  // namespace

// Both stages are compiled with the same orientation. On failure the error carries the label and
// the driver's log, and whatever shaders or program were already made are deleted.
std::expected<Program, Error> Program::compile(std::string_view label, std::string_view vertex_source,
                                               std::string_view fragment_source, bool upside_down) {
    const std::string what = "Cannot compile shader module \"" + std::string(label) + "\"";
    auto vs = compile_stage(GL_VERTEX_SHADER, vertex_source, upside_down);
    if (!vs) return std::unexpected(Error(what, vs.error()));
    auto fs = compile_stage(GL_FRAGMENT_SHADER, fragment_source, upside_down);
    if (!fs) {
        // The vertex shader already compiled and has no owner yet, so it is freed by hand.
        glDeleteShader(*vs);
        return std::unexpected(Error(what, fs.error()));
    }
    GLuint id = glCreateProgram();
    glAttachShader(id, *vs);
    glAttachShader(id, *fs);
    glLinkProgram(id);
    // Attached shaders are only marked here; GL frees them together with the program.
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(id, length, nullptr, log.data());
        glDeleteProgram(id);
        return std::unexpected(Error(what, log));
    }
    label_object(GL_PROGRAM, id, label);
    Program program;
    program.handle_ = Handle<release_program>(id);
    return program;
}

// The group number doubles as the uniform binding index that set_bind_group uses. A block the
// shader lacks, or that was dropped as unused, is ignored, so callers can name blocks a variant
// does not have.
void Program::bind_uniform_block(const char* name, GLuint group) const {
    const GLuint index = glGetUniformBlockIndex(id(), name);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(id(), index, group);
}

// The group number is also the texture unit. An absent sampler is ignored.
void Program::bind_texture_unit(const char* name, GLuint group) const {
    const GLint location = glGetUniformLocation(id(), name);
    if (location < 0) return;
    // glUniform1i acts on the current program, so this one is made current and then released; a
    // pipeline must be bound again before drawing.
    glUseProgram(id());
    glUniform1i(location, static_cast<GLint>(group));
    glUseProgram(0);
}

Pipeline::Pipeline(Program program, const PipelineDescription& d)
    : program_(std::move(program)),
      vertex_layout_(d.vertex_layout),
      depth_(d.depth),
      blend_(d.blend),
      upside_down_(d.upside_down),
      cull_back_faces_(d.cull_back_faces),
      samples_(d.samples),
      label_(d.label) {
    // Copies no more layouts than the fixed array can hold.
    layout_count_ = std::min(d.layouts.size(), layouts_.size());
    std::copy_n(d.layouts.begin(), layout_count_, layouts_.begin());
    GLuint vao = 0;
    // The core profile refuses to draw without a vertex array, even when the shader reads no
    // attributes.
    glGenVertexArrays(1, &vao);
    empty_vao_ = Handle<release_vertex_array>(vao);
}

// Sets each piece of state both ways, on or off, so nothing is inherited from the pipeline bound
// before. Viewport, scissor and bind groups are left to the caller.
void Pipeline::bind() const {
    glUseProgram(program_.id());
    // Pipelines with a vertex layout leave the binding alone; the caller binds the mesh's vertex
    // array.
    if (vertex_layout_ == VertexLayout::none) glBindVertexArray(empty_vao_.get());
    set_blending(blend_);
    if (depth_) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
    } else {
        glDisable(GL_DEPTH_TEST);
        // This mask also stops glClear from clearing depth, which is why begin_pass turns it on
        // again.
        glDepthMask(GL_FALSE);
    }
    if (cull_back_faces_) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // Mirroring y reverses the winding of every triangle, so the front face must flip too or
    // culling would remove the wrong side.
    glFrontFace(upside_down_ ? GL_CW : GL_CCW);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (samples_ > 1)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
}

// The dynamic offset moves only uniform bindings and is ignored for textures. It lets one buffer
// hold many records: with 256-byte slots, record 3 is at 768. The total offset must be a multiple
// of the driver's uniform offset alignment.
void set_bind_group(std::uint32_t group, const BindGroup& bind_group, std::size_t dynamic_offset) {
    if (auto u = std::get_if<UniformBinding>(&bind_group)) {
        glBindBufferRange(GL_UNIFORM_BUFFER, group, u->buffer, static_cast<GLintptr>(u->offset + dynamic_offset),
                          static_cast<GLsizeiptr>(u->size));
    } else if (auto t = std::get_if<TextureBinding>(&bind_group)) {
        glActiveTexture(GL_TEXTURE0 + group);
        glBindTexture(GL_TEXTURE_2D, t->texture);
        glBindSampler(group, t->sampler);
    }
}

// Records the attribute layout and index buffer once, so a draw only binds this object. The
// buffers are referenced, not owned.
VertexArray::VertexArray(std::string_view label, VertexLayout layout, const Buffer& vertices, const Buffer* indices) {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    handle_ = Handle<release_vertex_array>(id);
    glBindVertexArray(id);
    glBindBuffer(GL_ARRAY_BUFFER, vertices.id());
    auto attribute = [](GLuint location, GLint size, GLsizei stride, std::size_t offset, GLuint divisor) {
        glEnableVertexAttribArray(location);
        // The pointer captures the array buffer bound at this moment, so the vertices are bound
        // before any attribute is set up.
        glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(location, divisor);
    };
    switch (layout) {
        case VertexLayout::model:
            // One vertex is 3 + 3 + 2 floats, which is 12 + 12 + 8 = 32 bytes.
            attribute(0, 3, 32, 0, 0);
            attribute(1, 3, 32, 12, 0);
            attribute(2, 2, 32, 24, 0);
            break;
        case VertexLayout::ui_rect_instances:
            // A divisor of 1 advances the attributes once per instance, not per vertex. Three
            // vectors of 16 bytes make the 48-byte record.
            attribute(0, 4, 48, 0, 1);
            attribute(1, 4, 48, 16, 1);
            attribute(2, 4, 48, 32, 1);
            break;
        case VertexLayout::text_instances:
            // Four vectors of 16 bytes make the 64-byte record.
            attribute(0, 4, 64, 0, 1);
            attribute(1, 4, 64, 16, 1);
            attribute(2, 4, 64, 32, 1);
            attribute(3, 4, 64, 48, 1);
            break;
        case VertexLayout::none: break;
    }
    // The index binding is stored in the vertex array, so it is made while that is bound. The
    // array buffer binding is not, so it can be reset afterwards.
    if (indices) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->id());
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    label_object(GL_VERTEX_ARRAY, id, label);
}

// Every pass starts with a full viewport and no scissor. Without clear values the previous
// contents stay, which lets several passes build up one picture.
void begin_pass(GLuint framebuffer, std::uint32_t width, std::uint32_t height, bool srgb_target,
                std::optional<std::array<float, 4>> clear_colour, std::optional<float> clear_depth) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    // Clearing obeys the scissor, so one left by an earlier draw would limit the clear to its
    // rectangle.
    glDisable(GL_SCISSOR_TEST);
    if (srgb_target)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    GLbitfield mask = 0;
    if (clear_colour) {
        // Clears obey the write masks as well; a pipeline without depth leaves the depth mask off.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor((*clear_colour)[0], (*clear_colour)[1], (*clear_colour)[2], (*clear_colour)[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clear_depth) {
        glDepthMask(GL_TRUE);
        glClearDepth(*clear_depth);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask) glClear(mask);
}

// Both sides have the same size, so the filter changes nothing and a multisampled source can be
// resolved into a single-sampled target. Afterwards the default framebuffer is bound for reading
// and drawing.
void copy_colour(GLuint from, GLuint to, std::uint32_t width, std::uint32_t height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    // Blits are cut off by the scissor too.
    glDisable(GL_SCISSOR_TEST);
    const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void copy_colour(GLuint from, GLuint to, const std::array<std::uint32_t, 4>& area) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glDisable(GL_SCISSOR_TEST);
    const auto x0 = static_cast<GLint>(area[0]), y0 = static_cast<GLint>(area[1]);
    // GL takes corners, not sizes: the area 10, 20, 30, 40 copies from (10, 20) up to (40, 60),
    // both ends exclusive.
    const auto x1 = static_cast<GLint>(area[0] + area[2]), y1 = static_cast<GLint>(area[1] + area[3]);
    glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void set_blending(bool on) {
    if (on) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // Colour is weighted by source alpha, but alpha itself is added at full weight so that
        // coverage builds up: 0.5 over 0.5 gives 0.5 + 0.5 × 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

// Stays in force for later draws until begin_pass or copy_colour turns it off.
void set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

void set_viewport(float x, float y, float width, float height) {
    // The casts drop fractions, so 99.9 becomes 99; round beforehand where that matters.
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

// Waits for the GPU to finish the drawing it reads. Rows are returned from y 0 upwards in GL's
// order, four bytes per pixel without padding. Only the read binding is reset; the draw binding
// stays.
std::vector<std::uint8_t> read_pixels(GLuint framebuffer, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

}  // namespace zelvo::launcher::renderer::gpu
