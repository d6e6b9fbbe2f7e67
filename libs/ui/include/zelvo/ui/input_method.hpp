#pragma once
// The platform's text-input interface. The focused element registers a handler for the frame; typed text and
// input-method composition reach it through these requests, with every position in UTF-16 code units.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zelvo/ui/geometry.hpp"
#include "zelvo/ui/platform.hpp"

class QInputMethodEvent;
class QVariant;

namespace zelvo::ui {

class Window;
class App;

struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct SelectedRange {
    Utf16Range range;
    bool reversed = false;  // the caret is at the start
};

class InputHandler {
public:
    virtual ~InputHandler() = default;
    virtual std::optional<SelectedRange> selected_text_range(bool ignore_disabled_input, Window&, App&) = 0;
    virtual std::optional<Utf16Range> marked_text_range(Window&, App&) = 0;
    // The text of the range; `adjusted` receives the range actually used.
    virtual std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted, Window&,
                                                      App&) = 0;
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window&, App&) = 0;
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> new_selected_range, Window&, App&) = 0;
    virtual void unmark_text(Window&, App&) = 0;
    virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Window&, App&) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point point, Window&, App&) = 0;
    // A pasted or dropped item: its text replaces the composition or the selection.
    virtual void insert_item(const ClipboardItem& item, Window& window, App& app) {
        if (auto t = item.text()) replace_text_in_range(std::nullopt, *t, window, app);
    }
    virtual bool accepts_text_input(Window&, App&) { return true; }
};

// The Qt bridge: a QInputMethodEvent applied to the window's handler (commit, preedit with its caret, and the
// replacement range relative to the caret), and the answers to QWindow's input-method queries. Without a
// handler the event is ignored and the queries answer an invalid value.
void apply_input_method_event(Window& window, const QInputMethodEvent& event);
QVariant input_method_query(Window& window, int query);

}  // namespace zelvo::ui
