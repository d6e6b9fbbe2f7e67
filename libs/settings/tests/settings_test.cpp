// The settings file: reading and its checks, the API key, the locked update with its three-way
// merge, the lock shared by two processes, and the atomic replace.

#include "zelvo/settings/settings.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "zelvo/common/file_io.hpp"
#include "zelvo/test-support/file_size_limit.hpp"
#include "zelvo/test-support/read_only.hpp"
#include "zelvo/test-support/special_files.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::settings {
namespace {

namespace fs = std::filesystem;
using test_support::make_special_file;
using test_support::SpecialFile;

// A frontend record with two keys, like a program's preferences.
struct Prefs {
    std::int64_t x = 1;
    std::int64_t y = 2;

    std::optional<toml::table> to_toml() const { return toml::table{{"x", x}, {"y", y}}; }
    static std::optional<Prefs> from_toml(const toml::node& node) {
        const toml::table* t = node.as_table();
        if (!t) return std::nullopt;
        Prefs p;
        // A missing key keeps its default, but one of another type refuses the whole record. That
        // is how LoadFrontendDefaultsAndRefusesWrongTypes gets its error for x = "ten".
        if (const auto* v = t->get("x")) {
            if (!v->is_integer()) return std::nullopt;
            p.x = v->as_integer()->get();
        }
        if (const auto* v = t->get("y")) {
            if (!v->is_integer()) return std::nullopt;
            p.y = v->as_integer()->get();
        }
        return p;
    }
};
// Checks here that Prefs fits the concept, so a change of its conversions is reported at this line
// and not inside the templates that use it.
static_assert(FrontendRecord<Prefs>);

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The stream is closed on return, so a load or a read that follows
// sees the full text.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

toml::table parse_file(const fs::path& path) { return toml::parse(read_text(path)); }

// Counts the direct entries of the folder, without "." and "..". The tests use it to show that a
// write left no temporary behind.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Fixture for tests on one settings file. SetUp makes only dir_, not the "nested" folder that
// path_ lies in, so a first change has to create that folder itself. Tests that need a file call
// prepare, or write one themselves to choose when the store reads it.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("zelvo-settings-{}-{}", ::getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // The name of a parameterised test contains a slash, as in "ReportsTypeErrors/syntax", so
        // dir_ may be two levels deep and a plain create_directory would fail.
        fs::create_directories(dir_);
        path_ = dir_ / "nested" / "settings.toml";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts this process over on the file, as a program that starts now would.
    void restart() { replace_store(SettingsStore::load(path_)); }

    // The text must be on disk before restart, because the store is built from what the load
    // finds. Tests that write to path_ after this call play another program that changes the file
    // behind the store.
    void prepare(std::string_view text) {
        fs::create_directories(path_.parent_path());
        write_text(path_, text);
        restart();
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(SettingsTest, MissingFileReadsEmptyAndFirstChangeCreatesIt) {
    // A missing file is no error: the store starts out empty and changes are allowed.
    restart();
    EXPECT_EQ(api_key(), "");
    EXPECT_EQ(authorization_header(), std::nullopt);
    ASSERT_TRUE(set_api_key("  abc-123  "));
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_TRUE(fs::exists(dir_ / "nested" / "settings.toml.lock"));
    EXPECT_EQ(parse_file(path_)["artwork"]["api_key"].value<std::string>(), "abc-123");
    EXPECT_EQ(api_key(), "abc-123");
    EXPECT_EQ(authorization_header(), "Bearer abc-123");
    // Only the owner may read a file that holds the key.
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, ReplaceKeepsTheModeOfTheFile) {
    prepare("[artwork]\napi_key = \"a\"\n");
    // 0640 differs from the 0600 that a new file gets, so a replacement that took the default for
    // new files would be noticed.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_TRUE(set_api_key("b"));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

struct KeyCase {
    const char* label;
    std::string_view input;
    // An empty string here is an accepted blank key, which is not the same as no value.
    std::optional<std::string> key;  // none: refused
};

class NormalizeApiKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NormalizeApiKey, TrimsAndChecks) {
    const auto got = normalize_api_key(GetParam().input);
    // got holds either the trimmed key or an error text, so each branch first settles which of the
    // two it may read.
    if (GetParam().key) {
        EXPECT_EQ(got, *GetParam().key);
    } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "API key must contain printable ASCII characters only");
    }
}

