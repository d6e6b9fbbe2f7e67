// Decoding through libpng and libjpeg-turbo, the conversion tables, the alpha-weighted box filter
// of the mip pyramid, the border colour and the accent colour.
//
// Both decoders report errors by longjmp; the functions that call setjmp hold no object with a
// destructor between the jump and its target, and write into buffers their callers own.

#include "artwork_cache/decode.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cmath>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>

#include <fmt/format.h>

namespace zelvo::artwork_cache {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool over_limits(std::uint64_t width, std::uint64_t height) noexcept {
    return width > max_decoded_edge || height > max_decoded_edge || width * height > max_decoded_pixels;
}

// ---- PNG -------------------------------------------------------------------------------------

struct PngJob {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::jmp_buf jump;
    char error[200] = {};
};

void png_fail(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->error, sizeof job->error, "%s", message);
    std::longjmp(job->jump, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job->size - job->offset) png_error(png, "PNG data is truncated");
    std::memcpy(out, job->data + job->offset, count);
    job->offset += count;
}

// Reads the header (and, with `pixels`, the image) into `header`; false with job.error set on a
// failure. Locals stay trivially destructible because of the longjmp.
bool run_png(PngJob& job, ImageHeader& header, std::vector<std::uint8_t>* pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, &png_fail, &png_ignore_warning);
    if (png == nullptr) {
        std::snprintf(job.error, sizeof job.error, "cannot create a PNG decoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job.error, sizeof job.error, "cannot create a PNG decoder");
        return false;
    }
    if (setjmp(job.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &job, &png_read_memory);
    png_set_user_limits(png, max_decoded_edge, max_decoded_edge);
    png_set_chunk_malloc_max(png, decoder_allowance);
    png_read_info(png, info);
    header.format = ImageFormat::Png;
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    if (pixels == nullptr || over_limits(header.width, header.height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }

    // Every colour type to 8-bit RGBA: palettes and low bit depths expanded, 16 bits cut to 8,
    // grey spread to three channels, an opaque alpha added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t stride = std::size_t{header.width} * 4;
    if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected PNG row layout");
    pixels->resize(stride * header.height);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < header.height; ++y) png_read_row(png, pixels->data() + y * stride, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char error[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->error);
    std::longjmp(err->jump, 1);
}

// A body that ends early is a warning to libjpeg, which pads the picture with grey; artwork with
// a missing part is refused instead.
void jpeg_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(info);
}

bool run_jpeg(std::span<const std::uint8_t> bytes, JpegError& err, ImageHeader& header,
              std::vector<std::uint8_t>* pixels) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = &jpeg_fail;
    err.manager.emit_message = &jpeg_message;
    jpeg_create_decompress(&info);
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.mem->max_memory_to_use = static_cast<long>(decoder_allowance);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    header.format = ImageFormat::Jpeg;
    header.width = info.image_width;
    header.height = info.image_height;
    if (pixels == nullptr || over_limits(header.width, header.height)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{info.output_width} * 4;
    pixels->resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels->data() + std::size_t{info.output_scanline} * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<ImageFormat> sniff(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() >= png_signature.size() && std::equal(png_signature.begin(), png_signature.end(), bytes.begin())) {
        return ImageFormat::Png;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::Jpeg;
    return std::nullopt;
}

std::uint32_t big_endian32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::expected<ImageHeader, std::string> read_image(std::span<const std::uint8_t> bytes,
                                                   std::vector<std::uint8_t>* pixels) {
    const std::optional<ImageFormat> format = sniff(bytes);
    if (!format) return std::unexpected(std::string("The image format could not be determined"));
    ImageHeader header;
    if (*format == ImageFormat::Png) {
        // The size comes from the first chunk, which must be the 13-byte IHDR, before libpng,
        // whose own limits would refuse an oversized image with a text of its own.
        static constexpr std::array<std::uint8_t, 8> ihdr = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        if (bytes.size() < 8 + 8 + 13 || !std::equal(ihdr.begin(), ihdr.end(), bytes.begin() + 8)) {
            return std::unexpected(std::string("PNG header is missing or damaged"));
        }
        if (over_limits(big_endian32(bytes.data() + 16), big_endian32(bytes.data() + 20))) {
            return std::unexpected(std::string(over_limit_text));
        }
        PngJob job;
        job.data = bytes.data();
        job.size = bytes.size();
        if (!run_png(job, header, pixels)) return std::unexpected(std::string(job.error));
    } else {
        JpegError err;
        if (!run_jpeg(bytes, err, header, pixels)) return std::unexpected(std::string(err.error));
    }
    if (over_limits(header.width, header.height)) return std::unexpected(std::string(over_limit_text));
    return header;
}

float srgb_encode(float x) noexcept {
    return x <= 0.0031308F ? 12.92F * x : 1.055F * std::pow(x, 0.41666666F) - 0.055F;
}

// Rounds half away from zero and clamps to 0..high.
template <typename T>
T round_clamped(float value, T high) noexcept {
    const float r = std::round(value);
    if (!(r > 0.0F)) return 0;
    return r >= static_cast<float>(high) ? high : static_cast<T>(r);
}

}  // namespace

const std::array<float, 256>& srgb_to_linear_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const float c = static_cast<float>(i) / 255.0F;
            t[i] = c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
        }
        return t;
    }();
    return table;
}

