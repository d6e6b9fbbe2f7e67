// Loading an SNES ROM image: copier-header strip, header scoring, map kind, coprocessor and save
// memory.

#include "zelvo/snes/cartridge/cartridge.hpp"

#include <array>
#include <bit>

#include "zelvo/common/log.hpp"
#include "zelvo/common/text.hpp"

namespace zelvo::snes::cartridge {

namespace {

constinit log::Target log_target{"snes::cartridge"};

// Ascending order matters: find_header keeps the earlier entry when two scores are equal.
constexpr std::array<std::size_t, 3> header_candidates{0x7FC0, 0xFFC0, 0x40FFC0};
constexpr std::size_t header_length = 32;

// The low byte comes first, so 0x34 0x12 reads as 0x1234. There is no bounds check here;
// find_header skips a candidate whose 32 bytes do not fit before scoring it.
std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The default case stands for 0x40FFC0, so a new candidate needs its own case or it will be
// expected to carry nibble 5.
bool map_nibble_fits(std::size_t candidate, std::uint8_t nibble) noexcept {
    switch (candidate) {
        case 0x7FC0: return nibble == 0 || nibble == 2 || nibble == 3;
        case 0xFFC0: return nibble == 1 || nibble == 10;
        default: return nibble == 5;
    }
}

bool is_superfx_chipset(std::uint8_t chipset) noexcept {
    return (chipset & 0x0F) >= 3 && (chipset >> 4) == 1 && chipset < 0x60;
}

}  // namespace

std::string_view map_mode_name(MapMode mode) noexcept {
    switch (mode) {
        case MapMode::LoRom: return "LoROM";
        case MapMode::HiRom: return "HiROM";
        case MapMode::Sdd1: return "S-DD1";
        case MapMode::Sa1: return "SA-1";
        case MapMode::ExHiRom: return "ExHiROM";
        case MapMode::Spc7110: return "SPC7110";
    }
    return "LoROM";
}

// The high nibble is ignored, so 0x21 and 0x31 both give HiRom. An unlisted nibble such as 7 falls
// back to LoRom.
MapMode map_mode_from_byte(std::uint8_t byte) noexcept {
    switch (byte & 0x0F) {
        case 1: return MapMode::HiRom;
        case 2: return MapMode::Sdd1;
        case 3: return MapMode::Sa1;
        case 5: return MapMode::ExHiRom;
        case 10: return MapMode::Spc7110;
        default: return MapMode::LoRom;
    }
}

Coprocessor Coprocessor::from_chipset(std::uint8_t chipset) noexcept {
    if ((chipset & 0x0F) < 3) return {none, 0};
    // High nibbles 0 to 5 become kinds 1 to 6, which keeps 0 free for none: 0x15 gives 2. From
    // 0x60 up the raw nibble is kept beside the kind instead.
    if (chipset < 0x60) return {static_cast<std::uint8_t>((chipset >> 4) + 1), 0};
    return {other, static_cast<std::uint8_t>(chipset >> 4)};
}

unsigned SnesCartridge::score_header(std::span<const std::uint8_t> bytes, std::size_t offset) {
    unsigned score = 0;
    const std::uint16_t complement = read_le16(bytes, offset + field::complement);
    const std::uint16_t checksum = read_le16(bytes, offset + field::checksum);
    // The zero tests reject the pair 0x0000 and 0xFFFF, which would also XOR to 0xFFFF. These 8
    // points outweigh the other checks, which add up to 6.
    if (complement != 0 && checksum != 0 && (complement ^ checksum) == 0xFFFF) score += 8;
    const std::uint8_t map_mode = bytes[offset + field::map_mode];
    if ((map_mode & 0xE0) == 0x20) score += 2;
    if (map_nibble_fits(offset, map_mode & 0x0F)) score += 2;
    bool printable = true;
    for (std::size_t i = 0; i < field::title_length; ++i) {
        const std::uint8_t c = bytes[offset + field::title + i];
        if (c != 0 && (c < 0x20 || c > 0x7E)) printable = false;
    }
    if (printable) score += 1;
    if (bytes[offset + field::region] < 18) score += 1;
    return score;
}

std::optional<std::size_t> SnesCartridge::find_header(std::span<const std::uint8_t> bytes) {
    std::optional<std::size_t> best;
    unsigned best_score = 0;
    for (std::size_t candidate : header_candidates) {
        if (bytes.size() < candidate + header_length) continue;
        const unsigned score = score_header(bytes, candidate);
        // The first candidate that fits is taken even at score 0; the check after the loop then
        // turns a best score of 0 into no header.
        if (!best || score > best_score) {
            best = candidate;
            best_score = score;
        }
    }
    if (!best || best_score < 1) return std::nullopt;
    return best;
}

std::uint64_t requested_sram_size(std::span<const std::uint8_t> rom, std::size_t header_offset) noexcept {
    const std::uint8_t chipset = rom[header_offset + field::chipset];
    if (is_superfx_chipset(chipset)) {
        const std::uint8_t developer = rom[header_offset + field::developer];
        const std::uint8_t expansion = rom[header_offset - 3];
        // Value 6 gives 1024 << 6 = 65536. The last shift that fits 64 bits is 53, since 1024 <<
        // 53 is 2^63, so 54 to 63 give 0. Value 0 and values above 63 take the 32768 below.
        if (developer == 0x33 && expansion >= 1 && expansion <= 63) {
            return expansion <= 53 ? (std::uint64_t{1024} << expansion) : 0;
        }
        return 32768;
    }
    // 0x636 has bits 1, 2, 4, 5, 9 and 10 set, one for each low nibble that gets save memory.
    // Nibble 2 passes; nibble 6 meets a clear bit and gets none.
    if (((0x636u >> (chipset & 0x0F)) & 1u) == 0) return 0;
    const std::uint8_t n = rom[header_offset + field::sram_size];
    if (n >= 1 && n <= 53) return std::uint64_t{1024} << n;
    return 0;
}

std::expected<SnesCartridge, CartridgeError> SnesCartridge::load(std::vector<std::uint8_t> bytes) {
    // A remainder of 512 also proves there are enough bytes to erase. An image of exactly 512
    // bytes becomes empty and is then refused by find_header.
    if (bytes.size() % 1024 == copier_header_size) {
        bytes.erase(bytes.begin(), bytes.begin() + copier_header_size);
    }
    const auto header = find_header(bytes);
    if (!header) return std::unexpected(CartridgeError::InvalidRomHeader);

    SnesCartridge cart;
    // The byte accessors called below take no offset, so rom and header_offset are set before
    // them. The identity is taken after the strip, so an image hashes the same with or without a
    // copier header.
    cart.rom = std::move(bytes);
    cart.header_offset = *header;
    cart.identity = RomIdentity::of(cart.rom);
    cart.coprocessor = Coprocessor::from_chipset(cart.chipset_byte());
    cart.map_mode = map_mode_from_byte(cart.map_mode_byte());
    // Size minus one works as an address mask just for powers of two, hence the flag stored beside
    // it.
    cart.rom_mask = static_cast<std::uint32_t>(cart.rom.size() - 1);
    cart.rom_is_power_of_two = std::has_single_bit(cart.rom.size());

    std::uint64_t sram_size = requested_sram_size(cart.rom, cart.header_offset);
    if (sram_size > max_sram_size) {
        // A header byte this large is garbage (no cartridge carries more than 1 MiB of save
        // memory); honouring it would let any file allocate gigabytes.
        ZELVO_WARN(log_target, "Ignoring save memory size of {} bytes from the cartridge header", sram_size);
        sram_size = 0;
    }
    cart.sram.assign(static_cast<std::size_t>(sram_size), 0);
    cart.sram_is_power_of_two = !cart.sram.empty() && std::has_single_bit(cart.sram.size());
    // An empty vector needs its own case, because 0 - 1 would wrap to a mask of all ones.
    cart.sram_mask = cart.sram.empty() ? 0 : static_cast<std::uint32_t>(cart.sram.size() - 1);
    return cart;
}

std::string SnesCartridge::title() const {
    std::string text = zelvo::text::decode_utf8_lossy(
        std::span<const std::uint8_t>(rom).subspan(header_offset + field::title, field::title_length));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

CartridgeInfo SnesCartridge::cartridge_info() const {
    CartridgeInfo info;
    info.title = title();
    info.identity = identity;
    if (!sram.empty() && battery_backed()) {
        info.save = SaveInfo{sram.size(), SaveKind::CartridgeSram, true};
    }
    info.region = region();
    info.system = System::Snes;
    info.video_standard = video_standard();
    return info;
}

}  // namespace zelvo::snes::cartridge