// Trimming comes before the check: U+3000 and U+00A0 are not ASCII, yet at the ends they go and
// "k" remains. What is left must lie within 0x20 to 0x7e, so an inner space passes, while an inner
// tab (0x09) and DEL (0x7f) are refused.
INSTANTIATE_TEST_SUITE_P(Keys, NormalizeApiKey,
                         ::testing::Values(KeyCase{"blanks_trimmed", " \t key \n", "key"},
                                           KeyCase{"unicode_space_trimmed", "\u3000k\u00a0", "k"},
                                           KeyCase{"inner_space_kept", "a b", "a b"},
                                           KeyCase{"inner_tab_refused", "a\tb", std::nullopt},
                                           KeyCase{"non_ascii_refused", "cl\u00e9", std::nullopt},
                                           KeyCase{"del_refused", "a\x7f", std::nullopt}, KeyCase{"empty", "", ""},
                                           KeyCase{"all_blank", "   ", ""}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(SettingsTest, BlankKeyStoresEmptyStringAndNoHeader) {
    restart();
    // The key is trimmed to nothing and still stored, as an empty string. An empty key yields no
    // header, where "Bearer " with nothing after it would be useless.
    ASSERT_TRUE(set_api_key("   "));
    EXPECT_EQ(parse_file(path_)["artwork"]["api_key"].value<std::string>(), "");
    EXPECT_EQ(authorization_header(), std::nullopt);
    const auto refused = set_api_key("k\u00e9y");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "API key must contain printable ASCII characters only");
}

TEST_F(SettingsTest, InvalidTomlIsPreservedAndEveryChangeRefused) {
    const std::string broken = "[artwork\napi_key = \"x\"\n# keep me\n";
    prepare(broken);
    const std::string message = "Invalid settings TOML; original file preserved";
    // The failed load does not throw or stop the program. The store keeps the reason, and each
    // later read or change answers with it.
    EXPECT_EQ(api_key().error(), message);
    EXPECT_EQ(set_api_key("k").error(), message);
    EXPECT_EQ(save_frontend("debugger", Prefs{}).error(), message);
    EXPECT_EQ(load_frontend<Prefs>("debugger").error(), message);
    // This result has no room for a reason, so a broken file looks the same here as a missing key.
    EXPECT_EQ(authorization_header(), std::nullopt);
    EXPECT_EQ(read_text(path_), broken);
    // The refusal comes before the lock is taken, so not even a lock file appears beside the
    // broken file.
    EXPECT_FALSE(fs::exists(lock_path(path_)));
}

TEST_F(SettingsTest, SpecialAndHugeFilesAreRefusedUnreadAndKept) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    // None of these may be read to find out what it is: a FIFO without a writer blocks, /dev/zero
    // never ends, and the sparse file would fill 1 GiB of memory. The reasons therefore come from
    // the file's type and size.
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_TRUE(make_special_file(SpecialFile::Fifo, p)); },
         "a named pipe is not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { ASSERT_TRUE(make_special_file(SpecialFile::DevZero, p)); },
         "a character device is not a regular file"},
        {"sparse 1 GiB",
         [](const fs::path& p) {
             // resize_file needs an existing file. Growing an empty one gives the size without
             // writing the data.
             write_text(p, "");
             fs::resize_file(p, 1ull << 30);
         },
         "settings file of 1073741824 bytes exceeds the 4 MiB limit"},
    };
    fs::create_directories(path_.parent_path());
    for (const Case& c : cases) {
        // Removes what the previous case left. For the link to /dev/zero that is the link itself,
        // not the device.
        fs::remove(path_);
        c.make(path_);
        // A hang is caught by the bound, and the FIFO then opened for writing so the reader ends.
        auto loading = std::async(std::launch::async, [&] { return SettingsStore::load(path_); });
        if (loading.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
            // O_NONBLOCK lets this open return at once even when no reader has the FIFO open.
            // Without it the rescue could hang as well.
            const int unblock = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << c.label << " hung";
            (void)loading.get();
            if (unblock >= 0) ::close(unblock);
            continue;
        }
        // The load returns a store in any case; its failure shows only in the calls below.
        replace_store(loading.get());
        const std::string message = fmt::format("Cannot read settings at {}: {}", path_.string(), c.reason);
        EXPECT_EQ(api_key().error(), message) << c.label;
        EXPECT_EQ(set_api_key("k").error(), message) << c.label;
        // symlink_status looks at the link itself, so the check is that the link was kept and not
        // that its target exists.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path_))) << c.label;
    }
    // The path still holds the last case, the sparse file, at its full 1073741824 bytes: the
    // refused change neither cut nor replaced it.
    EXPECT_EQ(fs::file_size(path_), 1ull << 30);
}

struct DocCase {
    const char* label;
    std::string_view text;
    std::string error;
};

// Combines the folder of SettingsTest with a parameter, so each case works on a file of its own.
class ReadDocument : public SettingsTest, public ::testing::WithParamInterface<DocCase> {};

TEST_P(ReadDocument, ReportsTypeErrors) {
    fs::create_directories(path_.parent_path());
    write_text(path_, GetParam().text);
    // Reads the file directly and leaves the store of the process out of it.
    const auto doc = read_document(path_);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), GetParam().error);
}

