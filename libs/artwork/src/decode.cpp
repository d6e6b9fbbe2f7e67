// Decoding through libpng and libjpeg-turbo.
//
// Both decoders report errors by longjmp; the functions that call setjmp hold no object with a
// destructor between the jump and its target, and write into buffers their callers own.

#include "zelvo/artwork/decode.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <array>
#include <optional>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>

namespace zelvo::artwork {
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
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char error[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->error);
    std::longjmp(err->jump, 1);
}

// A body that ends early is a warning to libjpeg, which pads the picture with grey; artwork with
// a missing part is refused instead. So is a progressive file whose scans contradict each other
// (a scan repeated, a refinement without its first pass): libjpeg would decode every one of them
// over the same coefficients.
void jpeg_message(j_common_ptr info, int level) {
    if (level >= 0) return;
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_BOGUS_PROGRESSION) jpeg_fail(info);
}

// Called between the rows and scans of the input. Each scan of a progressive file passes over the
// whole image, so a file of many small scans costs time out of all proportion to its size.
void jpeg_progress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= static_cast<int>(max_jpeg_scans)) return;
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(err->error, sizeof err->error, "JPEG has more than %u scans", max_jpeg_scans);
    std::longjmp(err->jump, 1);
}

bool run_jpeg(std::span<const std::uint8_t> bytes, JpegError& err, ImageHeader& header,
              std::vector<std::uint8_t>* pixels) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = &jpeg_fail;
    err.manager.emit_message = &jpeg_message;
    jpeg_create_decompress(&info);
    err.progress.progress_monitor = &jpeg_progress;
    info.progress = &err.progress;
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

}  // namespace

std::expected<ImageHeader, std::string> probe_image(std::span<const std::uint8_t> bytes) {
    return read_image(bytes, nullptr);
}

std::expected<RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> bytes) {
    RgbaImage image;
    auto header = read_image(bytes, &image.pixels);
    if (!header) return std::unexpected(std::move(header.error()));
    image.width = header->width;
    image.height = header->height;
    return image;
}

}  // namespace zelvo::artwork
