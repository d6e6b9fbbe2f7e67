// The DAT reader's rules on small texts, the one-time build under contention, and the embedded
// databases (the demo catalogue always, the full texts when the build found them).

#include "zelvo/core-api/game_database.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "zelvo/common/digest.hpp"

namespace zelvo::game_database {
namespace {

// Parses into a new database on each call, so no test sees entries left by another.
ConsoleDatabase catalogue(std::string_view text) {
    ConsoleDatabase db;
    read_catalogue_dat(text, db);
    return db;
}

// Turns a miss into nullopt, so that found and missing names are checked with the same comparison
// and a failure prints the name.
std::optional<std::string> name_for_crc(const ConsoleDatabase& db, std::uint32_t crc) {
    const auto it = db.by_crc.find(crc);
    if (it == db.by_crc.end()) return std::nullopt;
    return it->second;
}

// Looks up the key exactly as given. The parser stores hashes in lower case, so tests must ask for
// "ab" where the text says "AB".
std::optional<std::string> name_for_sha1(const ConsoleDatabase& db, const std::string& sha1) {
    const auto it = db.by_sha1.find(sha1);
    if (it == db.by_sha1.end()) return std::nullopt;
    return it->second;
}

// ---- rom line tokens ----

struct SplitCase {
    // Becomes part of the test's name, so it must be unique in its suite and use only letters,
    // digits and underscores.
    const char* label;
    std::string_view body;
    std::vector<std::string> tokens;
};

class SplitRomFields : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRomFields, GivesTheTokens) { EXPECT_EQ(split_rom_fields(GetParam().body), GetParam().tokens); }

// Blanks separate tokens only outside quotes, and U+3000 counts as a blank. Quotes are removed and
// a quoted piece joins the text it touches, so a"b c"d is the single token "ab cd". Empty quotes
// give no token at all, which shifts every token after them.
INSTANTIATE_TEST_SUITE_P(
    Quoting, SplitRomFields,
    ::testing::Values(SplitCase{"plain", " name a.sfc size 12 ", {"name", "a.sfc", "size", "12"}},
                      SplitCase{"quoted_blank", R"(name "a b.sfc" crc 1)", {"name", "a b.sfc", "crc", "1"}},
                      SplitCase{"adjacent_pieces", R"(a"b c"d)", {"ab cd"}},
                      SplitCase{
                          "empty_quotes_yield_nothing", R"(name "" size 4 crc 1)", {"name", "size", "4", "crc", "1"}},
                      SplitCase{"open_quote_runs_to_end", R"(name "a b)", {"name", "a b"}},
                      SplitCase{"tabs_and_unicode_space", "a\tb\u3000c", {"a", "b", "c"}},
                      SplitCase{"nothing", "", {}}),
    [](const auto& p) { return std::string(p.param.label); });

// ---- numbers ----

struct CrcCase {
    const char* label;
    std::string_view text;
    // nullopt means that the text must be refused, which is different from a CRC of zero.
    std::optional<std::uint32_t> value;
};

class ParseCrc : public ::testing::TestWithParam<CrcCase> {};

TEST_P(ParseCrc, FollowsTheDigitRules) {
    // parse_crc takes the whole field map of a rom line, so the text is placed under its "crc"
    // key.
    std::unordered_map<std::string, std::string> rom{{"crc", std::string(GetParam().text)}};
    EXPECT_EQ(parse_crc(rom), GetParam().value);
}

// The value decides, not the number of digits: 00012345678 has eleven digits but fits as
// 0x12345678, while 123456789 needs 33 bits and is refused. One leading plus is allowed. A minus,
// a sign alone, a blank inside or a letter past F refuses the whole text.
INSTANTIATE_TEST_SUITE_P(
    Digits, ParseCrc,
    ::testing::Values(CrcCase{"eight_digits", "05FBB855", 0x05FBB855}, CrcCase{"lower_case", "deadbeef", 0xDEADBEEF},
                      CrcCase{"eleven_digits_three_leading_zeros", "00012345678", 0x12345678},
                      CrcCase{"nine_digits_nonzero_first", "123456789", std::nullopt},
                      CrcCase{"leading_plus", "+1F", 0x1F}, CrcCase{"leading_minus", "-1F", std::nullopt},
                      CrcCase{"lone_plus", "+", std::nullopt}, CrcCase{"lone_minus", "-", std::nullopt},
                      CrcCase{"empty", "", std::nullopt}, CrcCase{"other_character", "12G4", std::nullopt},
                      CrcCase{"inner_blank", "12 34", std::nullopt}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(ParseCrc, MissingKeyGivesNothing) { EXPECT_EQ(parse_crc({}), std::nullopt); }

// The second argument is the highest value accepted, so 65535 passes with 0xFFFF and 65536 does
// not.
TEST(ParseDecimal, KeepsTheWidth) {
    EXPECT_EQ(parse_decimal("65535", 0xFFFF), 65535u);
    EXPECT_EQ(parse_decimal("65536", 0xFFFF), std::nullopt);
    EXPECT_EQ(parse_decimal("+1994", 0xFFFF), 1994u);
    EXPECT_EQ(parse_decimal("1994a", 0xFFFF), std::nullopt);
    // A negative number is refused, not wrapped round to 255.
    EXPECT_EQ(parse_decimal("-1", 0xFF), std::nullopt);
    // Leading zeros do not count towards the limit, however many there are.
    EXPECT_EQ(parse_decimal("000000000000000000000255", 0xFF), 255u);
}

// ---- field lines and blocks ----

struct NameCase {
    const char* label;
    std::string_view name_line;
    std::string name;
};

class CatalogueName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CatalogueName, IsUnquoted) {
    // Puts the name line into a block with one CRC and one SHA-1, so that a single parse fills
    // both maps.
    const std::string text = fmt::format("game (\n\t{}\n\trom ( crc 00000001 sha1 AB )\n)\n", GetParam().name_line);
    const auto db = catalogue(text);
    EXPECT_EQ(name_for_crc(db, 1), GetParam().name);
    // The hash is written "AB" and found as "ab", which also checks that keys are lowered.
    EXPECT_EQ(name_for_sha1(db, "ab"), GetParam().name);
}

// Outer quotes come off pair by pair, so two pairs vanish, while quotes inside the name stay: "A
// "B" C" becomes A "B" C. Blanks round the value go as well. The x delimiter is needed because a
// name ending in )" would close a plain raw string early.
INSTANTIATE_TEST_SUITE_P(Quotes, CatalogueName,
                         ::testing::Values(NameCase{"one_pair", R"x(name "Zelvo Quest (USA)")x", "Zelvo Quest (USA)"},
                                           NameCase{"no_quotes", "name Zelvo Quest (USA)", "Zelvo Quest (USA)"},
                                           NameCase{"two_pairs", R"x(name ""Zelvo Quest (USA)"")x",
                                                    "Zelvo Quest (USA)"},
                                           NameCase{"inner_quotes_stay", R"(name "A "B" C")", R"(A "B" C)"},
                                           NameCase{"tab_separator_and_blanks", "name\t  \"X\"  ", "X"}),
                         [](const auto& p) { return std::string(p.param.label); });

// The empty file name yields no token, so every key after it slips into the place of a value.
TEST(Catalogue, EmptyQuotedFileNameMisPairsTheTokens) {
    const auto db = catalogue("game (\n name \"G\"\n rom ( name \"\" size 4 crc 0000ABCD sha1 11 )\n)\n");
    // Pairs: (name size) (4 crc) (0000ABCD sha1), and "11" is the odd last token.
    EXPECT_TRUE(db.by_crc.empty());
    EXPECT_TRUE(db.by_sha1.empty());
    // Without the hash the tokens pair as (name size) (4 crc), and 0000ABCD is left over. There is
    // still no crc key.
    const auto short_line = catalogue("game (\n name \"G\"\n rom ( name \"\" size 4 crc 0000ABCD )\n)\n");
    EXPECT_TRUE(short_line.by_crc.empty());
}

// The two maps treat duplicates in opposite ways: a later block replaces the name under a SHA-1
// but leaves the first name under a CRC. The hashes AA and aa are one key once lowered.
TEST(Catalogue, LaterShaWinsEarlierCrcWins) {
    const auto db = catalogue(
        "game (\n name \"First\"\n rom ( crc 00000007 sha1 AA )\n)\n"
        "game (\n name \"Second\"\n rom ( crc 00000007 sha1 aa )\n)\n");
    EXPECT_EQ(name_for_sha1(db, "aa"), "Second");
    EXPECT_EQ(name_for_crc(db, 7), "First");
}

// Both hashes are valid here, but a description does not stand in for the missing name.
TEST(Catalogue, BlockWithoutNameAddsNothing) {
    const auto db = catalogue("game (\n description \"x\"\n rom ( crc 00000001 sha1 AB )\n)\n");
    EXPECT_TRUE(db.by_crc.empty());
    EXPECT_TRUE(db.by_sha1.empty());
}

// An empty rom line does not use up the block's one turn, so the line after it counts. Once a line
// has given pairs, later ones are ignored and CRC 4 stays unknown.
TEST(Catalogue, FirstRomLineWithPairsCounts) {
    const auto db = catalogue(
        "game (\n name \"Empty first\"\n rom ( )\n rom ( crc 00000002 )\n)\n"
        "game (\n name \"Two lines\"\n rom ( crc 00000003 )\n rom ( crc 00000004 )\n)\n");
    EXPECT_EQ(name_for_crc(db, 2), "Empty first");
    EXPECT_EQ(name_for_crc(db, 3), "Two lines");
    EXPECT_EQ(name_for_crc(db, 4), std::nullopt);
}

TEST(Catalogue, CrlfParsesAsLf) {
    const std::string lf = "clrmamepro (\n name \"h\"\n)\ngame (\n name \"G\"\n rom ( crc 00000009 sha1 CD )\n)\n";
    std::string crlf;
    for (const char c : lf) {
        // Puts a carriage return before each line feed, so the two texts differ in their line ends
        // alone.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const auto a = catalogue(lf);
    const auto b = catalogue(crlf);
    // Comparing whole maps would also expose a carriage return left at the end of a name or a key.
    EXPECT_EQ(a.by_crc, b.by_crc);
    EXPECT_EQ(a.by_sha1, b.by_sha1);
    EXPECT_EQ(name_for_crc(b, 9), "G");
}

// A block is stored when its closing line is reached. The second one ends after its rom line, so
// it is lost, while the finished block before it stays.
TEST(Catalogue, UnterminatedBlockIsDropped) {
    const auto db =
        catalogue("game (\n name \"Done\"\n rom ( crc 00000001 )\n)\ngame (\n name \"Open\"\n rom ( crc 00000002 )");
    EXPECT_EQ(name_for_crc(db, 1), "Done");
    EXPECT_EQ(name_for_crc(db, 2), std::nullopt);
}

// The line ") more text" does not close the block and "game ( nested" does not open another, so
// the rom line after them still belongs to Outer.
TEST(Catalogue, ParenthesisWithTextAndInnerGameLineDoNotEndOrRestartTheBlock) {
    const auto db = catalogue("game (\n name \"Outer\"\n ) more text\n game ( nested\n rom ( crc 00000005 )\n))\n)\n");
    EXPECT_EQ(name_for_crc(db, 5), "Outer");
    EXPECT_EQ(db.by_crc.size(), 1u);
}

// The closing parenthesis counts even as the very last character, unlike the block above that has
// none.
TEST(Catalogue, LastLineWithoutLineFeedEndsTheBlock) {
    const auto db = catalogue("game (\n name \"G\"\n rom ( crc 00000001 )\n)");
    EXPECT_EQ(name_for_crc(db, 1), "G");
}

// ---- metadata texts ----

TEST(Metadata, SettersMakeMembersAbsentAgain) {
    std::unordered_map<std::uint32_t, GameMetadata> meta;
    // The setter passed in decides which field this text fills. It also runs for blocks whose
    // value is missing or malformed, and then clears the field.
    read_metadata_dat(
        "game (\n comment \"G\"\n releaseyear \"+1994\"\n rom ( crc 00000010 )\n)\n"
        "game (\n comment \"H\"\n releaseyear 1994b\n rom ( crc 00000011 )\n)\n"
        "game (\n comment \"I\"\n releaseyear 1995\n rom ( crc 00000012 )\n)\n"
        "game (\n comment \"I again\"\n rom ( crc 00000012 )\n)\n",
        &GameMetadata::set_releaseyear, meta);
    // The quotes and the plus sign are both accepted round the number.
    EXPECT_EQ(meta[0x10].releaseyear, 1994);
    // One stray letter makes the whole number absent; the leading 1994 is not kept.
    EXPECT_EQ(meta[0x11].releaseyear, std::nullopt);
    // The first block for this CRC set 1995. The second has no year and clears it, so the last
    // block wins even when it has nothing to give.
    EXPECT_EQ(meta[0x12].releaseyear, std::nullopt);
    EXPECT_EQ(meta.size(), 3u);
}

TEST(Metadata, NumberWidthsAndTexts) {
    // Each text supplies one field, and the CRC they share, 0x20, brings the fields together in
    // one record.
    ConsoleDatabase db = build(DatTexts{
        .catalogue = "",
        .genre = "game (\n genre \"Action\"\n rom ( crc 00000020 )\n)\n",
        .developer = "game (\n developer \"Dev\"\n rom ( crc 00000020 )\n)\n",
        .publisher = "game (\n publisher \"Pub\"\n rom ( crc 00000020 )\n)\n",
        .releaseyear = "game (\n releaseyear 1991\n rom ( crc 00000020 )\n)\n",
        .releasemonth = "game (\n releasemonth 13\n rom ( crc 00000020 )\n)\n",
        .users = "game (\n users 300\n rom ( crc 00000020 )\n)\ngame (\n users 2\n rom ( crc 1 )\n)\n",
        .demo_catalogue = "",
    });
    const GameMetadata& m = db.metadata_by_crc.at(0x20);
    EXPECT_EQ(m.genre, "Action");
    EXPECT_EQ(m.developer, "Dev");
    EXPECT_EQ(m.publisher, "Pub");
    EXPECT_EQ(m.releaseyear, 1991);
    // Only the width of the number is checked, not whether such a month exists.
    EXPECT_EQ(m.releasemonth, 13);
    // 300 is over the limit of this field and comes out absent, though the record keeps its other
    // fields.
    EXPECT_EQ(m.users, std::nullopt);
    // A single digit is enough: "crc 1" is the key 1.
    EXPECT_EQ(db.metadata_by_crc.at(1).users, 2);
}

// The first block has a negative CRC and the second no rom line. Without a key there is no record
// to change, so not even an empty one may appear.
TEST(Metadata, BlockWithoutValidCrcChangesNothing) {
    std::unordered_map<std::uint32_t, GameMetadata> meta;
    read_metadata_dat("game (\n genre \"X\"\n rom ( crc -1 )\n)\ngame (\n genre \"Y\"\n)\n", &GameMetadata::set_genre,
                      meta);
    EXPECT_TRUE(meta.empty());
}

// ---- building and looking up ----

TEST(Build, DemoCatalogueIsReadAfterTheMainOne) {
    // Both catalogues are parsed into the same maps, so a lookup by SHA-1 need not know which text
    // an entry came from.
    const ConsoleDatabase db = build(DatTexts{
        .catalogue = "game (\n name \"Main\"\n rom ( crc 00000001 sha1 AA )\n)\n",
        .genre = "",
        .developer = "",
        .publisher = "",
        .releaseyear = "",
        .releasemonth = "",
        .users = "",
        .demo_catalogue = "game (\n name \"Demo\"\n rom ( crc 00000002 sha1 BB )\n)\n",
    });
    EXPECT_EQ(name_for_sha1(db, "aa"), "Main");
    EXPECT_EQ(name_for_sha1(db, "bb"), "Demo");
}

TEST(Lookup, ConcurrentFirstLookupsBuildOnce) {
    // Sixteen threads race to the first GBA lookup; the one-time initialiser hands all of them the
    // same database object.
    // Another test of this program may have built it already; then the count stays at one.
    std::atomic<bool> go{false};
    // Sized before the threads start, with one slot for each, so they write without a lock and
    // nothing is reallocated under them.
    std::vector<const ConsoleDatabase*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is by
        // reference, so the threads must be joined before this function ends.
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            (void)lookup(System::Gba, RomIdentity{"00", 0, 0});
            seen[i] = &gba_database();
        });
    }
    // Until now the threads spin, so that their first lookups start as close together as possible.
    go = true;
    // Joining also makes the threads' writes to seen visible to the checks below.
    for (auto& t : threads) t.join();
    for (const auto* db : seen) EXPECT_EQ(db, seen.front());
    // Equal pointers alone would not show that a second build had been made and thrown away, so
    // the builds are counted too.
    EXPECT_EQ(build_count(System::Gba), 1u);
}