// Checks run in a fixed order: with both sections wrong, artwork is the one reported. A key in the
// file meets the same ASCII rule as one that is set, so an "é" written by hand is refused on
// reading too.
INSTANTIATE_TEST_SUITE_P(
    Checks, ReadDocument,
    ::testing::Values(DocCase{"artwork_number", "artwork = 5\n", "artwork must be a table"},
                      DocCase{"frontends_string", "frontends = \"x\"\n", "frontends must be a table"},
                      DocCase{"artwork_checked_first", "artwork = 1\nfrontends = 2\n", "artwork must be a table"},
                      DocCase{"api_key_number", "[artwork]\napi_key = 5\n", "artwork.api_key must be a string"},
                      DocCase{"api_key_non_ascii", "[artwork]\napi_key = \"\u00e9\"\n",
                              "API key must contain printable ASCII characters only"},
                      DocCase{"syntax", "a = = 1", "Invalid settings TOML; original file preserved"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(SettingsTest, InvalidUtf8CannotBeRead) {
    fs::create_directories(path_.parent_path());
    // The byte 0xff occurs in no valid UTF-8 text. It is reported as a file that cannot be read,
    // not as invalid TOML.
    write_text(path_, "a = \"\xff\"\n");
    const auto doc = read_document(path_);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(),
              fmt::format("Cannot read settings at {}: stream did not contain valid UTF-8", path_.string()));
}

TEST_F(SettingsTest, UnreadablePathReportsTheSystemError) {
    fs::create_directories(path_);  // a folder where the file should be
    const auto doc = read_document(path_);
    ASSERT_FALSE(doc);
    // Only the start is compared, since the rest is the system's own wording.
    EXPECT_TRUE(doc.error().starts_with(fmt::format("Cannot read settings at {}: ", path_.string()))) << doc.error();
}

TEST_F(SettingsTest, OtherProgramsKeysSurviveAndOwnChangesMerge) {
    prepare("top = 1\n[frontends.launcher]\nvolume = 3\n[frontends.debugger]\nx = 1\ny = 2\nfuture = \"keep\"\n");
    auto prefs = load_frontend<Prefs>("debugger");
    ASSERT_TRUE(prefs) << prefs.error();
    // Another program changes x of this table on disk after the load.
    std::string text = read_text(path_);
    // Written past the store, which is not restarted: it still has x = 1 as the base for the save
    // below.
    text.replace(text.find("x = 1"), 5, "x = 7");
    write_text(path_, text);
    // The save now sees base {1, 2}, record {1, 9} and a file with {7, 2}. x equals its base, so
    // the 7 on disk stays; y differs from its base, so 9 is written.
    prefs->y = 9;
    ASSERT_TRUE(save_frontend("debugger", *prefs));
    auto file = parse_file(path_);
    EXPECT_EQ(file["frontends"]["debugger"]["x"].value<std::int64_t>(), 7);
    EXPECT_EQ(file["frontends"]["debugger"]["y"].value<std::int64_t>(), 9);
    // Prefs does not know this key, so the record lacks it. It must not be mistaken for a key the
    // program dropped.
    EXPECT_EQ(file["frontends"]["debugger"]["future"].value<std::string>(), "keep");
    EXPECT_EQ(file["frontends"]["launcher"]["volume"].value<std::int64_t>(), 3);
    EXPECT_EQ(file["top"].value<std::int64_t>(), 1);
}

TEST_F(SettingsTest, SaveWithoutLoadKeepsUnknownKeys) {
    prepare("[frontends.debugger]\nx = 5\nfuture = 1\n");
    // Nothing was loaded, so there is no base to compare with. Both fields are written, x over the
    // 5 and y as a new key, and nothing is removed.
    ASSERT_TRUE(save_frontend("debugger", Prefs{3, 4}));
    auto file = parse_file(path_);
    EXPECT_EQ(file["frontends"]["debugger"]["x"].value<std::int64_t>(), 3);
    EXPECT_EQ(file["frontends"]["debugger"]["y"].value<std::int64_t>(), 4);
    EXPECT_EQ(file["frontends"]["debugger"]["future"].value<std::int64_t>(), 1);
}

// A record whose key set changes, to show that a key dropped from the record leaves the file.
struct Loose {
    toml::table table;
    std::optional<toml::table> to_toml() const { return table; }
    static std::optional<Loose> from_toml(const toml::node& node) {
        if (!node.is_table()) return std::nullopt;
        // Takes the table as it is, so a record that was loaded holds every key of the file,
        // unlike Prefs.
        return Loose{*node.as_table()};
    }
};

TEST_F(SettingsTest, KeyDroppedFromTheRecordIsRemoved) {
    prepare("[frontends.p]\nold = 1\nkeep = 2\n[frontends.p.nested]\na = 1\nb = 2\n");
    auto loose = load_frontend<Loose>("p");
    ASSERT_TRUE(loose);
    // A key that the base has and the record lacks counts as dropped. The merge goes into nested
    // tables by the same rule, so b goes while a, next to it, stays.
    loose->table.erase("old");
    loose->table["nested"].as_table()->erase("b");
    ASSERT_TRUE(save_frontend("p", *loose));
    auto file = parse_file(path_);
    EXPECT_FALSE(file["frontends"]["p"]["old"]);
    EXPECT_EQ(file["frontends"]["p"]["keep"].value<std::int64_t>(), 2);
    EXPECT_EQ(file["frontends"]["p"]["nested"]["a"].value<std::int64_t>(), 1);
    EXPECT_FALSE(file["frontends"]["p"]["nested"]["b"]);
}

// Floats as the shortest decimal that reads back as the same double, always a float in TOML; the
// texts are those of the shortest round-trip form (0.95F widened is 0.949999988079071044921875).
TEST_F(SettingsTest, FloatsAreWrittenInTheShortestForm) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {static_cast<double>(0.95F), "0.949999988079071"},
        {static_cast<double>(0.8F), "0.800000011920929"},
        {static_cast<double>(0.3F), "0.30000001192092896"},
        {static_cast<double>(1.1F), "1.100000023841858"},
        {1.0, "1.0"},
        {2.0, "2.0"},
        {0.75, "0.75"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    toml::table table;
    // The index in the key ties each line of the file to its case. With one key for all values,
    // only the last would be left.
    for (std::size_t i = 0; i < std::size(cases); ++i) table.insert_or_assign(fmt::format("f{}", i), cases[i].value);
    prepare("");
    ASSERT_TRUE(save_frontend("p", Loose{table}));
    const std::string text = read_text(path_);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The newlines on both sides make it match a whole line. Without the last one, "f8 = 0.1"
        // would also be found in a longer "f8 = 0.10000000000000001".
        EXPECT_NE(text.find(fmt::format("\nf{} = {}\n", i, cases[i].text)), std::string::npos)
            << cases[i].text << " in\n"
            << text;
    }
    const toml::table back = parse_file(path_);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Gives null for an integer, so a 1.0 written as "1" fails here even though the number is
        // the same.
        const auto* read = back["frontends"]["p"][fmt::format("f{}", i)].as_floating_point();
        ASSERT_NE(read, nullptr) << i;
        // Exact comparison is meant, as the text has to read back as the same double. It cannot
        // tell -0.0 from 0.0; the sign is covered by the text check above.
        EXPECT_EQ(read->get(), cases[i].value) << cases[i].text;
    }
}

