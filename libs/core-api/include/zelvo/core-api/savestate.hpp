/*
 * Carries a core's state between memory and a self-describing byte block, with failures returned
 * as SavestateError values instead of thrown. Writing turns a SavestateEnvelope into an owned byte
 * vector; reading gives back an envelope whose thumbnail and payload are views, so the source
 * bytes must outlive it.
 */
#pragma once
// The savestate envelope shared by every core: a 28-byte header naming the system and the ROM, an
// optional RGBA thumbnail and the core's own payload.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelvo/core-api/records.hpp"

namespace zelvo {

struct SavestateError {
    enum class Kind : std::uint8_t {
        NotSupported,
        NotASavestate,
        Version,
        PayloadVersion,
        WrongSystem,
        WrongRom,
        Truncated,
        Corrupt,
    };
    Kind kind = Kind::Corrupt;
    // Both numbers stay 0 for every kind but the two version errors, so read them only after
    // checking kind.
    std::uint16_t found = 0;     // Version, PayloadVersion
    std::uint16_t expected = 0;  // Version, PayloadVersion
    std::string text;            // Corrupt

    static SavestateError not_supported() { return {Kind::NotSupported, 0, 0, {}}; }
    static SavestateError not_a_savestate() { return {Kind::NotASavestate, 0, 0, {}}; }
    static SavestateError version(std::uint16_t found, std::uint16_t expected) {
        return {Kind::Version, found, expected, {}};
    }
    static SavestateError payload_version(std::uint16_t found, std::uint16_t expected) {
        return {Kind::PayloadVersion, found, expected, {}};
    }
    static SavestateError wrong_system() { return {Kind::WrongSystem, 0, 0, {}}; }
    static SavestateError wrong_rom() { return {Kind::WrongRom, 0, 0, {}}; }
    static SavestateError truncated() { return {Kind::Truncated, 0, 0, {}}; }
    static SavestateError corrupt(std::string text) { return {Kind::Corrupt, 0, 0, std::move(text)}; }

    std::string message() const;
    // Compares all four members, so two Corrupt errors with different texts are unequal.
    friend bool operator==(const SavestateError&, const SavestateError&) = default;
};

namespace savestate {

// Numbers the envelope itself; the core's data inside it is numbered separately by
// payload_version.
inline constexpr std::uint16_t envelope_version = 7;
inline constexpr std::size_t header_size = 28;

struct Thumbnail {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Owns neither pixels nor payload. The system and ROM fields let a caller compare the state with
// the running core, since read_envelope receives nothing but the bytes.
struct SavestateEnvelope {
    System system = System::Snes;
    std::uint32_t rom_crc32 = 0;
    std::uint32_t rom_size = 0;
    std::uint16_t payload_version = 0;
    std::optional<Thumbnail> thumbnail;
    std::span<const std::uint8_t> payload;
};

std::expected<std::vector<std::uint8_t>, SavestateError> write_envelope(const SavestateEnvelope& envelope);
// The result borrows from `bytes`.
std::expected<SavestateEnvelope, SavestateError> read_envelope(std::span<const std::uint8_t> bytes);
bool is_savestate(std::span<const std::uint8_t> bytes) noexcept;
// The pixels come back as a view, not a copy, so keep `bytes` alive while using them.
std::optional<Thumbnail> read_thumbnail(std::span<const std::uint8_t> bytes);

}  // namespace savestate
}  // namespace zelvo

template <>
struct fmt::formatter<zelvo::SavestateError> : fmt::formatter<std::string_view> {
    // The string from message() is a temporary that lives until this full expression ends, long
    // enough for the base formatter to write it out.
    auto format(const zelvo::SavestateError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
