// Artwork addresses, the service test, the art-entry choice, thumbnail addresses and the JSON record.

#include "zelvo/core-api/metadata.hpp"

#include <gtest/gtest.h>

namespace zelvo::metadata {
namespace {

const std::string sha = "0123456789abcdef0123456789abcdef01234567";

// The base is taken from artwork_base_url(), not from a literal, so the check also holds when the
// variable replaces it. One hash under two systems must give two addresses, which needs the slug
// in the path.
TEST(ArtworkUrl, JoinsBaseSlugAndIdentity) {
    EXPECT_EQ(artwork_url({sha, System::Snes}), fmt::format("{}/snes/{}", artwork_base_url(), sha));
    EXPECT_EQ(artwork_url({sha, System::Gba}), fmt::format("{}/gba/{}", artwork_base_url(), sha));
    EXPECT_NE(artwork_url({sha, System::Snes}), artwork_url({sha, System::Gba}));
}

// In the second case & becomes %26, = becomes %3D, # becomes %23 and the space %20, while the
// slash between kind and region stays as it is.
TEST(ArtUrl, EncodesTheEntryKeepingSlash) {
    EXPECT_EQ(art_url({sha, System::Snes}, "box-front/us"), artwork_url({sha, System::Snes}) + "?art=box-front/us");
    // A reply cannot add parameters or a fragment to the address.
    EXPECT_EQ(art_url({sha, System::Snes}, "box-front/us&key=1#x y"),
              artwork_url({sha, System::Snes}) + "?art=box-front/us%26key%3D1%23x%20y");
}

TEST(ServiceUrl, DefaultBaseIsTheServiceAndItsOwnHost) {
    // The comparisons below use the built-in constants, unlike the tests above, so they could fail
    // once the variable replaces the base.
    if (std::getenv("ZELVO_ARTWORK_BASE")) GTEST_SKIP() << "ZELVO_ARTWORK_BASE replaces the base";
    EXPECT_EQ(artwork_base_url(), ARTWORK_BASE_URL);
    EXPECT_EQ(artwork_service_host(), ARTWORK_SERVICE_HOST);
    EXPECT_TRUE(is_artwork_service_url(artwork_url({sha, System::Snes})));
}

struct UrlCase {
    const char* label;
    std::string url;  // "{}" is the service host
    bool accepted;
};

class IsArtworkServiceUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IsArtworkServiceUrl, Decides) {
    std::string host(artwork_service_host());
    // fmt::runtime is needed because the pattern is a table value, which fmt cannot check at
    // compile time. Filling in the host here lets the same rows serve the built-in host and a
    // replaced one.
    const std::string url = fmt::format(fmt::runtime(GetParam().url), host);
    EXPECT_EQ(is_artwork_service_url(url), GetParam().accepted) << url;
}

// Port 443 may be written out because it is the https default, but it does not make http
// acceptable. User information is refused even with an empty user name. In host_in_user the
// service host stands before the @, so the real host is what follows it; suffix_host and
// other_host show that the name must be the whole host, not its beginning or a part of the path.
// gtest builds test names from the labels, so these must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Addresses, IsArtworkServiceUrl,
                         ::testing::Values(UrlCase{"plain", "https://{}/snes/x", true},
                                           UrlCase{"explicit_443", "https://{}:443/snes/x?art=a#f", true},
                                           UrlCase{"no_path", "https://{}", true},
                                           UrlCase{"port_8443", "https://{}:8443/snes/x", false},
                                           UrlCase{"http", "http://{}/snes/x", false},
                                           UrlCase{"http_443", "http://{}:443/snes/x", false},
                                           UrlCase{"user_name", "https://user@{}/snes/x", false},
                                           UrlCase{"password", "https://:secret@{}/snes/x", false},
                                           UrlCase{"user_and_password", "https://u:p@{}/snes/x", false},
                                           UrlCase{"other_host", "https://evil.example/{}", false},
                                           UrlCase{"suffix_host", "https://{}.evil.example/", false},
                                           UrlCase{"host_in_user", "https://{}@evil.example/", false},
                                           UrlCase{"not_a_url", "{} snes", false}, UrlCase{"empty", "", false}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(IsArtworkServiceUrlCase, UpperCaseHostPasses) {
    std::string host(artwork_service_host());
    // toupper needs a value that fits an unsigned char, and a plain char can be negative, so it is
    // cast first.
    for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(is_artwork_service_url("https://" + host + "/snes/x"));
}

// ---- pick_art_variant ----

struct PickCase {
    const char* label;
    std::vector<std::string> art;
    std::string kind;
    std::vector<Region> regions;
    std::optional<std::string> chosen;
};

class PickArtVariant : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickArtVariant, Chooses) {
    const auto& c = GetParam();
    EXPECT_EQ(pick_art_variant(c.art, c.kind, c.regions), c.chosen);
}

// Region keys are tried in their own order, not in that of the list: code 15 takes us although fr
// stands first. Codes 99 and 200 try wor first; without such an entry, code 99 falls back to jp
// before de. With code 1, us_v2 wins over us because it comes first in the list, so a key also
// matches an entry with more text after it. The kind must match up to the slash: box does not find
// box-front/us.
INSTANTIATE_TEST_SUITE_P(
    Table, PickArtVariant,
    ::testing::Values(
        PickCase{"finland_prefers_ss",
                 {"box-front/eu", "box-front/ss"},
                 "box-front",
                 {Region::from_code(4)},
                 "box-front/ss"},
        PickCase{"canada_prefers_us",
                 {"box-front/fr", "box-front/us"},
                 "box-front",
                 {Region::from_code(15)},
                 "box-front/us"},
        PickCase{"no_region_eu_before_jp", {"box-front/jp", "box-front/eu"}, "box-front", {}, "box-front/eu"},
        PickCase{"other_tries_wor_first",
                 {"box-front/us", "box-front/wor"},
                 "box-front",
                 {Region::from_code(200)},
                 "box-front/wor"},
        PickCase{"other_then_fallback",
                 {"box-front/jp", "box-front/de"},
                 "box-front",
                 {Region::from_code(99)},
                 "box-front/jp"},
        PickCase{"suffix_entry_first_in_list",
                 {"box-front/us_v2", "box-front/us"},
                 "box-front",
                 {Region::from_code(1)},
                 "box-front/us_v2"},
        PickCase{
            "usa_is_not_us", {"box-front/usa", "box-back/us"}, "box-front", {Region::from_code(1)}, "box-front/usa"},
        PickCase{"box_is_not_box_front", {"box-front/us"}, "box", {Region::from_code(1)}, std::nullopt},
        PickCase{"no_entry_of_kind", {"wheel/us", "box-back/eu"}, "box-front", {}, std::nullopt},
        PickCase{"case_matters", {"box-front/US"}, "box-front", {Region::from_code(1)}, "box-front/US"},
        PickCase{"japan", {"box-front/us", "box-front/jp"}, "box-front", {Region::from_code(0)}, "box-front/jp"},
        PickCase{"empty_list", {}, "box-front", {Region::from_code(0)}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.label); });

// The region's tag is the row index, so 19 rows cover tags 0 to 18, the last for codes without a
// name. A row moved or left out would give regions the wrong keys.
TEST(RegionArtKeys, TableHasOneRowPerTag) {
    EXPECT_EQ(REGION_ART_KEYS.size(), 19u);
    EXPECT_EQ(REGION_ART_KEYS[15][2], "fr");
    EXPECT_EQ(REGION_ART_KEYS[18][0], "wor");
}

// ---- thumbnails ----

TEST(ThumbnailUrl, ReplacesAndEncodes) {
    // Outer blanks are trimmed, then &, : and ? become underscores, and the result is
    // percent-encoded, with é as its two UTF-8 bytes C3 A9. Encoding before replacing would leave
    // %26 where the underscore belongs.
    EXPECT_EQ(thumbnail_url(System::Snes, "  A&B: C? (USA) é "),
              fmt::format("{}/Nintendo_-_Super_Nintendo_Entertainment_System/master/Named_Boxarts/"
                          "A_B_%20C_%20%28USA%29%20%C3%A9.png",
                          THUMBNAIL_BASE_URL));
    EXPECT_EQ(thumbnail_url(System::Gba, "x/y"),
              fmt::format("{}/Nintendo_-_Game_Boy_Advance/master/Named_Boxarts/x_y.png", THUMBNAIL_BASE_URL));
    // U+3000 is a space outside ASCII and is trimmed too, so nothing is left of the name and there
    // is no address.
    EXPECT_EQ(thumbnail_url(System::Snes, " \t\u3000 "), std::nullopt);
    EXPECT_EQ(thumbnail_url(System::Snes, ""), std::nullopt);
}

// Each listed character gives one underscore, while ~ and é stay. percent_encode writes a space as
// %20, not as a plus.
TEST(SanitizeThumbnailName, ReplacesTheElevenCharacters) {
    EXPECT_EQ(sanitize_thumbnail_name("&*/:`<>?\\|\"ok~é"), "___________ok~é");
    EXPECT_EQ(percent_encode("-._~aZ9 +"), "-._~aZ9%20%2B");
}

TEST(NoBoxFrontArt, NamesTheIdentity) {
    EXPECT_EQ(cover::no_box_front_art({sha, System::Gba}), "no box front art for " + sha);
}

// ---- from_json ----

TEST(FromJson, AcceptsTheObjectShapeWithExtraMembers) {
    const auto m = Metadata::from_json(std::string_view(
        R"( {"extra": {"a": [1, 2.5e3, null, true]}, "art": ["box-front/us", "wheel/eu"], "title": "Zelvo \u00e9\n"} )"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->title, "Zelvo é\n");
    EXPECT_EQ(m->art, (std::vector<std::string>{"box-front/us", "wheel/eu"}));
}

// The array form is positional, title first and art second, and an empty art list is valid.
TEST(FromJson, AcceptsTheTwoElementArray) {
    const auto m = Metadata::from_json(std::string_view(R"(["T", []])"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->title, "T");
    EXPECT_TRUE(m->art.empty());
}

TEST(FromJson, AcceptsBytes) {
    const std::string body = R"({"title":"T","art":["a/b"]})";
    const auto m = Metadata::from_json(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->art.front(), "a/b");
}

struct JsonErrorCase {
    const char* label;
    std::string_view body;
    std::string message;
};

class FromJsonError : public ::testing::TestWithParam<JsonErrorCase> {};

TEST_P(FromJsonError, Reports) {
    const auto m = Metadata::from_json(GetParam().body);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), GetParam().message);
}

// Columns count from 1. A missing field is reported at the closing brace, so {"art": []} gives
// column 11, and a duplicate at the closing quote of the second key, 31 for art. With both fields
// missing, title is the one named. A third array element is trailing text and not a length error,
// since the record is complete after two. An empty body gives column 0, and a line break restarts
// the column, as in duplicate_title.
INSTANTIATE_TEST_SUITE_P(
    Messages, FromJsonError,
    ::testing::Values(
        JsonErrorCase{"missing_title", R"({"art": []})", "missing field `title` at line 1 column 11"},
        JsonErrorCase{"missing_art", R"({"title": "t"})", "missing field `art` at line 1 column 14"},
        JsonErrorCase{"missing_both_title_first", "{}", "missing field `title` at line 1 column 2"},
        JsonErrorCase{"duplicate_art", R"({"title": "t", "art": [], "art": []})",
                      "duplicate field `art` at line 1 column 31"},
        JsonErrorCase{"duplicate_title", "{\"title\": \"t\",\n\"title\": \"u\"}",
                      "duplicate field `title` at line 2 column 7"},
        JsonErrorCase{"empty_array", "[]",
                      "invalid length 0, expected struct Metadata with 2 elements at line 1 column 2"},
        JsonErrorCase{"one_element", R"(["t"])",
                      "invalid length 1, expected struct Metadata with 2 elements at line 1 column 5"},
        JsonErrorCase{"three_elements", R"(["t", [], 1])", "trailing characters at line 1 column 11"},
        JsonErrorCase{"number_root", "5", "invalid type: integer `5`, expected struct Metadata at line 1 column 1"},
        JsonErrorCase{"string_root", R"("x")",
                      "invalid type: string \"x\", expected struct Metadata at line 1 column 3"},
        JsonErrorCase{"art_not_array", R"({"title": "t", "art": {}})",
                      "invalid type: map, expected a sequence at line 1 column 24"},
        JsonErrorCase{"title_not_string", R"({"title": 1.5, "art": []})",
                      "invalid type: floating point `1.5`, expected a string at line 1 column 13"},
        JsonErrorCase{"art_element_not_string", R"({"title": "t", "art": [null]})",
                      "invalid type: null, expected a string at line 1 column 27"},
        JsonErrorCase{"text_after_value", R"(["t", []] x)", "trailing characters at line 1 column 11"},
        JsonErrorCase{"empty_body", "", "EOF while parsing a value at line 1 column 0"},
        JsonErrorCase{"unterminated_object", R"({"title": "t")", "EOF while parsing an object at line 1 column 13"},
        JsonErrorCase{"bad_literal", R"({"x": tru})", "expected ident at line 1 column 10"},
        JsonErrorCase{"raw_control_character", "[\"a\x01\", []]",
                      "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(FromJson, DeepNestingIsRefusedNotOverflowed) {
    // The arrays sit under a member that is otherwise skipped, so the depth limit must hold there
    // too; recursing 100000 levels could exhaust the stack. They are never closed, yet the limit
    // is reported and not the end of input.
    std::string body = R"({"x": )" + std::string(100000, '[');
    const auto m = Metadata::from_json(body);
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::metadata