TEST_F(SettingsTest, LoadFrontendDefaultsAndRefusesWrongTypes) {
    prepare("[frontends.good]\nx = 10\n[frontends.bad]\nx = \"ten\"\n");
    EXPECT_EQ(load_frontend<Prefs>("good")->x, 10);
    // A program without a table gets its defaults and no error, so y is 2.
    EXPECT_EQ(load_frontend<Prefs>("missing")->y, 2);
    // The name in the message is the one passed to load_frontend.
    EXPECT_EQ(load_frontend<Prefs>("bad").error(), "Invalid bad settings");
}

TEST_F(SettingsTest, NonTableSectionsAreRefused) {
    prepare("");
    // Another program turns frontends into a plain value after this one loaded.
    fs::create_directories(path_.parent_path());
    write_text(path_, "frontends = 3\n");
    // The store was loaded from a valid empty file, so this error can only come from reading the
    // file again during the save.
    EXPECT_EQ(save_frontend("debugger", Prefs{}).error(), "frontends must be a table");
    EXPECT_EQ(read_text(path_), "frontends = 3\n");
}

// String values that a writer using literal or multi-line strings gets wrong: `'''` inside a
// literal string ends it early (and lets the rest of the value become keys), and a newline right
// after an opening triple quote is dropped by every reader.
struct StringCase {
    const char* label;
    std::string_view file;   // the settings file before the change, with one key `s`
    std::string_view value;  // what `s` holds
};

class StringValues : public SettingsTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringValues, SurviveAChangeOfTheFile) {
    prepare(GetParam().file);
    ASSERT_TRUE(read_document(path_)) << "fixture must be valid";
    // Changes another key on purpose: the file is written anew as a whole, so s passes through the
    // writer although nobody touched it.
    ASSERT_TRUE(set_api_key("k"));
    const auto reread = read_document(path_);
    ASSERT_TRUE(reread) << reread.error() << "\n" << read_text(path_);
    // The complete expected document, so a key that escaped from the string, such as b = 1, would
    // make the comparison fail.
    const toml::table want{{"s", std::string(GetParam().value)}, {"artwork", toml::table{{"api_key", "k"}}}};
    // Compares values, not text, so the writer is free to pick another quoting than the fixture's.
    EXPECT_TRUE(values_equal(*reread, want)) << read_text(path_);
    // A later start reads the file and may change it again.
    restart();
    EXPECT_EQ(api_key(), "k");
    EXPECT_TRUE(set_api_key("k2"));
}

// The two texts are escaped at different levels. In the file, "\\n" is a backslash and an n, which
// TOML turns into a newline, so s stays on one line there. In the value, "\n" is the newline
// itself.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, StringValues,
    ::testing::Values(StringCase{"triple_single_quotes_cannot_inject_keys", "s = \"x'''\\nb = 1\\nc = '''y\"\n",
                                 "x'''\nb = 1\nc = '''y"},
                      StringCase{"value_ending_in_triple_single_quotes_breaks_no_file", "s = \"x'''\\n\"\n", "x'''\n"},
                      StringCase{"single_quote_and_newline", "s = \"it's\\nfine\"\n", "it's\nfine"},
                      StringCase{"leading_newline", "s = \"\\nafter\"\n", "\nafter"},
                      StringCase{"triple_double_quotes", "s = \"a\\\"\\\"\\\"\\nb\"\n", "a\"\"\"\nb"},
                      StringCase{"backslashes_and_tab", "s = 'C:\\dir\\x\ty'\n", "C:\\dir\\x\ty"}),
    [](const auto& p) { return std::string(p.param.label); });

