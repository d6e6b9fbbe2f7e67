// Completion: the word around the caret, ranking of the scripting API, keywords and names of the file,
// and accepting an entry.

#include <gtest/gtest.h>

#include "code_editor_fixture.hpp"
#include "zelvo/torvel/components/code_editor/complete.hpp"

namespace zelvo::torvel {
namespace {

using testing::EditorFixture;

std::vector<std::string> labels(const CodeEditor& e) {
    std::vector<std::string> out;
    if (e.completion)
        for (const auto& i : e.completion->items) out.push_back(i.label.str());
    return out;
}

struct WithApi : EditorFixture {
    explicit WithApi(std::string_view text = "") : EditorFixture(text) {
        with([](CodeEditor& e, auto&) {
            e.set_api_items(code_editor::complete::api_items_from_reference());
            e.selected_range = {e.text.size(), e.text.size()};
        });
    }
};

TEST(CodeCompletion, WordRangeStepsOverWholeCharactersAndTakesDotsAndUnderscores) {
    using code_editor::complete::word_range;
    struct Case {
        std::string_view text;
        std::size_t offset;
        ByteRange expected;
    };
    const Case cases[] = {
        {"x = zelvo.read8(1)", 7, {4, 15}},  // the full stop joins the dotted name
        {"a_b1 c", 2, {0, 4}},
        {"a  b", 2, {2, 2}},  // white space on both sides
        {"\xC3\xBC"
         "ber+1",
         3,
         {0, 5}},                       // über: ü is a letter of two bytes
        {"abc", 99, {0, 3}},            // limited to the text's length
        {"x\xE2\x80\x94y", 1, {0, 1}},  // an em dash is no word character
    };
    for (const Case& c : cases) EXPECT_EQ(word_range(c.text, c.offset), c.expected) << c.text << " @" << c.offset;
}

TEST(CodeCompletion, KeywordsAndLongerNamesOfTheFileSortedByLabel) {
    WithApi f("local whale_count, wheel = 1, 2\n");
    f.type("wh");
    EXPECT_EQ(labels(f.ed()), (std::vector<std::string>{"whale_count", "wheel", "while"}));
    EXPECT_EQ(f.ed().completion->items[2].detail, "keyword");
    EXPECT_EQ(f.ed().completion->items[0].detail, "in file");
    EXPECT_EQ(f.ed().completion->range, (ByteRange{32, 34}));
}

TEST(CodeCompletion, AnExactlyTypedWordIsNotOfferedInAnyCase) {
    WithApi f("endless = 1\n");
    f.type("end");
    EXPECT_EQ(labels(f.ed()), (std::vector<std::string>{"endless"}));
    WithApi g("endless = 1\n");
    g.type("End");
    EXPECT_EQ(labels(g.ed()), (std::vector<std::string>{"endless"}));
    WithApi h("print(1)\n");
    h.type("pri");  // print is a library name, not a plain name of the file
    EXPECT_FALSE(h.ed().completion);
}

TEST(CodeCompletion, KeywordsRankBeforeApiFunctionsMatchedAfterTheirDotAndEightAreKept) {
    WithApi f;
    f.type("re");
    // rank 0: the keywords; rank 1: zelvo.read, zelvo.read16 ... by bytes ("8" after "3"), cut at eight rows
    EXPECT_EQ(labels(f.ed()), (std::vector<std::string>{"repeat", "return", "zelvo.read", "zelvo.read16",
                                                        "zelvo.read24", "zelvo.read32", "zelvo.read8", "zelvo.reg"}));
    WithApi g;
    g.type("zelvo.re");
    EXPECT_EQ(labels(g.ed()).front(), "zelvo.read");
    EXPECT_EQ(labels(g.ed()).size(), 8u);
    // accepting read8 replaces the typed letters with its label and an opening parenthesis
    f.with([](CodeEditor& e, auto& cx) {
        e.completion->selected = 6;
        EXPECT_TRUE(e.accept_completion(cx));
    });
    EXPECT_EQ(f.ed().text, "zelvo.read8(");
    EXPECT_EQ(f.ed().selected_range, (ByteRange{12, 12}));
    EXPECT_FALSE(f.ed().completion);  // closed although the caret still ends a word
    EXPECT_EQ(f.ed().completion, std::nullopt);
    f.with([](CodeEditor& e, auto& cx) { e.undo(cx); });
    EXPECT_EQ(f.ed().text, "re");
}

TEST(CodeCompletion, CapitalsMatchAndAcceptingReplacesThemWithTheLabel) {
    WithApi f;
    f.type("WH");
    EXPECT_EQ(labels(f.ed()), (std::vector<std::string>{"while"}));
    f.with([](CodeEditor& e, auto& cx) { e.accept_completion(cx); });
    EXPECT_EQ(f.ed().text, "while");
}

TEST(CodeCompletion, NoPopupInsideCommentsOrStrings) {
    WithApi f;
    f.type("wh");
    ASSERT_TRUE(f.ed().completion);
    f.type("\n-- wh");
    EXPECT_FALSE(f.ed().completion);
    f.type("\nx = \"wh");
    EXPECT_FALSE(f.ed().completion);
}

TEST(CodeCompletion, TheHighlightedEntryStaysWhenStillListedElseTheFirstRow) {
    WithApi f("wheel whale_count\n");
    f.type("wh");
    f.with([](CodeEditor& e, auto& cx) { e.move_down(cx); });  // whale_count, wheel, while: "wheel" highlighted
    f.type("e");
    EXPECT_EQ(labels(f.ed()), (std::vector<std::string>{"wheel"}));
    EXPECT_EQ(f.ed().completion->selected, 0u);
    WithApi g("wheel whale_count\n");
    g.type("w");
    g.with([](CodeEditor& e, auto& cx) {
        e.move_down(cx);
        e.move_down(cx);  // whale_count, wheel, while: while
    });
    g.type("h");
    EXPECT_EQ(g.ed().completion->items[g.ed().completion->selected].label, "while");
}

TEST(CodeCompletion, AcceptingInsideANameKeepsTheRestOfTheWord) {
    WithApi f("counter = 0\ncunter");
    f.with([](CodeEditor& e, auto&) { e.selected_range = {13, 13}; });  // after the c of cunter
    f.type("o");
    ASSERT_EQ(labels(f.ed()), (std::vector<std::string>{"counter"}));
    f.with([](CodeEditor& e, auto& cx) { e.accept_completion(cx); });
    EXPECT_EQ(f.ed().text, "counter = 0\ncounterunter");
    EXPECT_EQ(f.ed().selected_range, (ByteRange{19, 19}));
}

TEST(CodeCompletion, NonAsciiPrefixesMatchByFullLowercasing) {
    EditorFixture f;
    f.with([](CodeEditor& e, auto&) {
        e.set_api_items({{"zelvo.gr\xC3\xB6\xC3\x9F"
                          "e",
                          "", "", "x"},
                         {"zelvo.grau", "", "", "y"}});  // größe
    });
    f.type("GR\xC3\x96");  // GRÖ: the letters of the prefix, Ö lowercased to ö
    EXPECT_EQ(labels(f.ed()), (std::vector<std::string>{"zelvo.gr\xC3\xB6\xC3\x9F"
                                                        "e"}));
}

TEST(CodeCompletion, AcceptingClearsTheCompositionRangeAndKeepsAStaleRangeInsideTheText) {
    WithApi f;
    f.type("wh");
    f.with([](CodeEditor& e, auto& cx) {
        // a composition typed after the popup opened: the popup is not refreshed by it
        e.replace_and_mark_text(std::nullopt, "\xC3\xA9", std::nullopt, cx);
        ASSERT_TRUE(e.marked_range);
        e.accept_completion(cx);
    });
    EXPECT_EQ(f.ed().text, "while\xC3\xA9");
    EXPECT_FALSE(f.ed().marked_range);
    // the next composition goes at the caret, not over the old composition's bytes
    f.with([](CodeEditor& e, auto& cx) { e.replace_and_mark_text(std::nullopt, "x", std::nullopt, cx); });
    EXPECT_EQ(f.ed().text, "whilex\xC3\xA9");

    WithApi g("abc");
    g.with([](CodeEditor& e, auto& cx) {
        e.completion = CompletionState{{{"zz", "", "", "zz"}}, {1, 40}, 0};  // beyond the text
        e.accept_completion(cx);
    });
    EXPECT_EQ(g.ed().text, "azz");
}

TEST(CodeCompletion, ApiItemsFromTheReference) {
    auto items = code_editor::complete::api_items_from_reference();
    auto it = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.label == "zelvo.read8"; });
    ASSERT_NE(it, items.end());
    EXPECT_EQ(it->detail, "zelvo.read8(addr [, region])");
    EXPECT_EQ(it->insert_text, "zelvo.read8(");
    EXPECT_FALSE(it->documentation.empty());
}

}  // namespace
}  // namespace zelvo::torvel
