// The structured panel: the content's sections in a scrolling column, the content's note in the header.

#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/structured/structured.hpp"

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

Element StructuredPanel::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    static const std::vector<models::debugger::StructuredSection> no_sections;
    const auto& sections = content ? content->sections : no_sections;
    Element scroller = div()
                           .id(SharedString(header.id.str() + ".structured"))
                           .flex_col()
                           .flex_1()
                           .min_height(px(0))
                           .overflow_y_scroll()
                           .track_scroll(scroll_handle)
                           .child(structured::field_rows(*theme, sections, expanded, on_toggle_group));
    Panel panel =
        header.frame().body(scroll_shadow::scroll_shadow(std::move(scroller), scroll_handle, *theme).flex_1());
    if (content && content->summary) panel = std::move(panel).detail(*content->summary);
    return std::move(panel).render(window, app);
}

}  // namespace zelvo::torvel