// Keys that must be quoted: a quote, tab or newline among bare characters, and the empty key. A
// newline in front of `api_key` must not turn the key into the API key.
TEST_F(SettingsTest, KeysThatNeedQuotesSurviveAChange) {
    prepare("\"it's\" = 1\n\"a\\tb\" = 2\n\"\" = 3\n[artwork]\n\"\\napi_key\" = \"x\"\n");
    ASSERT_TRUE(set_api_key("k"));
    const auto reread = read_document(path_);
    ASSERT_TRUE(reread) << reread.error() << "\n" << read_text(path_);
    // The key with the newline in front and the real api_key must end up side by side, "x" in the
    // one and "k" in the other.
    const toml::table want{
        {"it's", 1}, {"a\tb", 2}, {"", 3}, {"artwork", toml::table{{"\napi_key", "x"}, {"api_key", "k"}}}};
    EXPECT_TRUE(values_equal(*reread, want)) << read_text(path_);
}

// Random text from the characters that need quoting or escaping, as values and as keys of a
// program's table: each must come back from the file byte for byte.
TEST_F(SettingsTest, RandomStringsSurviveSaveAndReload) {
    static constexpr std::string_view pieces[] = {
        "'",       "\"",   "\\",   "'''",    "\"\"\"", "\n",     "\r\n",   "\t",         "\x01",
        "\x1b",    "\x1f", "\x7f", "=",      "[",      "]",      "#",      " ",          ".",
        "a",       "Z",    "0",    "\u00e9", "\u2028", "\ufeff", "\u00a0", "\U0001f600", "\u65e5\u672c",
        "\\u0041",
    };
    // A fixed seed, so that a failing round comes up again on the next run with the same library.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    // Zero is included, so empty values occur as well, together with keys that are only the
    // prefix.
    std::uniform_int_distribution<int> length(0, 12);
    const auto random_text = [&] {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
        return text;
    };
    restart();
    for (int round = 0; round < 20; ++round) {
        Loose record;
        std::vector<std::string> values;
        for (int i = 0; i < 16; ++i) {
            values.push_back(random_text());
            record.table.insert_or_assign(fmt::format("v{:02}", i), values.back());
            // The numbered prefix keeps the keys apart when two random texts are equal, so each
            // round stores 32 keys: 16 fixed ones and 16 that carry the text.
            record.table.insert_or_assign(fmt::format("k{:02}", i) + values.back(), i);
        }
        ASSERT_TRUE(save_frontend("p", record)) << "round " << round;
        // Starts over from the file, so the comparison sees what was written and not what the
        // store remembers. The load that follows is also the base for the next round's save.
        restart();
        const auto loaded = load_frontend<Loose>("p");
        ASSERT_TRUE(loaded) << loaded.error() << "\n" << read_text(path_);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(loaded->table[fmt::format("v{:02}", i)].value<std::string>(), values[i])
                << "round " << round << "\n"
                << read_text(path_);
            ASSERT_EQ(loaded->table[fmt::format("k{:02}", i) + values[i]].value<std::int64_t>(),
                      static_cast<std::int64_t>(i))
                << "round " << round << "\n"
                << read_text(path_);
        }
        // The k keys change with every round. One of the previous round that was not removed would
        // raise the count above 32.
        EXPECT_EQ(loaded->table.size(), record.table.size());
    }
}

// A value the writer cannot reproduce (a program's text that is not UTF-8 would come back as other
// characters) is refused before anything is written.
TEST_F(SettingsTest, TextThatDoesNotReadBackIsNotWritten) {
    const std::string before = "[frontends.p]\nname = \"old\"\n";
    prepare(before);
    // 0xe9 is "é" in Latin-1, but alone at the end of a string it is an incomplete UTF-8 sequence.
    const Loose record{toml::table{{"name", "caf\xe9"}}};
    const auto done = save_frontend("p", record);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Cannot encode settings");
    EXPECT_EQ(read_text(path_), before);
    // The refused value must not have reached the store either, so the program still reads the old
    // name.
    EXPECT_EQ(load_frontend<Loose>("p")->table["name"].value<std::string>(), "old");
    // The refusal has to leave no half-written temporary beside the settings file.
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
        EXPECT_FALSE(file_io::detail::is_temporary_name(entry.path().filename().string())) << entry.path();
    }
}

TEST(MergeValue, BaseEqualToNewChangesNothing) {
    Value target = clone(toml::table{{"a", 1}});
    const toml::table same{{"a", 2}};
    // Base and new value are the same object, so the program changed nothing and the target's 1
    // stays, though the record says 2.
    merge_value(target, &same, same);
    EXPECT_TRUE(values_equal(*target, toml::table{{"a", 1}}));
}

