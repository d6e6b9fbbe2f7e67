// Encoders for test fixtures: libpng and libjpeg writing into memory.

#include "support/images.hpp"

#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace zelvo::artwork::test {
namespace {

// Produces PNG and JPEG bytes in memory as input for the decoder tests. Three encoders drive
// libpng or libjpeg from raw pixels or a generated pattern, while png_header_only() assembles its
// bytes by hand and repeat_jpeg_scan() splices extra copies of a scan into a finished file. A
// libpng error becomes an exception, whereas the JPEG encoders keep libjpeg's standard error
// handler, which ends the process. The functions share no state, so they can be called in any
// order.
void png_write_memory(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void png_flush_nothing(png_structp) {}
// libpng requires that its error function does not return, and throwing meets that.
[[noreturn]] void png_throw(png_structp, png_const_charp message) { throw std::runtime_error(message); }

}  // namespace

std::vector<std::uint8_t> encode_png(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba,
                                     PngKind kind, bool interlaced) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &png_throw, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, &png_write_memory, &png_flush_nothing);
    png_set_compression_level(png, 1);
    int colour = PNG_COLOR_TYPE_RGBA;
    int channels = 4;
    int depth = 8;
    switch (kind) {
        case PngKind::ColourAlpha: break;
        case PngKind::Colour:
            colour = PNG_COLOR_TYPE_RGB;
            channels = 3;
            break;
        case PngKind::Grey:
            colour = PNG_COLOR_TYPE_GRAY;
            channels = 1;
            break;
        case PngKind::GreyAlpha16:
            colour = PNG_COLOR_TYPE_GRAY_ALPHA;
            channels = 2;
            depth = 16;
            break;
    }
    png_set_IHDR(png, info, w, h, depth, colour, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A gamma chunk far from sRGB: the decoder must ignore it.
    png_set_gAMA(png, info, 1.0);
    png_write_info(png, info);
    const std::size_t bytes_per_sample = depth / 8;
    std::vector<std::uint8_t> row(std::size_t{w} * channels * bytes_per_sample);
    // Gives 7 for Adam7 and 1 without interlacing. In every pass libpng wants all the full rows
    // again and picks the pixels of that pass itself, hence the outer loop.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = rgba.data() + (std::size_t{y} * w + x) * 4;
                std::uint8_t samples[4] = {p[0], p[1], p[2], p[3]};
                // The grey kinds take red as their grey value and drop green and blue; alpha moves
                // up to be the second sample. {150, 0, 7, 252} becomes 150 and 252.
                if (channels == 1 || channels == 2) samples[1] = p[3];
                for (int c = 0; c < channels; ++c) {
                    std::uint8_t* dst = row.data() + (std::size_t{x} * channels + c) * bytes_per_sample;
                    dst[0] = samples[c];
                    // PNG stores 16-bit samples high byte first; 150 becomes 0x9696, which is
                    // 38550 or 150 * 257.
                    if (bytes_per_sample == 2) dst[1] = samples[c];  // v * 257: the same 8-bit value
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t v : {w, h}) {
        // PNG numbers are big-endian: a width of 8193 is written as 00 00 20 01.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    // The checksum covers the chunk's type and data but not its length: it starts after 8
    // signature and 4 length bytes and spans 4 + 13 = 17 bytes.
    const uLong crc = crc32(0, out.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

std::vector<std::uint8_t> encode_jpeg(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba,
                                      int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory itself and may move it as it
    // grows. The pointer and size are final only after jpeg_finish_compress, and the caller must
    // free the buffer.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 4;
    // Reads four bytes per pixel and ignores the fourth, as a JPEG stores no alpha. It must be set
    // before jpeg_set_defaults, which derives the file's colour space from it.
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(rgba.data()) + std::size_t{info.next_scanline} * w * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> encode_progressive_jpeg(std::uint32_t w, std::uint32_t h,
                                                  const std::vector<JpegScan>& script) {
    std::vector<jpeg_scan_info> scans(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        // The picture has a single grey component, so each scan names component 0 and the script
        // varies only the coefficient range and the bit positions.
        scans[i].comps_in_scan = 1;
        scans[i].component_index[0] = 0;
        scans[i].Ss = script[i].ss;
        scans[i].Se = script[i].se;
        scans[i].Ah = script[i].ah;
        scans[i].Al = script[i].al;
    }
    std::vector<std::uint8_t> grey(std::size_t{w} * h);
    // Neighbouring pixels step by 37 modulo 251, so the picture has detail for the AC scans to
    // carry: pixel 6 is 222 and pixel 7 is 8.
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 37 % 251);

    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    // Must follow jpeg_set_defaults, which clears the scan script. libjpeg keeps only the pointer,
    // so `scans` has to outlive the compression.
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = grey.data() + std::size_t{info.next_scanline} * w;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> repeat_jpeg_scan(const std::vector<std::uint8_t>& jpeg, std::size_t index,
                                           std::size_t copies) {
    // Before any scan has passed, `begin` is still 0, so a copy of the first scan would take the
    // start of the file and the frame header with it.
    if (index == 0) throw std::invalid_argument("the first scan cannot be repeated on its own");
    // Marker offsets after SOI; 0xFF00 (a stuffed byte) and the restart markers belong to the
    // entropy-coded data around them.
    std::vector<std::size_t> markers;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF) continue;
        const std::uint8_t code = jpeg[i + 1];
        if (code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) continue;
        markers.push_back(i);
        // Skips the segment's payload, where an 0xFF is no marker. The length counts its own two
        // bytes, and the loop adds one more: a marker at 100 with length 17 continues the search
        // at 119. The end marker 0xD9 has no length.
        if (code != 0xD9 && i + 3 < jpeg.size()) i += 1 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    // A scan's part begins after the previous scan's data (with the tables it is preceded by) and
    // ends at the marker that follows its own data.
    std::size_t seen = 0;
    std::size_t begin = 0;
    for (std::size_t m = 0; m + 1 < markers.size(); ++m) {
        if (jpeg[markers[m] + 1] != 0xDA) continue;
        // Scans count from 0, and the original stays in place: a file of two scans with index 1
        // and 254 copies ends up with 256. Zero copies return the input unchanged.
        if (seen == index) {
            const std::size_t end = markers[m + 1];
            std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(end));
            for (std::size_t c = 0; c < copies; ++c)
                out.insert(out.end(), jpeg.begin() + static_cast<long>(begin), jpeg.begin() + static_cast<long>(end));
            out.insert(out.end(), jpeg.begin() + static_cast<long>(end), jpeg.end());
            return out;
        }
        ++seen;
        // The next scan's part starts at the marker after this scan's data, so tables placed
        // between the two are copied along with it.
        begin = markers[m + 1];
    }
    // Reached when `index` is past the last scan, or when no marker follows the wanted one.
    throw std::runtime_error("the JPEG has no such scan");
}

}  // namespace zelvo::artwork::test
