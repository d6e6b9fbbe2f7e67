// The field's side of the platform's text-input interface: positions cross it in UTF-16 code units and are
// converted to the model's byte offsets here.

#include "element.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace {

// Stateless on its own side: queries read the view's current text and edits go through its update,
// so an answer reflects edits made since the paint. Only the bounds are frozen, at the paint that
// made this handler.
class TextInputHandler final : public InputHandler {
public:
    TextInputHandler(Entity<TextInput> view, Bounds bounds) : view_(std::move(view)), bounds_(bounds) {}

    std::optional<SelectedRange> selected_text_range(bool, Window&, App&) override {
        return view_.read().selected_utf16_range();
    }
    std::optional<Utf16Range> marked_text_range(Window&, App&) override { return view_.read().marked_utf16_range(); }
    std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted, Window&,
                                              App&) override {
        return view_.read().text_for_utf16_range(range, adjusted);
    }
    // The lambda holds the range and the text by reference, which relies on update running it
    // before this call returns. An absent range is passed on for the model to resolve.
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window&, App& app) override {
        view_.update(app, [&](TextInput& t, TextInput::Cx& cx) { t.replace_range(range, text, cx); });
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected, Window&, App& app) override {
        view_.update(app,
                     [&](TextInput& t, TextInput::Cx& cx) { t.replace_and_mark_range(range, text, selected, cx); });
    }
    void unmark_text(Window&, App& app) override {
        view_.update(app, [](TextInput& t, TextInput::Cx&) { t.unmark(); });
    }
    // The view measures relative to the element, so the element's origin is added here: a box at x
    // 30 in a field painted at x 200 is reported at x 230. When the view has no box, that answer
    // is passed on unshifted.
    std::optional<Bounds> bounds_for_range(Utf16Range range, Window&, App&) override {
        auto b = view_.read().bounds_for_utf16_range(range, bounds_.size.height);
        if (!b) return std::nullopt;
        b->origin = b->origin + bounds_.origin;
        return b;
    }
    // The point is forwarded as it arrives; bounds_ plays no part.
    std::optional<std::size_t> character_index_for_point(Point point, Window&, App&) override {
        return view_.read().utf16_index_for_point(point);
    }

private:
    Entity<TextInput> view_;
    Bounds bounds_;
};

}  // namespace

std::unique_ptr<InputHandler> make_text_input_handler(Entity<TextInput> view, Bounds element_bounds) {
    return std::make_unique<TextInputHandler>(std::move(view), element_bounds);
}

}  // namespace zelvo::torvel
