/*
 * Packs a savestate into one byte block and takes it apart again. write_envelope checks the
 * envelope, then lays down a little-endian header, the thumbnail pixels and the payload, in that
 * order. read_envelope checks the same rules from the other side before it fills an envelope, and
 * read_thumbnail goes through it. The field offsets are written out by hand in both functions, so
 * a change to one must be matched in the other.
 */
#include "zelvo/core-api/savestate.hpp"

#include <cstring>

namespace zelvo {

std::string SavestateError::message() const {
    switch (kind) {
        case Kind::NotSupported: return "This core does not support savestates";
        case Kind::NotASavestate: return "Not a Zelvo savestate";
        case Kind::Version: return fmt::format("Savestate version {}, expected {}", found, expected);
        case Kind::PayloadVersion: return fmt::format("Core payload version {}, expected {}", found, expected);
        case Kind::WrongSystem: return "Savestate is for a different system";
        case Kind::WrongRom: return "Savestate belongs to a different ROM";
        case Kind::Truncated: return "Savestate is truncated";
        case Kind::Corrupt: return fmt::format("Corrupt savestate: {}", text);
    }
    // Reached only if kind holds a value that has no case above.
    return "Corrupt savestate: unknown error";
}

namespace savestate {

namespace {

constexpr std::uint8_t magic[4] = {'Z', 'V', 'S', 'T'};

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned 32 bits before its shift, so a top byte of 0x80 or more never
// lands in the sign bit of an int.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, SavestateError> write_envelope(const SavestateEnvelope& e) {
    // These are 64 bits wide because width * height * 4 can pass 32 bits: 65535 by 65535 needs
    // about 17 GB. Without a thumbnail all three are zero, which passes the checks below.
    const std::uint64_t width = e.thumbnail ? e.thumbnail->width : 0;
    const std::uint64_t height = e.thumbnail ? e.thumbnail->height : 0;
    const std::uint64_t thumb_bytes = e.thumbnail ? e.thumbnail->rgba.size() : 0;
    // read_envelope refuses version zero, so writing it would give a state that cannot be loaded.
    if (e.payload_version == 0) return std::unexpected(SavestateError::corrupt("payload version zero is reserved"));
    if (width >= 65536) return std::unexpected(SavestateError::corrupt("thumbnail width exceeds envelope limits"));
    if (height >= 65536) return std::unexpected(SavestateError::corrupt("thumbnail height exceeds envelope limits"));
    // Width and height are both zero or both non-zero, with four bytes a pixel: 2 by 3 needs
    // exactly 24 bytes.
    if ((width == 0) != (height == 0) || thumb_bytes != width * height * 4) {
        return std::unexpected(SavestateError::corrupt("thumbnail dimensions do not match its pixels"));
    }
    // The length is stored in 32 bits and a larger size would be cut by the cast below.
    if (e.payload.size() >= (std::uint64_t{1} << 32)) {
        return std::unexpected(SavestateError::corrupt("payload exceeds envelope limits"));
    }

    std::vector<std::uint8_t> out(header_size + thumb_bytes + e.payload.size());
    std::uint8_t* p = out.data();
    std::memcpy(p, magic, 4);
    put16(p + 4, envelope_version);
    // The console is merged into the constant 2. The reader takes 2 as SNES and 3 as GBA, so the
    // values of System must keep fitting that.
    put16(p + 6, static_cast<std::uint16_t>(2 | static_cast<std::uint16_t>(e.system)));
    put32(p + 8, e.rom_crc32);
    put32(p + 12, e.rom_size);
    put16(p + 16, static_cast<std::uint16_t>(width));
    put16(p + 18, static_cast<std::uint16_t>(height));
    put32(p + 20, static_cast<std::uint32_t>(e.payload.size()));
    put16(p + 24, e.payload_version);
    put16(p + 26, 0);
    // The guards skip empty sources, whose data() may be null, which memcpy does not allow even
    // for zero bytes.
    if (thumb_bytes != 0) std::memcpy(p + header_size, e.thumbnail->rgba.data(), thumb_bytes);
    if (!e.payload.empty()) std::memcpy(p + header_size + thumb_bytes, e.payload.data(), e.payload.size());
    return out;
}

// The order of the checks matters: the size comes before any header field is touched, and the
// magic and version before fields whose meaning depends on them. The ROM's CRC and size are only
// copied out here, not compared with a loaded ROM.
std::expected<SavestateEnvelope, SavestateError> read_envelope(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_size) return std::unexpected(SavestateError::truncated());
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, magic, 4) != 0) return std::unexpected(SavestateError::not_a_savestate());
    const std::uint16_t version = get16(p + 4);
    if (version != envelope_version) return std::unexpected(SavestateError::version(version, envelope_version));
    const std::uint16_t payload_version = get16(p + 24);
    // The writer puts zero at offset 26, so any other value there is refused.
    if (payload_version == 0 || get16(p + 26) != 0) {
        return std::unexpected(SavestateError::corrupt("invalid payload version or reserved header bits"));
    }
    const std::uint16_t flags = get16(p + 6);
    if (flags != 2 && flags != 3) return std::unexpected(SavestateError::wrong_system());
    const std::uint32_t width = get16(p + 16);
    const std::uint32_t height = get16(p + 18);
    if ((width == 0) != (height == 0))
        return std::unexpected(SavestateError::corrupt("incomplete thumbnail dimensions"));
    const std::uint64_t thumb_bytes = std::uint64_t{width} * height * 4;
    const std::uint64_t payload_length = get32(p + 20);
    // The sum is 64 bits wide and cannot wrap. The input must match it exactly: a 2 by 2 thumbnail
    // with a 100-byte payload needs header_size + 116 bytes, fewer being truncated and more
    // corrupt.
    const std::uint64_t required = header_size + thumb_bytes + payload_length;
    if (bytes.size() < required) return std::unexpected(SavestateError::truncated());
    if (bytes.size() > required) return std::unexpected(SavestateError::corrupt("trailing bytes after state payload"));

    SavestateEnvelope e;
    e.system = flags == 3 ? System::Gba : System::Snes;
    e.rom_crc32 = get32(p + 8);
    e.rom_size = get32(p + 12);
    e.payload_version = payload_version;
    // Zero dimensions leave the thumbnail absent.
    if (thumb_bytes != 0) e.thumbnail = Thumbnail{bytes.subspan(header_size, thumb_bytes), width, height};
    e.payload = bytes.subspan(header_size + thumb_bytes, payload_length);
    return e;
}

// Looks at the first four bytes only, so read_envelope may still refuse what this accepts.
bool is_savestate(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0;
}

// The whole envelope has to be valid, payload length included. A bad state and a state without a
// picture both give nullopt.
std::optional<Thumbnail> read_thumbnail(std::span<const std::uint8_t> bytes) {
    auto envelope = read_envelope(bytes);
    if (!envelope) return std::nullopt;
    return envelope->thumbnail;
}

}  // namespace savestate
}  // namespace zelvo