const std::array<std::uint8_t, 4097>& linear_to_srgb_table() {
    static const std::array<std::uint8_t, 4097> table = [] {
        std::array<std::uint8_t, 4097> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const float x = static_cast<float>(i) / 4096.0F;
            t[i] = round_clamped<std::uint8_t>(srgb_encode(x) * 255.0F, 255);
        }
        return t;
    }();
    return table;
}

std::expected<ImageHeader, std::string> probe_image(std::span<const std::uint8_t> bytes) {
    return read_image(bytes, nullptr);
}

std::expected<ArtworkImage, std::string> decode_rgba(std::span<const std::uint8_t> bytes) {
    ArtworkImage image;
    auto header = read_image(bytes, &image.pixels);
    if (!header) return std::unexpected(std::move(header.error()));
    image.width = header->width;
    image.height = header->height;
    return image;
}

void build_mips(ArtworkImage& image) {
    const auto& to_linear = srgb_to_linear_table();
    const auto& to_srgb = linear_to_srgb_table();
    const std::vector<std::uint8_t>* source = &image.pixels;
    std::uint32_t w = image.width;
    std::uint32_t h = image.height;
    while (w > 1 || h > 1) {
        const std::uint32_t nw = std::max<std::uint32_t>(w / 2, 1);
        const std::uint32_t nh = std::max<std::uint32_t>(h / 2, 1);
        MipLevel level{std::vector<std::uint8_t>(std::size_t{nw} * nh * 4, 0), nw, nh};
        for (std::uint32_t m = 0; m < nh; ++m) {
            const std::uint32_t y0 = m * h / nh;
            const std::uint32_t y1 = (m + 1) * h / nh;
            for (std::uint32_t u = 0; u < nw; ++u) {
                const std::uint32_t x0 = u * w / nw;
                const std::uint32_t x1 = (u + 1) * w / nw;
                float sum = 0.0F;
                float acc[3] = {0.0F, 0.0F, 0.0F};
                for (std::uint32_t y = y0; y < y1; ++y) {
                    const std::uint8_t* row = source->data() + (std::size_t{y} * w + x0) * 4;
                    for (std::uint32_t x = x0; x < x1; ++x, row += 4) {
                        const float a = static_cast<float>(row[3]) / 255.0F;
                        sum += a;
                        acc[0] += to_linear[row[0]] * a;
                        acc[1] += to_linear[row[1]] * a;
                        acc[2] += to_linear[row[2]] * a;
                    }
                }
                std::uint8_t* out = level.pixels.data() + (std::size_t{m} * nw + u) * 4;
                if (sum > 0.0F) {
                    for (int c = 0; c < 3; ++c)
                        out[c] = to_srgb[round_clamped<std::size_t>(acc[c] / sum * 4096.0F, 4096)];
                }
                const auto area = static_cast<float>((x1 - x0) * (y1 - y0));
                out[3] = round_clamped<std::uint8_t>(sum * 255.0F / area, 255);
            }
        }
        image.mips.push_back(std::move(level));
        source = &image.mips.back().pixels;
        w = nw;
        h = nh;
    }
}

