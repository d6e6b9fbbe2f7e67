// The clrmamepro DAT reader behind the embedded game databases: lines, game blocks, field lines and
// rom lines, read into the three maps of a console's database.

#include "zelvo/core-api/game_database.hpp"

#include <atomic>
#include <cstring>
#include <limits>

#include "zelvo/common/text.hpp"

namespace zelvo::game_database {
namespace {

using RomFields = std::unordered_map<std::string, std::string>;

// Changes A to Z only, whatever the locale. The SHA-1 keys pass through it both when stored and
// when looked up, so the case used in a DAT text or by a caller does not matter.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Calls `line` for every trimmed line of the text. Lines end at LF; the CR of a CRLF is white space
// and goes with the trim.
template <typename F>
void for_each_line(std::string_view text, F&& line) {
    std::size_t start = 0;
    // Text that ends in LF yields no extra empty line: "a\nb\n" calls back for "a" and "b". Empty
    // text makes no call at all.
    while (start < text.size()) {
        const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end =
            hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
        line(text::trim_white_space(text.substr(start, end - start)));
        // After a last line without LF this lands one past the size, which still ends the loop.
        start = end + 1;
    }
}

// Splits a trimmed field line at its first white-space character. Returns false for a line
// without white space.
bool split_field_line(std::string_view line, std::string_view& key, std::string_view& value) {
    // For the line name "Some Title" the key becomes name and the value Some Title without its
    // quotes. Both results are views into the line, so they last no longer than the text behind
    // it.
    std::size_t i = 0;
    while (i < line.size()) {
        // Steps by whole code points so that white space outside ASCII also splits. Bytes that do
        // not decode are passed over as part of the key.
        const auto d = text::decode_one(line.substr(i));
        if (d.valid && text::is_white_space(d.code_point)) {
            key = line.substr(0, i);
            // The trim must come before the unquoting, since quotes are removed only at the very
            // ends of the value.
            value = unquote(text::trim_white_space(line.substr(i + d.length)));
            return true;
        }
        i += d.length;
    }
    return false;
}

// The state of one pass over a DAT text: outside or inside a game block, with the block's fields.
template <typename OnBlockEnd>
void read_blocks(std::string_view text, OnBlockEnd&& on_end) {
    // The two maps are reused from block to block, so on_end must copy what it wants to keep
    // before it returns.
    bool inside = false;
    GameMetadata::Fields fields;
    RomFields rom_fields;
    for_each_line(text, [&](std::string_view line) {
        // Whatever stands between blocks, such as a file header, is passed over until a game block
        // opens.
        if (!inside) {
            if (line.starts_with("game (")) {
                // Clearing at the opening keeps one game's fields from leaking into the next
                // game's record.
                fields.clear();
                rom_fields.clear();
                inside = true;
            }
            return;
        }
        // Only a line that is nothing but the parenthesis closes the block. The one that ends a
        // rom line shares that line and is handled below.
        if (line == ")") {
            on_end(fields, rom_fields);
            inside = false;
            return;
        }
        // This test must come before the field split, which would otherwise store the line as a
        // field with the key "rom".
        if (line.starts_with("rom (")) {
            // Only the first rom line that yields a pair counts.
            if (!rom_fields.empty()) return;
            // Five characters are the length of "rom (". The closing parentheses go next, so that
            // they do not become a token of their own.
            std::string_view body = line.substr(5);
            while (!body.empty() && body.back() == ')') body.remove_suffix(1);
            auto tokens = split_rom_fields(body);
            // Tokens are taken two at a time as key and value. For the tokens size, 512, crc the
            // last has no partner and is left out; a repeated key keeps its later value.
            for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
                rom_fields.insert_or_assign(std::move(tokens[i]), std::move(tokens[i + 1]));
            }
            return;
        }
        if (line.empty()) return;
        std::string_view key;
        std::string_view value;
        // A line without white space has no value and is ignored. A key repeated within the block
        // keeps its last value.
        if (split_field_line(line, key, value)) fields.insert_or_assign(key, value);
    });
    // A block still open when the text ends is dropped.
}

// A field written with empty quotes gives an empty string, while a missing field gives none.
std::optional<std::string> copy_field(const GameMetadata::Fields& fields, std::string_view key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return std::string(it->second);
}

// The limit comes from T, so the cast below cannot cut the number. For an 8-bit field "300" gives
// none instead of wrapping to 44.
template <typename T>
std::optional<T> number_field(const GameMetadata::Fields& fields, std::string_view key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    const auto value = parse_decimal(it->second, std::numeric_limits<T>::max());
    if (!value) return std::nullopt;
    return static_cast<T>(*value);
}

}  // namespace