TEST(MergeValue, TableCases) {
    Value target = clone(toml::table{{"a", 1}, {"b", 2}, {"keep", 3}, {"t", toml::table{{"u", 1}}}});
    const toml::table base{{"a", 1}, {"b", 2}, {"gone", 0}, {"t", toml::table{{"u", 1}}}};
    const toml::table next{{"a", 5}, {"b", 2}, {"t", 4}, {"n", toml::table{{"v", 1}}}};
    // Traced by key: a differs from its base and becomes 5, b does not and stays, keep is unknown
    // to both sides and stays. gone is dropped but already absent from the target, which must do
    // no harm. t turns from a table into 4, and n is added with its content.
    merge_value(target, &base, next);
    const toml::table want{{"a", 5}, {"b", 2}, {"keep", 3}, {"t", 4}, {"n", toml::table{{"v", 1}}}};
    std::ostringstream got;
    got << *target->as_table();
    EXPECT_TRUE(values_equal(*target, want)) << got.str();
    Value scalar = clone(toml::value<std::int64_t>(1));
    // Without a base everything counts as new, and a target that is no table is replaced by one.
    merge_value(scalar, nullptr, toml::table{{"x", 1}});
    EXPECT_TRUE(values_equal(*scalar, toml::table{{"x", 1}}));
}

// A program with plain keys a, b and d, a record table s and a map m, whose reading of the target
// is given as that program would decode and encode it again (none: it cannot decode it).
TEST(MergeWholeRecord, Cases) {
    struct Case {
        const char* name;
        // The first three are the table in the file, the record as it was loaded and the record to
        // save. A null reading means that the program cannot decode the target.
        const char* target;
        const char* base;
        const char* next;
        const char* reading;
        const char* want;
    };
    // In these cases an unchanged key is filled in only where the reading has it and the target
    // does not: q of s and the default b are, the map entry j is not. A dropped key goes if its
    // reading equals the base: d = 1 reads as 1.0 and is removed, d = 2 reads as 2.0 and stays.
    // With no reading, the target's own value is compared with the base and nothing is filled in.
    const Case cases[] = {
        {"fills what the program reads as a default", "", "a = 1\nb = 2", "a = 1\nb = 5", "a = 1\nb = 2",
         "a = 1\nb = 5"},
        {"keeps a value the target holds", "a = 7", "a = 1\nb = 2", "a = 1\nb = 2", "a = 7\nb = 2", "a = 7\nb = 2"},
        {"fills the fields of a record table", "s = { p = 1 }", "s = { p = 1, q = 2 }", "s = { p = 1, q = 2 }",
         "s = { p = 1, q = 2 }", "s = { p = 1, q = 2 }"},
        {"adds no entry to a map", "m = { k = 'x' }", "m = { j = 'y' }", "m = { j = 'y' }", "m = { k = 'x' }",
         "m = { k = 'x' }"},
        {"removes a dropped key read as the base", "d = 1\nkeep = 0", "d = 1.0", "", "d = 1.0", "keep = 0"},
        {"keeps a dropped key changed since", "d = 2", "d = 1.0", "", "d = 2.0", "d = 2"},
        {"compares the text where the program cannot read", "d = 1\nbad = true", "a = 1\nd = 1", "a = 1", nullptr,
         "bad = true"},
        {"keeps a dropped key another spelling of which cannot be read", "d = 'one'", "d = 1", "", nullptr,
         "d = 'one'"},
    };
    for (const Case& c : cases) {
        Value target = clone(toml::parse(c.target));
        const toml::table base = toml::parse(c.base);
        // Stays empty for a null reading. An empty table would mean something else: a program that
        // reads the target and finds no keys.
        std::optional<toml::table> reading;
        if (c.reading != nullptr) reading = toml::parse(c.reading);
        merge_whole_record(target, &base, toml::parse(c.next), reading);
        std::ostringstream got;
        got << *target->as_table();
        EXPECT_TRUE(values_equal(*target, toml::parse(c.want))) << c.name << ": " << got.str();
    }
}

TEST_F(SettingsTest, WholeRecordSaveFillsANewTable) {
    prepare("[frontends.q]\ny = 7\n");
    const char* names[] = {"p", "q"};
    std::vector<Prefs> loaded;
    // Both are loaded before the first save. p has no table and gives the defaults {1, 2}; q gives
    // {1, 7}, with x from the default.
    for (const char* name : names) loaded.push_back(load_frontend<Prefs>(name).value());
    // Neither record differs from what was loaded, so no key is written, not even the defaults.
    // The table p is created all the same, but empty.
    for (std::size_t i = 0; i < 2; ++i) ASSERT_TRUE(save_frontend(names[i], loaded[i], SaveScope::changes));
    EXPECT_TRUE(values_equal(parse_file(path_), toml::parse("[frontends.p]\n[frontends.q]\ny = 7\n")))
        << read_text(path_);
    // The same unchanged records now also put their defaults into the file: x and y for p, x for
    // q, whose y = 7 stays.
    for (std::size_t i = 0; i < 2; ++i) ASSERT_TRUE(save_frontend(names[i], loaded[i], SaveScope::whole_record));
    EXPECT_TRUE(
        values_equal(parse_file(path_), toml::parse("[frontends.p]\nx = 1\ny = 2\n[frontends.q]\nx = 1\ny = 7\n")))
        << read_text(path_);
}