Colour3 edge_color(const ArtworkImage& image) {
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    if (width == 0 || height == 0 || image.pixels.size() != width * height * 4) return {1.0F, 1.0F, 1.0F};
    const std::uint64_t r = std::clamp<std::uint64_t>((height + 49) / 50, 1, 16);
    const std::uint64_t c = std::clamp<std::uint64_t>((width + 49) / 50, 1, 16);
    const auto& to_linear = srgb_to_linear_table();
    double total = 0.0;
    double sums[3] = {0.0, 0.0, 0.0};
    const auto visit = [&](std::uint64_t x, std::uint64_t y) {
        const std::uint8_t* p = image.pixels.data() + (y * width + x) * 4;
        const double a = p[3] / 255.0;
        total += a;
        for (int i = 0; i < 3; ++i) sums[i] += static_cast<double>(to_linear[p[i]]) * a;
    };
    for (std::uint64_t y = 0; y < height; ++y) {
        if (y < r || y + r >= height) {
            for (std::uint64_t x = 0; x < width; ++x) visit(x, y);
            continue;
        }
        for (std::uint64_t x = 0; x < std::min(c, width); ++x) visit(x, y);
        // From max(width - c, c), so a narrow image's columns are not counted twice.
        for (std::uint64_t x = width > c ? std::max(width - c, c) : width; x < width; ++x) visit(x, y);
    }
    if (!(total > 0.0)) return {1.0F, 1.0F, 1.0F};
    return {static_cast<float>(sums[0] / total), static_cast<float>(sums[1] / total),
            static_cast<float>(sums[2] / total)};
}

Accent default_accent() {
    const auto& to_linear = srgb_to_linear_table();
    return {{118.0F / 255.0F, 118.0F / 255.0F, 128.0F / 255.0F}, {to_linear[118], to_linear[118], to_linear[128]}};
}

