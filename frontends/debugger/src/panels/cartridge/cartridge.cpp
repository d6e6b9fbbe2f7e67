// The cartridge panel: the record the cover download last replaced, keyed by its pointer, with the cover picture
// converted once per new record.

#include "panels/cartridge/cartridge.hpp"

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/widgets/debugger/cartridge.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

namespace cartridge_panel {

// The picture follows from the record, so the record's pointer is the whole key.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) { key.add(d.cartridge.cover.panel); }

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    CartridgeView& view = d.cartridge;
    if (!view.cover.panel)
        return torvel::Panel::make(decl.id, decl.title)
            .collapsed(d.is_hidden(decl.id.view()))
            .on_toggle(ui::bind(cx.weak_entity(), &Debugger::toggle_panel_id, decl.id))
            .into_element();
    // The cover is converted once per new record, never per frame.
    if (view.picture.first != view.cover.panel)
        view.picture = {view.cover.panel, torvel::cartridge::cover_image(*view.cover.panel)};
    torvel::CartridgeWidget widget;
    widget.panel = view.cover.panel;
    widget.cover = view.picture.second;
    widget.header = dock_header(std::move(widget.header), d, decl, cx);
    return std::move(widget).into_element();
}

}  // namespace cartridge_panel

const PanelHome cartridge_home{nullptr, &cartridge_panel::key, &cartridge_panel::render};

}  // namespace zelvo::debugger::app