// section_mut hands back a pointer into the tree, so a missing section is created in root itself.
// An existing plain value is returned untouched, and the caller has to check its type. The error
// comes only when the node to look in is no table, as for "x" inside the integer v.
TEST(SectionMut, CreatesTablesAndRefusesNonTables) {
    toml::table root{{"v", 1}};
    auto created = section_mut(root, "new");
    ASSERT_TRUE(created);
    EXPECT_TRUE((*created)->is_table());
    EXPECT_TRUE(root["new"].is_table());
    auto plain = section_mut(root, "v");
    ASSERT_TRUE(plain);
    EXPECT_TRUE((*plain)->is_integer());
    EXPECT_EQ(section_mut(**plain, "x").error(), "Settings section must be a table");
}

TEST(Paths, LockAndParent) {
    EXPECT_EQ(lock_path("/a/settings.toml"), fs::path("/a/settings.toml.lock"));
    // A path without the extension gets the same lock file as one with it, so both spellings
    // exclude each other.
    EXPECT_EQ(lock_path("/a/settings"), fs::path("/a/settings.toml.lock"));
    // A bare file name has an empty parent path, which cannot be opened as a folder; "." stands
    // for it.
    EXPECT_EQ(parent_dir("settings.toml"), fs::path("."));
    EXPECT_EQ(parent_dir("/a/b.toml"), fs::path("/a"));
}

// The variable applies to the whole process, so it is removed again before other tests run.
TEST(Paths, SettingsPathIsInTheDataDirectory) {
    ::setenv("ZELVO_DATA_DIR", "/some/data", 1);
    EXPECT_EQ(settings_path(), fs::path("/some/data/settings.toml"));
    ::unsetenv("ZELVO_DATA_DIR");
}

TEST_F(SettingsTest, WriteAtomicallySkipsCollidingTemporaryNames) {
    fs::create_directories(dir_);
    // The same seed gives the same names, so this draws in advance the three names that the write
    // below will try first.
    detail::seed_temp_names(1234);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(detail::next_temp_name("out.toml"));
    // Held the way a live writer holds its temporary, so they are not taken for a crashed writer's.
    std::vector<int> held;
    for (const auto& n : names) {
        write_text(dir_ / n, "occupied " + n);
        // A flock belongs to the open file, not to the process, so the writer's own descriptor
        // runs into these locks although the same process holds them.
        held.push_back(::open((dir_ / n).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(held.back(), LOCK_EX | LOCK_NB), 0);
    }
    // Rewinds the names, so that the first three attempts of the write meet the occupied files.
    detail::seed_temp_names(1234);
    const fs::path target = dir_ / "out.toml";
    ASSERT_TRUE(write_atomically(target, "a = 1\n"));
    EXPECT_EQ(read_text(target), "a = 1\n");
    EXPECT_EQ(entries_in(dir_), 4u);  // the three occupied names and the target, no temporary left
    for (const auto& n : names) EXPECT_EQ(read_text(dir_ / n), "occupied " + n);
    // Once their holder is gone, the next write clears them.
    for (const int fd : held) ::close(fd);
    // Closing the descriptors dropped their locks. The three files now count as left over, and the
    // write removes them, so only the target remains.
    ASSERT_TRUE(write_atomically(target, "a = 2\n"));
    EXPECT_EQ(entries_in(dir_), 1u);
}

TEST_F(SettingsTest, WriteAtomicallyReportsTheTemporaryPath) {
    const fs::path missing = dir_ / "no" / "such" / "dir" / "x.toml";
    const auto done = write_atomically(missing, "a");
    ASSERT_FALSE(done);
    // The temporary lies in the target's folder and is named after it, with a dot in front. Only
    // the start of the name is compared, because a varying part follows.
    EXPECT_NE(done.error().find(" at path \"" + (dir_ / "no" / "such" / "dir").string() + "/.x.toml.tmp"),
              std::string::npos)
        << done.error();
}

TEST_F(SettingsTest, WriteAtomicallyLeavesAReadOnlyFileAlone) {
    fs::create_directories(dir_);
    const fs::path target = dir_ / "kept.toml";
    write_text(target, "a = 1\n");
    // A rename asks only for write permission on the folder and would replace this file without
    // complaint, so the writer has to look at the mode of the file itself.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto done = write_atomically(target, "a = 2\n");
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(" at path \"" + target.string() + "\""), std::string::npos) << done.error();
    EXPECT_EQ(read_text(target), "a = 1\n");
    EXPECT_EQ(entries_in(dir_), 1u);  // no temporary left
    // Writable again, it is replaced as before.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(write_atomically(target, "a = 2\n"));
    EXPECT_EQ(read_text(target), "a = 2\n");
}

