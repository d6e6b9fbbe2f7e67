// The input-method bridge: QInputMethodEvents (preedit, commit, replacement) and queries reach the focused
// element's handler in UTF-16 units; typed text goes through the same handler.

#include <gtest/gtest.h>

#include <QtCore/QRectF>
#include <QtCore/QVariant>

#include <string>

#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

// UTF-16 offsets over UTF-8 text, written from the encoding rules: lead bytes 0xF0 and up start a 4-byte
// character, which takes two UTF-16 units.
std::size_t units_before(const std::string& s, std::size_t byte) {
    // Counts lead bytes and skips continuation bytes (10xxxxxx): byte 5 of "abか" gives 3 units. An
    // offset past the end counts the whole text.
    std::size_t units = 0;
    for (std::size_t i = 0; i < byte && i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}
// The way back, in whole characters: unit 1 of an emoji, the middle of its pair, gives byte 4,
// just after it. Units past the end give the text's size. The text must be complete UTF-8, as each
// step goes by the length the lead byte tells.
std::size_t byte_at(const std::string& s, std::size_t units) {
    std::size_t i = 0, u = 0;
    while (i < s.size() && u < units) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        u += len == 4 ? 2 : 1;
        i += len;
    }
    return i;
}

// The edited state. Its offsets are bytes into the UTF-8 text, and the marked range ends before
// its second offset; the handler converts to and from UTF-16.
struct Field {
    std::string text;
    std::size_t start = 0, end = 0;
    std::optional<std::pair<std::size_t, std::size_t>> marked;
    int edits = 0;
};

// Keeps nothing but a reference: each paint makes a new handler, while the text lives on in the
// Field, which has to outlast its use.
class FieldHandler final : public InputHandler {
public:
    explicit FieldHandler(Field& f) : f_(f) {}
    std::optional<SelectedRange> selected_text_range(bool, Window&, App&) override {
        return SelectedRange{{units_before(f_.text, f_.start), units_before(f_.text, f_.end)}, false};
    }
    std::optional<Utf16Range> marked_text_range(Window&, App&) override {
        if (!f_.marked) return std::nullopt;
        return Utf16Range{units_before(f_.text, f_.marked->first), units_before(f_.text, f_.marked->second)};
    }
    std::optional<std::string> text_for_range(Utf16Range r, std::optional<Utf16Range>& adjusted, Window&,
                                              App&) override {
        const std::size_t a = byte_at(f_.text, r.start), b = byte_at(f_.text, r.end);
        // Reports the range really returned, which can be wider than the one asked for: units 0 to
        // 1 of an emoji become bytes 0 to 4, so adjusted is 0 to 2.
        adjusted = Utf16Range{units_before(f_.text, a), units_before(f_.text, b)};
        return f_.text.substr(a, b - a);
    }
    void replace_text_in_range(std::optional<Utf16Range> r, std::string_view t, Window& w, App& a) override {
        // The mark is dropped only after the replacement, which needs it to find the preedit.
        // Dropped first, the commit would go in at the selection and leave the preedit standing.
        replace_and_mark_text_in_range(r, t, std::nullopt, w, a);
        f_.marked.reset();
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view t, std::optional<Utf16Range> sel,
                                        Window&, App&) override {
        std::size_t a = f_.start, b = f_.end;
        // An explicit range wins, then the marked text, then the selection.
        if (r) {
            a = byte_at(f_.text, r->start);
            b = byte_at(f_.text, r->end);
        } else if (f_.marked) {
            std::tie(a, b) = *f_.marked;
        }
        f_.text = f_.text.substr(0, a) + std::string(t) + f_.text.substr(b);
        // Empty text leaves no mark, which is how a cancelled composition ends; otherwise the
        // inserted bytes are marked.
        f_.marked = t.empty() ? std::nullopt : std::make_optional(std::pair{a, a + t.size()});
        const std::string inserted(t);
        f_.start = f_.end = a + t.size();
        if (sel) {
            // The selection counts units within the inserted text: 2 after an emoji put in at byte
            // 2 is 4 bytes, so the caret lands at 6.
            f_.start = a + byte_at(inserted, sel->start);
            f_.end = a + byte_at(inserted, sel->end);
        }
        ++f_.edits;
    }
    void unmark_text(Window&, App&) override { f_.marked.reset(); }
    std::optional<Bounds> bounds_for_range(Utf16Range r, Window&, App&) override {
        // Made-up geometry of 10 px to a unit, so a caret at unit 4 is expected at x = 40.
        return Bounds{{10.0f * static_cast<float>(r.start), 4}, {1, 18}};
    }
    std::optional<std::size_t> character_index_for_point(Point, Window&, App&) override { return std::nullopt; }

private:
    Field& f_;
};