// Removes whole runs of quotes at both ends and leaves quotes inside the value alone.
std::string_view unquote(std::string_view value) noexcept {
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return value;
}

// Splits at white space outside quotes. The body name "A B.sfc" crc 1F gives the four tokens name,
// A B.sfc, crc and 1F.
std::vector<std::string> split_rom_fields(std::string_view body) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    std::size_t i = 0;
    while (i < body.size()) {
        if (body[i] == '"') {
            // A quote only switches the mode and is dropped; it does not end a token. So a"b c"d
            // becomes the single token ab cd.
            quoted = !quoted;
            ++i;
            continue;
        }
        const auto d = text::decode_one(body.substr(i));
        if (!quoted && d.valid && text::is_white_space(d.code_point)) {
            // The test for an empty token lets a run of blanks count as one separator.
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it must be cleared before the next
            // token is gathered.
            current.clear();
        } else {
            current.append(body.substr(i, d.length));
        }
        i += d.length;
    }
    // The last token has no white space after it and would be lost without this step.
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// Accepts one leading plus sign and digits of either case: "1F" and "+1f" both give 31. Empty
// text, a lone plus or a prefix gives none.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
        // Checked at each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Reads digits with an optional plus sign and gives none above max, which is itself allowed.
// number_field passes at most 65535, so the running value stays far below the 64-bit limit.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > max) return std::nullopt;
    }
    return value;
}

// None covers both a missing checksum and one that is not 32-bit hex; the readers below then leave
// the block out of the maps keyed by checksum.
std::optional<std::uint32_t> parse_crc(const std::unordered_map<std::string, std::string>& rom_fields) {
    const auto it = rom_fields.find("crc");
    if (it == rom_fields.end()) return std::nullopt;
    return parse_hex_u32(it->second);
}

// The setters share one signature so that build can hand any of them to read_metadata_dat. Each
// assigns a single member, and assigns none when the block lacks the field or its number does not
// parse.
void GameMetadata::set_genre(GameMetadata& m, const Fields& fields) { m.genre = copy_field(fields, "genre"); }
void GameMetadata::set_developer(GameMetadata& m, const Fields& fields) {
    m.developer = copy_field(fields, "developer");
}
void GameMetadata::set_publisher(GameMetadata& m, const Fields& fields) {
    m.publisher = copy_field(fields, "publisher");
}
void GameMetadata::set_releaseyear(GameMetadata& m, const Fields& fields) {
    m.releaseyear = number_field<std::uint16_t>(fields, "releaseyear");
}
void GameMetadata::set_releasemonth(GameMetadata& m, const Fields& fields) {
    m.releasemonth = number_field<std::uint8_t>(fields, "releasemonth");
}
void GameMetadata::set_users(GameMetadata& m, const Fields& fields) {
    m.users = number_field<std::uint8_t>(fields, "users");
}

// Enters each named game under its SHA-1 and its CRC, whichever its rom line carries. The two maps
// treat duplicates differently: a later SHA-1 entry replaces the earlier one, whereas the first
// CRC entry stays.
void read_catalogue_dat(std::string_view text, ConsoleDatabase& database) {
    read_blocks(text, [&](const GameMetadata::Fields& fields, const RomFields& rom_fields) {
        const auto name = fields.find("name");
        if (name == fields.end()) return;
        if (const auto sha1 = rom_fields.find("sha1"); sha1 != rom_fields.end()) {
            database.by_sha1.insert_or_assign(ascii_lower(sha1->second), std::string(name->second));
        }
        if (const auto crc = parse_crc(rom_fields)) database.by_crc.try_emplace(*crc, name->second);
    });
}