TEST(Lookup, UnknownRomHasEveryFieldAbsent) {
    // Comparing with a default record covers every field at once, including fields added later if
    // the comparison covers them.
    EXPECT_EQ(lookup(System::Snes, RomIdentity{std::string(40, 'f'), 1, 0xFFFFFFFE}), GameRecord{});
}

// Reads the file byte for byte, with no line-end conversion. A file that cannot be opened gives an
// empty vector.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Lookup, FindsTheDemoRomBySha1) {
    // The path is fixed when the tests are built. It may be empty or name a file that is gone, and
    // the test is then skipped, not failed.
    const std::filesystem::path demo = ZELVO_DEMO_SNES;
    if (demo.empty() || !std::filesystem::exists(demo)) GTEST_SKIP() << "demo SNES image was not built";
    if (embedded_texts(System::Snes).demo_catalogue.empty()) GTEST_SKIP() << "the demo catalogue was not embedded";
    const auto rom = read_bytes(demo);
    RomIdentity id = RomIdentity::of(rom);
    id.crc32 ^= 0xFFFFFFFF;  // the name must come from the SHA-1 map
    EXPECT_EQ(lookup(System::Snes, id).name, "Zelvo Demo (World)");
    // The same hash in capitals must find the same entry. Size and CRC are zeroed, so the name has
    // to come from the hash.
    std::string upper = id.sha1;
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(lookup(System::Snes, RomIdentity{upper, 0, 0}).name, "Zelvo Demo (World)");
    // Each console has its own database, so the SNES demo is unknown when asked for as a GBA game.
    EXPECT_EQ(lookup(System::Gba, id).name, std::nullopt);
}