Accent accent_color(const std::optional<ArtworkImage>& front) {
    if (!front) return default_accent();
    const std::uint64_t width = front->width;
    const std::uint64_t height = front->height;
    if (width == 0 || height == 0 || front->pixels.size() != width * height * 4) return default_accent();

    constexpr int bins = 36;
    constexpr float two_pi = 6.2831855F;
    struct Bin {
        float weight = 0.0F;
        float rgb[3] = {0.0F, 0.0F, 0.0F};
    };
    std::array<Bin, bins> histogram{};
    const auto& to_linear = srgb_to_linear_table();
    const std::uint64_t cols = std::min<std::uint64_t>(width, 128);
    const std::uint64_t rows = std::min<std::uint64_t>(height, 128);
    for (std::uint64_t j = 0; j < rows; ++j) {
        const std::uint64_t y = (2 * j + 1) * height / (2 * rows);
        for (std::uint64_t i = 0; i < cols; ++i) {
            const std::uint64_t x = (2 * i + 1) * width / (2 * cols);
            const std::uint8_t* p = front->pixels.data() + (y * width + x) * 4;
            if (p[3] == 0) continue;
            const float r = to_linear[p[0]];
            const float g = to_linear[p[1]];
            const float b = to_linear[p[2]];
            // Linear sRGB to OKLab.
            const float l = std::cbrt(0.4122214708F * r + 0.5363325363F * g + 0.0514459929F * b);
            const float m = std::cbrt(0.2119034982F * r + 0.6806995451F * g + 0.1073969566F * b);
            const float s = std::cbrt(0.0883024619F * r + 0.2817188376F * g + 0.6299787005F * b);
            const float lightness = 0.2104542553F * l + 0.7936177850F * m - 0.0040720468F * s;
            const float ca = 1.9779984951F * l - 2.4285922050F * m + 0.4505937099F * s;
            const float cb = 0.0259040371F * l + 0.7827717662F * m - 0.8086757660F * s;
            const float chroma = std::hypot(ca, cb);
            // Dark samples, near-greys and washed-out highlights say nothing about the hue.
            if (lightness < 0.22F) continue;
            if (chroma < (lightness > 0.94F ? 0.08F : 0.045F)) continue;
            float hue = std::fmod(std::atan2(cb, ca), two_pi);
            if (hue < 0.0F) hue += two_pi;
            const float position = hue / two_pi * static_cast<float>(bins);
            const int bin = position > 0.0F ? std::min(static_cast<int>(position), bins - 1) : 0;
            const float w = (std::min(chroma / 0.15F, 1.0F) * 0.5F + 0.5F) * static_cast<float>(p[3]) / 255.0F;
            Bin& target = histogram[static_cast<std::size_t>(bin)];
            target.weight += w;
            target.rgb[0] += w * r;
            target.rgb[1] += w * g;
            target.rgb[2] += w * b;
        }
    }

    const auto at = [&](int k) -> const Bin& { return histogram[static_cast<std::size_t>((k + bins) % bins)]; };
    float best = 0.0F;
    int centre = -1;
    for (int k = 0; k < bins; ++k) {
        const float window = at(k - 1).weight + at(k).weight + at(k + 1).weight;
        if (window > best) {
            best = window;
            centre = k;
        }
    }
    if (centre < 0) return default_accent();
    Accent accent;
    for (int c = 0; c < 3; ++c) {
        const float sum = at(centre - 1).rgb[c] + at(centre).rgb[c] + at(centre + 1).rgb[c];
        accent.linear[static_cast<std::size_t>(c)] = std::clamp(sum / best, 0.0F, 1.0F);
        accent.srgb[static_cast<std::size_t>(c)] = srgb_encode(accent.linear[static_cast<std::size_t>(c)]);
    }
    return accent;
}

std::optional<ArtworkImage> decode_artwork(DecodeContext& context, std::string_view surface,
                                           const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (context.cancelled && context.cancelled()) return std::nullopt;
    if (!bytes) return std::nullopt;
    auto decoded = decode_rgba(*bytes);
    if (!decoded) {
        context.messages.push_back(fmt::format("{}: {}", surface, decoded.error()));
        return std::nullopt;
    }
    ArtworkImage image = std::move(*decoded);
    build_mips(image);

    const std::uint32_t limit = std::clamp(context.key.max_edge, min_base_edge, max_base_edge);
    if (image.width > limit || image.height > limit) {
        const auto fits = std::find_if(image.mips.begin(), image.mips.end(),
                                       [&](const MipLevel& l) { return l.width <= limit && l.height <= limit; });
        if (fits == image.mips.end()) throw JobFault("mip chain always reaches one pixel");
        image.pixels = std::move(fits->pixels);
        image.width = fits->width;
        image.height = fits->height;
        image.mips.erase(image.mips.begin(), fits + 1);
    }
    image.edge_color = edge_color(image);
    return image;
}

std::uint64_t ArtworkBundle::byte_size() const noexcept {
    std::uint64_t total = title.size();
    for (const std::string& message : messages) total += message.size();
    for (const std::optional<ArtworkImage>* surface : {&front, &back, &spine, &label, &label_top}) {
        if (!*surface) continue;
        total += (*surface)->pixels.size();
        for (const MipLevel& level : (*surface)->mips) total += level.pixels.size();
    }
    return total;
}

}  // namespace zelvo::artwork_cache