void read_metadata_dat(std::string_view text, MetadataSetter setter,
                       std::unordered_map<std::uint32_t, GameMetadata>& metadata_by_crc) {
    read_blocks(text, [&](const GameMetadata::Fields& fields, const RomFields& rom_fields) {
        // The subscript creates the record on first sight and finds it again later. This is how
        // texts that each carry one kind of field add up to a single record per checksum.
        if (const auto crc = parse_crc(rom_fields)) setter(metadata_by_crc[*crc], fields);
    });
}

// The main catalogue must be read before the demo catalogue, because the first name stored for a
// CRC is kept. The order of the metadata texts does not matter, since each sets a different
// member. An empty text has no lines and adds nothing.
ConsoleDatabase build(const DatTexts& texts) {
    ConsoleDatabase database;
    read_catalogue_dat(texts.catalogue, database);
    read_catalogue_dat(texts.demo_catalogue, database);
    read_metadata_dat(texts.genre, &GameMetadata::set_genre, database.metadata_by_crc);
    read_metadata_dat(texts.developer, &GameMetadata::set_developer, database.metadata_by_crc);
    read_metadata_dat(texts.publisher, &GameMetadata::set_publisher, database.metadata_by_crc);
    read_metadata_dat(texts.releaseyear, &GameMetadata::set_releaseyear, database.metadata_by_crc);
    read_metadata_dat(texts.releasemonth, &GameMetadata::set_releasemonth, database.metadata_by_crc);
    read_metadata_dat(texts.users, &GameMetadata::set_users, database.metadata_by_crc);
    return database;
}

namespace {
std::atomic<unsigned> snes_builds{0};
std::atomic<unsigned> gba_builds{0};

ConsoleDatabase build_counted(System system, std::atomic<unsigned>& builds) {
    // Relaxed order is enough: the counter is a plain tally and no other data is published through
    // it.
    builds.fetch_add(1, std::memory_order_relaxed);
    return build(embedded_texts(system));
}
}  // namespace

// System value 0 selects the SNES counter and any other value the GBA one, the same split that
// lookup makes.
unsigned build_count(System system) noexcept {
    return (static_cast<std::uint8_t>(system) == 0 ? snes_builds : gba_builds).load(std::memory_order_relaxed);
}

// Function-local statics give the one-time initialiser: one caller builds, the others wait.
const ConsoleDatabase& snes_database() {
    // If the build throws, the static stays uninitialised, so the next call builds again and
    // raises the count again.
    static const ConsoleDatabase database = build_counted(System::Snes, snes_builds);
    return database;
}

const ConsoleDatabase& gba_database() {
    static const ConsoleDatabase database = build_counted(System::Gba, gba_builds);
    return database;
}

// Finds the name by SHA-1 first and falls back to the CRC. An unknown ROM gives a record in which
// nothing was filled in. The first call for a console also pays for building its database.
GameRecord lookup(System system, const RomIdentity& identity) {
    const ConsoleDatabase& database = static_cast<std::uint8_t>(system) == 0 ? snes_database() : gba_database();
    GameRecord record;
    if (const auto it = database.by_sha1.find(ascii_lower(identity.sha1)); it != database.by_sha1.end()) {
        record.name = it->second;
    } else if (const auto crc = database.by_crc.find(identity.crc32); crc != database.by_crc.end()) {
        record.name = crc->second;
    }
    // Details are keyed by CRC alone, so they are looked up even when the name came from the SHA-1
    // or was not found. A record can thus hold details without a name, or a name without details.
    if (const auto it = database.metadata_by_crc.find(identity.crc32); it != database.metadata_by_crc.end()) {
        const GameMetadata& m = it->second;
        record.genre = m.genre;
        record.developer = m.developer;
        record.publisher = m.publisher;
        record.releaseyear = m.releaseyear;
        record.releasemonth = m.releasemonth;
        record.users = m.users;
    }
    return record;
}

}  // namespace zelvo::game_database