// ---- the full texts ----

class FullDatabase : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so the tests of this fixture need no
    // check of their own.
    void SetUp() override {
        if (!ZELVO_GAMEDB_FULL || !has_full_catalogue()) {
            GTEST_SKIP() << "the game database DATs were not found at build time (" << ZELVO_GAMEDB_DIR << ")";
        }
    }
};

// Counts the catalogue blocks that carry a name and a SHA-1, and checks each is found by it.
void expect_every_named_block_found(System system) {
    const DatTexts texts = embedded_texts(system);
    std::size_t blocks = 0;
    std::size_t found = 0;
    // Limits the printed misses to five. The comparison of the totals at the end still counts all
    // of them.
    std::size_t shown = 0;
    ConsoleDatabase scratch;
    // Read each block on its own, so a name replaced by a later block with the same SHA-1 still
    // counts as that SHA-1's entry.
    std::string_view rest = texts.catalogue;
    while (true) {
        // The line feed in the pattern ties the match to the start of a line, so the words inside
        // a name do not open a block.
        const auto start = rest.find("\ngame (");
        if (start == std::string_view::npos) break;
        const auto end = rest.find("\n)", start + 1);
        if (end == std::string_view::npos) break;
        // Leaves out the leading line feed and keeps the closing parenthesis. With start 10 and
        // end 50 the block runs from 11 for 41 characters, the last being the parenthesis at 51.
        const std::string_view block = rest.substr(start + 1, end + 2 - start - 1);
        // Resumes just after the parenthesis, so the line feed behind it is still there for the
        // next search to match.
        rest = rest.substr(end + 2);
        ConsoleDatabase one;
        read_catalogue_dat(block, one);
        // A block without a name or without a SHA-1 leaves this map empty and is not counted.
        if (one.by_sha1.empty()) continue;
        ++blocks;
        const auto& [sha1, name] = *one.by_sha1.begin();
        const GameRecord record = lookup(system, RomIdentity{sha1, 0, 0});
        const auto& full = system == System::Snes ? snes_database() : gba_database();
        // The expected name is the one in the full database, not the block's own, because a later
        // block with the same SHA-1 may have replaced it.
        if (record.name && *record.name == full.by_sha1.at(sha1)) {
            ++found;
        } else if (shown++ < 5) {
            ADD_FAILURE() << "not found: " << name << " " << sha1;
        }
    }
    std::printf("%s: %zu catalogue blocks with a name and a SHA-1, %zu found\n",
                std::string(system_name(system)).c_str(), blocks, found);
    // Guards against an empty pass: if the search found no blocks, the equality below would hold
    // at 0 and 0.
    EXPECT_GT(blocks, 1000u);
    EXPECT_EQ(found, blocks);
    ::testing::Test::RecordProperty(system == System::Snes ? "snes_blocks" : "gba_blocks", std::to_string(blocks));
}

