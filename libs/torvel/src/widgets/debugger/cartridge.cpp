// The cartridge panel: header row of cover tile and title, then the description rows.

#include "zelvo/torvel/widgets/debugger/cartridge.hpp"

#include <cstring>
#include <vector>

#include "zelvo/torvel/components/copyable.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/torvel/widgets/graphics/image.hpp"
#include "zelvo/torvel/widgets/structured/structured.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace cartridge {

// Draws the cartridge panel and, separately, turns a cover's RGBA bytes into an image. cover_image
// returns null for a missing cover, a zero side or a byte count that does not match the size.
// render does no conversion of its own: it shows the image held in the widget's cover, or an icon
// when that is null, beside the title, and puts the description groups below.
std::shared_ptr<const Image> cover_image(const models::debugger::CartridgePanel& panel) {
    const auto& c = panel.cover;
    // The product is taken in 64 bits, as 65536 by 65536 would wrap to 0 in 32. A 100 by 80 cover
    // must have exactly 32000 bytes.
    if (!c || c->width == 0 || c->height == 0 || c->rgba.size() != std::uint64_t{c->width} * c->height * 4)
        return nullptr;
    std::vector<std::uint32_t> pixels(std::size_t{c->width} * c->height);
    // The size check above makes this copy fill the vector exactly, four bytes to a pixel.
    std::memcpy(pixels.data(), c->rgba.data(), c->rgba.size());
    return widgets::image_from_rgba(pixels, c->width, c->height);
}

}  // namespace cartridge

Element CartridgeWidget::into_element() && { return ui::component(std::move(*this)); }

Element CartridgeWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // Stands in for an unset panel, so the code below can read p without testing it again.
    static const models::debugger::CartridgePanel none;
    const models::debugger::CartridgePanel& p = panel ? *panel : none;

    Element title = div().flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_width(px(0)).child(
        Copyable::make("cart-title", p.title)
            .child(div().font_family(t.mono_font).text_colour(t.text).font_weight(600).truncate().child(text(p.title)))
            .into_element());
    Element tile = div()
                       .width(px(56))
                       .height(px(56))
                       .flex_grow(0)
                       .flex_shrink(0)
                       .flex()
                       .items_center()
                       .justify_center()
                       .bg(t.surface_raised)
                       .border(1)
                       .border_colour(t.border)
                       .rounded(rems(0.375f))
                       .overflow_hidden();
    // The tile has a fixed size, so the title stays in place whether or not there is a cover.
    if (cover) {
        tile.child(img(cover).width(percent(100)).height(percent(100)));
    } else {
        tile.child(svg("icons/lucide/memory-stick.svg").width(px(26)).height(px(26)).text_colour(t.accent));
    }
    Element top = div()
                      .flex_row()
                      .items_center()
                      .gap(rems(0.5f))
                      .padding_bottom(rems(0.5f))
                      .border_bottom(1)
                      .border_colour(t.border)
                      .child(std::move(tile))
                      .child(std::move(title));

    std::vector<models::debugger::StructuredSection> sections;
    sections.reserve(p.groups.size());
    for (const auto& g : p.groups) sections.push_back({g.entries, std::nullopt, g.title, false, 0});
    Element body = div().flex_col().gap(rems(0.5f)).child(std::move(top));
    // Without groups nothing is added, which spares the body an empty child and the gap before it.
    if (!sections.empty()) body.child(structured::field_rows(t, sections, KeySet{}, nullptr));

    return header.frame().body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
