#pragma once
// The workspace dock: the registry of a core's declared panels (one live view per declaration, found by id) and the
// per-frame component that lays the active workspace's panels out in a left, centre and right column, a bottom
// strip below the centre and right ones, a companion panel beside its host with a link badge.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/workspace/layout.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel {

// Panel ids looked up by text without building a shared string.
struct PanelIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};
using PanelIdSet = std::unordered_set<SharedString, PanelIdHash, std::equal_to<>>;

// A handle to the view that draws a panel. Copies draw the same view; the view itself lives as long as a
// handle (or its owner's entity) does.
class PanelView {
public:
    using Render = std::function<ui::Element(ui::Window&, ui::App&)>;

    explicit PanelView(Render render) : render_(std::make_shared<const Render>(std::move(render))) {}
    // A view entity whose value draws itself with `render(Window&, Context<T>&)` (or `render(Window&, App&)`).
    template <class T>
    static PanelView of(ui::Entity<T> entity) {
        return PanelView([entity = std::move(entity)](ui::Window& window, ui::App& app) {
            return entity.update(app,
                                 [&](T& view, ui::Context<T>& cx) -> ui::Element { return view.render(window, cx); });
        });
    }

    // The view's element, drawn in the frame at the place where it is put.
    ui::Element into_element() const;
    bool same_view(const PanelView& other) const { return render_ == other.render_; }

private:
    std::shared_ptr<const Render> render_;
};

struct DockEntry {
    models::workspace::PanelDecl decl;
    PanelView view;
};

class DockRegistry {
public:
    // The registry of a validated layout: make_view is asked, for every declaration in order, for the view that
    // draws it.
    static DockRegistry build(models::workspace::WorkspaceLayout layout,
                              const std::function<PanelView(const models::workspace::PanelDecl&)>& make_view);

    const DockEntry* find_panel(std::string_view id) const;

    const models::workspace::WorkspaceLayout& layout() const { return layout_; }
    const std::vector<DockEntry>& entries() const { return entries_; }

private:
    models::workspace::WorkspaceLayout layout_;
    std::vector<DockEntry> entries_;
    std::unordered_map<SharedString, std::size_t, PanelIdHash, std::equal_to<>> index_;
};

struct DockSlot {
    std::optional<PanelView> companion;
    PanelView host;
    std::uint8_t mode = no_companion;
    bool collapsed = false;
    // The least height the slot needs to show its panels' content whole (the screen's picture at its own size):
    // the column's other panels give way to it. 0: the slot may shrink like any other.
    float least_height = 0;

    static constexpr std::uint8_t no_companion = 255;
};

class WorkspaceDock {
public:
    // One list per dock region: left column, centre column, right column, bottom strip.
    using Regions = std::array<std::vector<DockSlot>, 4>;
    // The width of the side columns, and of a companion shown at a fixed width beside its host.
    static constexpr float column_width = 300;

    static WorkspaceDock make(Regions regions) { return WorkspaceDock(std::move(regions)); }
    // The slots of a workspace from the registry's layout: each region's panels in their resolved order, a
    // companion drawn inside its host's slot rather than in a slot of its own, collapsed panels (and the
    // companions of collapsed hosts) after the expanded ones of their region.
    static WorkspaceDock resolve(const DockRegistry& registry, std::string_view workspace, const PanelIdSet& collapsed);

    const Regions& regions() const { return regions_; }
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;

private:
    explicit WorkspaceDock(Regions regions) : regions_(std::move(regions)) {}
    Regions regions_;
};

}  // namespace zelvo::torvel