// A change that cannot reach the disk says that the settings were not saved, where, and the system's reason with
// the file it was about. Root passes every permission check: a read-only mount and the file size limit stand in
// for a read-only and a full disk.
TEST_F(SettingsTest, AChangeTheDiskRefusesNamesTheSettingsFileAndTheReason) {
    prepare("[frontends.debugger]\nx = 1\n");
    ASSERT_TRUE(save_frontend("debugger", Prefs{5, 2}));  // the lock file exists from now on
    const std::string before = read_text(path_);
    const std::string not_saved = "Settings not saved to " + path_.string() + ": ";

    // The helper hands back one string, so both errors are joined with a newline and compared
    // together below.
    const auto read_only = test_support::run_with_read_only(dir_, [&] {
        return save_frontend("debugger", Prefs{6, 2}).error() + "\n" + set_api_key("key").error();
    });
    // Such a mount needs rights that not every machine grants, hence a skip and not a failure.
    if (!read_only) GTEST_SKIP() << "no read-only mount here: " << read_only.error();
    // The lock file is the first thing a change opens for writing, so the system's reason names
    // that file, while the front of the message names the settings file.
    const std::string refused = not_saved + "Read-only file system at path \"" + lock_path(path_).string() + "\"";
    EXPECT_EQ(*read_only, refused + "\n" + refused);

    // A folder yet to be made, on a read-only disk.
    const fs::path elsewhere = dir_ / "later" / "settings.toml";
    const auto no_folder = test_support::run_with_read_only(dir_, [&] {
        // The save under the size limit below expects path_ in its message again, so this change
        // of the store must not outlast the helper's run.
        replace_store(SettingsStore::load(elsewhere));
        return save_frontend("debugger", Prefs{6, 2}).error();
    });
    ASSERT_TRUE(no_folder) << no_folder.error();
    // Here the folder has to be made before any lock file, so the reason names the folder.
    EXPECT_EQ(*no_folder, "Settings not saved to " + elsewhere.string() + ": Read-only file system at path \"" +
                              elsewhere.parent_path().string() + "\"");

    // Full: the temporary, named after the file, cannot be written.
    std::expected<void, std::string> full;
    {
        // In a block of its own, so that the limit is lifted before the test goes on.
        const test_support::FileSizeLimit limit(1);
        full = save_frontend("debugger", Prefs{7, 2});
    }
    ASSERT_FALSE(full);
    const std::string temporary =
        not_saved + "File too large at path \"" + (path_.parent_path() / ".settings.toml.tmp").string();
    EXPECT_TRUE(full.error().starts_with(temporary)) << full.error();
    // The failure hit the temporary, before the replace, so the settings file still has its old
    // bytes.
    EXPECT_EQ(read_text(path_), before);
    EXPECT_EQ(entries_in(path_.parent_path()), 2u);  // the file and its lock file
}

TEST_F(SettingsTest, WriteAtomicallyRelativePathUsesTheWorkingDirectory) {
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    const auto done = write_atomically("rel.toml", "b = 2\n");
    // Restored before the first ASSERT. A failure that returned earlier would leave the later
    // tests in a folder that TearDown deletes.
    fs::current_path(old);
    ASSERT_TRUE(done);
    EXPECT_EQ(read_text(dir_ / "rel.toml"), "b = 2\n");
}

TEST_F(SettingsTest, TwoProcessesWaitForTheLockAndBothChangesLand) {
    prepare("[frontends.shared]\nseed = 1\n");
    // Hold the lock, so both children have to wait for it.
    const int held = ::open(lock_path(path_).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<pid_t> children;
    for (const char* name : {"alpha", "beta"}) {
        // The children inherit the descriptor and with it the same open file and lock. Closing
        // their copy releases nothing while the parent keeps its own.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(held);  // the lock stays with the parent's descriptor
            replace_store(SettingsStore::load(path_));
            // The first letter serves as a value that differs per child, 97 for alpha and 98 for
            // beta, so the file shows who wrote what.
            const bool ok = save_frontend(name, Prefs{name[0], 0}).has_value();
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // The kernel lists each process blocked on a lock as a waiter ("->") with its pid.
    const auto waiting = [&] {
        // Opened anew on every poll, as each has to see the current list.
        std::ifstream locks("/proc/locks");
        std::size_t count = 0;
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number, arrow, kind, mode, access;
            pid_t pid = 0;
            // Only a waiter's line has the arrow in second place, and only then is the sixth field
            // its pid.
            if (fields >> number >> arrow >> kind >> mode >> access >> pid && arrow == "->")
                count += std::ranges::count(children, pid);
        }
        return count == children.size();
    };
    EXPECT_TRUE(test_support::wait_until(waiting, "both writers blocked on the held lock"));
    EXPECT_EQ(read_text(path_), "[frontends.shared]\nseed = 1\n");  // nobody wrote while the lock was held
    ::close(held);
    // The close above gave up the last descriptor of the held lock, so the children now get it one
    // after the other.
    for (const pid_t pid : children) {
        int status = 0;
        // Waits for each child, so that both saves are finished before the file is read.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both children loaded the file when it held only the shared table. For both tables to be
    // there, the second writer must have read the file again after it got the lock; writing its
    // loaded copy would have erased the first one's table.
    auto file = parse_file(path_);
    EXPECT_EQ(file["frontends"]["alpha"]["x"].value<std::int64_t>(), 'a');
    EXPECT_EQ(file["frontends"]["beta"]["x"].value<std::int64_t>(), 'b');
    EXPECT_EQ(file["frontends"]["shared"]["seed"].value<std::int64_t>(), 1);
}

}  // namespace
}  // namespace zelvo::settings
