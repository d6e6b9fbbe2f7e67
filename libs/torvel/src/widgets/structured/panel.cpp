// The structured panel: the content's sections in a scrolling column, the content's note in the header.

#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/structured/structured.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel {

using namespace ui;

StructuredPanel StructuredPanel::make(PanelHeader header,
                                      std::shared_ptr<const models::debugger::StructuredContent> c) {
    StructuredPanel p;
    p.header = std::move(header).set_height(HeightMode::Fill);
    p.content = std::move(c);
    return p;
}

StructuredPanel StructuredPanel::track_scroll(ScrollHandle handle) && {
    scroll_handle = std::move(handle);
    return std::move(*this);
}

StructuredPanel StructuredPanel::set_expansion(KeySet keys) && {
    expanded = std::move(keys);
    return std::move(*this);
}

Element StructuredPanel::into_element() && { return component(std::move(*this)); }

namespace {

// The toggle the kept entries call: the latest one the panel was given.
struct GroupToggle {
    LatestCallback<void(const SharedString&, Window&, App&)> latest;
};

}  // namespace

Element StructuredPanel::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const SharedString scroller_id(header.id.str() + ".structured");
    // A running game changes a few of the values: the entries that show what they showed are kept.
    const KeyCallback toggle =
        window.element_state_handle<GroupToggle>(ElementId(scroller_id), [] { return GroupToggle{}; })
            ->latest.forward(on_toggle_group);
    Element scroller = div()
                           .id(scroller_id)
                           .flex_col()
                           .flex_1()
                           .min_height(px(0))
                           .overflow_y_scroll()
                           .track_scroll(scroll_handle)
                           .child(structured::kept_field_rows(
                               theme, content, std::make_shared<const KeySet>(std::move(expanded)), toggle));
    Panel panel =
        header.frame().body(scroll_shadow::scroll_shadow(std::move(scroller), scroll_handle, *theme).flex_1());
    if (content && content->summary) panel = std::move(panel).detail(*content->summary);
    return std::move(panel).render(window, app);
}

}  // namespace zelvo::torvel
