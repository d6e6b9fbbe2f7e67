#pragma once
// The embedded game databases: clrmamepro DAT texts compiled into the program, parsed on the first
// lookup of each console into hash maps that then stay unchanged for the life of the process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvo/core-api/records.hpp"

namespace zelvo::game_database {

// The catalogue facts about one game; every field may be absent. The texts are the caller's copies.
struct GameRecord {
    std::optional<std::string> name;
    std::optional<std::string> genre;
    std::optional<std::string> developer;
    std::optional<std::string> publisher;
    std::optional<std::uint16_t> releaseyear;
    std::optional<std::uint8_t> releasemonth;
    std::optional<std::uint8_t> users;
    friend bool operator==(const GameRecord&, const GameRecord&) = default;
};

// What the six metadata texts say about one CRC-32.
struct GameMetadata {
    std::optional<std::string> genre;
    std::optional<std::string> developer;
    std::optional<std::string> publisher;
    std::optional<std::uint16_t> releaseyear;
    std::optional<std::uint8_t> releasemonth;
    std::optional<std::uint8_t> users;
    friend bool operator==(const GameMetadata&, const GameMetadata&) = default;

    // A block's fields as the reader collected them: views into the text being read.
    using Fields = std::unordered_map<std::string_view, std::string_view>;

    // Each setter copies (or parses) its own key of the block; a missing or unparsable key makes the
    // member absent again, so a later block of the same text overwrites an earlier one.
    static void set_genre(GameMetadata& m, const Fields& fields);
    static void set_developer(GameMetadata& m, const Fields& fields);
    static void set_publisher(GameMetadata& m, const Fields& fields);
    static void set_releaseyear(GameMetadata& m, const Fields& fields);
    static void set_releasemonth(GameMetadata& m, const Fields& fields);
    static void set_users(GameMetadata& m, const Fields& fields);
};

using MetadataSetter = void (*)(GameMetadata&, const GameMetadata::Fields&);

// The texts of one console. `demo_catalogue` names our own demo images; it is read right after the
// main catalogue, so the demo entries are found whether or not the full catalogue is embedded.
struct DatTexts {
    std::string_view catalogue;
    std::string_view genre;
    std::string_view developer;
    std::string_view publisher;
    std::string_view releaseyear;
    std::string_view releasemonth;
    std::string_view users;
    std::string_view demo_catalogue;
};

struct ConsoleDatabase {
    std::unordered_map<std::string, std::string> by_sha1;   // lower-case SHA-1 text -> name
    std::unordered_map<std::uint32_t, std::string> by_crc;  // CRC-32 -> name (earliest block)
    std::unordered_map<std::uint32_t, GameMetadata> metadata_by_crc;
};

// Looks a ROM up in the database of its console (SNES for System 0, GBA otherwise). Never fails;
// the first call for a console builds that console's database, other callers wait for it.
GameRecord lookup(System system, const RomIdentity& identity);

// True when the full catalogue texts were embedded at build time (not only the demo catalogue).
bool has_full_catalogue() noexcept;

// The embedded texts of a console.
DatTexts embedded_texts(System system) noexcept;

// How many times a console's database was built in this process (0 or 1).
unsigned build_count(System system) noexcept;

// The module's inner steps, public so they can be tested on their own.
const ConsoleDatabase& snes_database();
const ConsoleDatabase& gba_database();
ConsoleDatabase build(const DatTexts& texts);
void read_catalogue_dat(std::string_view text, ConsoleDatabase& database);
void read_metadata_dat(std::string_view text, MetadataSetter setter,
                       std::unordered_map<std::uint32_t, GameMetadata>& metadata_by_crc);
std::vector<std::string> split_rom_fields(std::string_view body);
std::optional<std::uint32_t> parse_crc(const std::unordered_map<std::string, std::string>& rom_fields);
std::string_view unquote(std::string_view value) noexcept;

// Unsigned numbers of the DATs: an optional '+', then one or more digits of the radix, nothing
// else, and no overflow of the width.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text) noexcept;
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) noexcept;

}  // namespace zelvo::game_database