TEST_F(FullDatabase, EverySnesCatalogueBlockIsFoundBySha1) { expect_every_named_block_found(System::Snes); }
TEST_F(FullDatabase, EveryGbaCatalogueBlockIsFoundBySha1) { expect_every_named_block_found(System::Gba); }

TEST_F(FullDatabase, CrcOnlyLookupFindsTheNameAndMetadata) {
    // '96 Zenkoku Koukou Soccer Senshuken (Japan): the first game of the SNES catalogue.
    const GameRecord record = lookup(System::Snes, RomIdentity{"", 0, 0x05FBB855});
    // The name comes from the catalogue and the two fields after it from metadata texts, all
    // joined by this CRC.
    EXPECT_EQ(record.name, "'96 Zenkoku Koukou Soccer Senshuken (Japan)");
    EXPECT_EQ(record.releaseyear, 1996);
    EXPECT_EQ(record.genre, "Sports");
    const auto& db = snes_database();
    // Some CRC with a genre: its lookup carries the metadata through.
    ASSERT_FALSE(db.metadata_by_crc.empty());
    std::size_t with_genre = 0;
    for (const auto& [crc, meta] : db.metadata_by_crc) {
        if (!meta.genre) continue;
        ++with_genre;
        EXPECT_EQ(lookup(System::Snes, RomIdentity{"", 0, crc}).genre, meta.genre);
        // Stops after 21 records with a genre, to keep the test short. The map has no fixed order,
        // so which ones are tried can differ between builds.
        if (with_genre > 20) break;
    }
    // Without this the loop could pass having compared nothing.
    EXPECT_GT(with_genre, 0u);
}

TEST_F(FullDatabase, DemoEntryIsFoundBesideTheFullCatalogue) {
    const std::filesystem::path demo = ZELVO_DEMO_SNES;
    if (demo.empty() || !std::filesystem::exists(demo)) GTEST_SKIP() << "demo SNES image was not built";
    // Uses the ROM's true identity, with SHA-1 and CRC agreeing, and checks that the demo's name
    // survives next to the full catalogue.
    EXPECT_EQ(lookup(System::Snes, RomIdentity::of(read_bytes(demo))).name, "Zelvo Demo (World)");
}

}  // namespace
}  // namespace zelvo::game_database