class InputMethod : public ::testing::Test {
protected:
    InputMethod() {
        h.set_root([this](Window&, App&) {
            return div().size_full().child(div().id("field").width(px(200)).height(px(24)).track_focus(focus).child(
                canvas([](const Bounds&, Window&) { return 0; },
                       [this](const Bounds&, int&, Window& w) {
                           w.handle_input(focus, std::make_unique<FieldHandler>(field));
                       })));
        });
    }
    HeadlessHarness h{{300, 100}};
    FocusHandle focus;
    Field field;
};

TEST_F(InputMethod, CompositionThenCommitInsertsTheCommittedBytes) {
    h.type_text("ab");
    // no focus, no handler: typing reaches nothing
    EXPECT_EQ(field.text, "");
    EXPECT_FALSE(h.window().input_handler());
    EXPECT_EQ(input_method_query(h.window(), Qt::ImEnabled), QVariant(false));
    focus.focus(h.window());
    // The handler is registered while painting, so the focus takes a frame to bring it in.
    h.run();
    h.type_text("ab");
    // an unbound Enter types nothing
    h.key_down("enter", "\r");
    EXPECT_EQ(field.text, "ab");
    h.input_method("か", 1);
    EXPECT_EQ(field.text, "ab\xE3\x81\x8B");
    EXPECT_EQ(field.marked, (std::pair<std::size_t, std::size_t>{2, 5}));
    // The new preedit replaces the marked bytes 2 to 5 instead of following them; two characters
    // of three bytes then mark 2 to 8.
    h.input_method("かな", 2);
    EXPECT_EQ(field.text, "ab\xE3\x81\x8B\xE3\x81\xAA");
    EXPECT_EQ(field.marked, (std::pair<std::size_t, std::size_t>{2, 8}));
    EXPECT_EQ(field.end, 8u);
    h.input_method("", std::nullopt, "かな");
    EXPECT_EQ(field.text, "ab\xE3\x81\x8B\xE3\x81\xAA");
    EXPECT_FALSE(field.marked);
    EXPECT_EQ(field.start, 8u);
    // the platform asks in UTF-16: four characters of one unit each
    EXPECT_EQ(input_method_query(h.window(), Qt::ImEnabled), QVariant(true));
    EXPECT_EQ(input_method_query(h.window(), Qt::ImCursorPosition).toLongLong(), 4);
    EXPECT_EQ(input_method_query(h.window(), Qt::ImSurroundingText).toString(), QString::fromUtf8("abかな"));
    EXPECT_EQ(input_method_query(h.window(), Qt::ImCursorRectangle).toRectF(), QRectF(40, 4, 1, 18));
}

TEST_F(InputMethod, ACancelledCompositionLeavesNothingAndReplacementIsRelativeToTheCaret) {
    focus.focus(h.window());
    h.run();
    h.type_text("xy");
    h.input_method("\xF0\x9F\x98\x80", 2);  // an emoji preedit: two UTF-16 units, caret after it
    EXPECT_EQ(field.text, "xy\xF0\x9F\x98\x80");
    EXPECT_EQ(field.end, 6u);
    h.input_method("");
    EXPECT_EQ(field.text, "xy");
    EXPECT_FALSE(field.marked);
    // commit "Z" replacing the one character before the caret
    h.input_method("", std::nullopt, "Z", -1, 1);
    EXPECT_EQ(field.text, "xZ");
    // a commit together with a new preedit: the commit lands first, the preedit after it
    h.input_method("q", 1, "!");
    EXPECT_EQ(field.text, "xZ!q");
    EXPECT_EQ(field.marked, (std::pair<std::size_t, std::size_t>{3, 4}));
    // losing focus unregisters the handler at the next frame
    h.window().blur();
    h.run();
    // Counting edits also catches a handler call that would leave the text as it was.
    const int edits = field.edits;
    h.input_method("", std::nullopt, "lost");
    h.type_text("k");
    EXPECT_EQ(field.edits, edits);
}

}  // namespace
}  // namespace zelvo::ui
