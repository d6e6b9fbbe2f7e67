// The graphics grids: selections following the core's resource list, the cached views rebuilt only when the
// digests behind them change (counted on a fake inspector), and the refresh through the Debugger on the demo
// cores.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "panels/home.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

namespace widgets = torvel::widgets;

VideoResource res(std::string_view id, ResourceKind kind, bool enabled = true) {
    return VideoResource{std::nullopt, SharedString(id), SharedString(id), kind, enabled};
}

// Digests the test sets by hand; each operation counts its calls.
class FakeVideo : public VideoInspector {
public:
    std::vector<VideoResource> list;
    std::map<std::string, ResourceKey> digests;
    mutable std::map<std::string, int> calls;
    mutable std::optional<PaletteSelection> last_tiles_palette;
    std::uint32_t bitmap_w = 2, bitmap_h = 2;
    std::size_t bitmap_pixels = 4;
    std::size_t palette_colours = 16;

    std::vector<VideoResource> resources() const override {
        ++calls["resources"];
        return list;
    }
    std::optional<ResourceKey> resource_hash(const SharedString& id) const override {
        ++calls["hash"];
        const auto found = digests.find(std::string(id.view()));
        if (found == digests.end()) return std::nullopt;
        return found->second;
    }
    std::optional<PaletteView> palette(const SharedString&) const override {
        ++calls["palette"];
        PaletteView view;
        view.rows.push_back(std::vector<PaletteColor>(palette_colours));
        return view;
    }
    std::optional<TileSheet> tiles(const SharedString&, const std::optional<PaletteSelection>& p) const override {
        ++calls["tiles"];
        last_tiles_palette = p;
        TileSheet sheet;
        sheet.tile_width = sheet.tile_height = 8;
        sheet.tiles.resize(3, TileCell{std::vector<std::uint32_t>(64, 0xff0000ffu), {}, {}});
        return sheet;
    }
    std::optional<TilemapView> tilemap(const SharedString&) const override {
        ++calls["tilemap"];
        TilemapView view;
        view.width = view.height = 2;
        view.tile_size = 8;
        view.entries.resize(4, TileCell{std::vector<std::uint32_t>(64, 0xff00ff00u), {}, {}});
        return view;
    }
    std::vector<OverlayShape> overlays(const SharedString&) const override {
        ++calls["overlays"];
        return {OverlayShape{{OverlayRect{0, 0, 4, 4, false, true}}, std::nullopt, SharedString("win"), 0}};
    }
    Viewport viewport_rect = ViewportRect{1, 2, 3, 4};
    Viewport viewport(const SharedString&) const override {
        ++calls["viewport"];
        return viewport_rect;
    }
    std::optional<std::vector<SpriteCell>> sprites(const SharedString&) const override {
        ++calls["sprites"];
        return std::vector<SpriteCell>{SpriteCell{std::vector<std::uint32_t>(64, 0xffffffffu), {}, 0, 0, 8, 8}};
    }
    std::optional<PixelSource> bitmap(const SharedString&) const override {
        ++calls["bitmap"];
        PixelSource source;
        source.width = bitmap_w;
        source.height = bitmap_h;
        source.pixels = std::make_shared<const std::vector<std::uint32_t>>(bitmap_pixels, 0xff112233u);
        return source;
    }
};

FakeVideo standard_video() {
    FakeVideo v;
    v.list = {res("pal", ResourceKind::Palette), res("tiles", ResourceKind::Tiles), res("bg0", ResourceKind::Map),
              res("obj", ResourceKind::Objects), res("bmp", ResourceKind::Bitmap)};
    for (const char* id : {"pal", "tiles", "bg0", "obj", "bmp"}) v.digests[id] = ResourceKey{1, 2, 3};
    return v;
}

GraphicsPass every_grid() { return GraphicsPass{true, true, true, true, true, false}; }

struct Grids {
    GraphicsViews views;
    GridSelections grids;
    PaletteCell cell;
    GraphicsRefresh with(const VideoInspector* video) { return GraphicsRefresh{views, grids, cell, video}; }
};

TEST(GridReconcile, SelectionFollowsAChangingList) {
    using K = ResourceKind;
    GridSelection g;
    // A first list selects the first available resource of the kind.
    reconcile(g, {res("pal", K::Palette), res("t0", K::Tiles, false), res("t1", K::Tiles)}, K::Tiles);
    ASSERT_TRUE(g.resource);
    EXPECT_EQ(g.resource->view(), "t1");

    // t1 becomes unavailable while a later one is available: the later one, hover and pin cleared.
    g.hover = GridHover{3, {1, 1}};
    g.pinned = true;
    g.selected_items["t1"] = 5;
    reconcile(g, {res("t0", K::Tiles), res("t1", K::Tiles, false), res("t2", K::Tiles)}, K::Tiles);
    EXPECT_EQ(g.resource->view(), "t2");
    EXPECT_FALSE(g.hover);
    EXPECT_FALSE(g.pinned);
    // t1 back: the selection stays on t2.
    reconcile(g, {res("t0", K::Tiles), res("t1", K::Tiles), res("t2", K::Tiles)}, K::Tiles);
    EXPECT_EQ(g.resource->view(), "t2");
    // Only earlier ones available: the scan wraps to the first of them.
    reconcile(g, {res("t0", K::Tiles), res("t1", K::Tiles), res("t2", K::Tiles, false)}, K::Tiles);
    EXPECT_EQ(g.resource->view(), "t0");
    // The selected resource removed from the list altogether: scanning starts at 0.
    reconcile(g, {res("x", K::Map), res("t1", K::Tiles)}, K::Tiles);
    EXPECT_EQ(g.resource->view(), "t1");
    EXPECT_EQ(remembered_item(g), 5u);  // remembered items are never pruned
    // None available: no selection; one later: selected.
    g.hover = GridHover{1, {0, 0}};
    reconcile(g, {res("t1", K::Tiles, false)}, K::Tiles);
    EXPECT_FALSE(g.resource);
    EXPECT_FALSE(g.hover);
    EXPECT_FALSE(remembered_item(g));
    reconcile(g, {}, K::Tiles);
    EXPECT_FALSE(g.resource);
    reconcile(g, {res("t3", K::Tiles)}, K::Tiles);
    EXPECT_EQ(g.resource->view(), "t3");
}

TEST(ViewKeys, EqualityAndNone) {
    FakeVideo v = standard_video();
    const ViewKey a = refresh::view_key(&v, SharedString("tiles"));
    EXPECT_TRUE(a.matches(refresh::view_key(&v, SharedString("tiles"))));
    EXPECT_FALSE(a.matches(refresh::view_key(&v, SharedString("obj"))));  // other id, equal digest
    EXPECT_FALSE(a.matches(refresh::view_key(&v, SharedString("tiles"), std::pair{SharedString("pal"), 0ull})));
    const ViewKey s = refresh::view_key(&v, SharedString("tiles"), std::pair{SharedString("pal"), 3ull});
    EXPECT_FALSE(s.matches(refresh::view_key(&v, SharedString("tiles"), std::pair{SharedString("pal"), 4ull})));
    EXPECT_TRUE(s.matches(refresh::view_key(&v, SharedString("tiles"), std::pair{SharedString("pal"), 3ull})));
    // No inspector, no id, an unknown id, or a secondary without a digest: none, which matches nothing.
    const ViewKey none[] = {refresh::view_key(nullptr, SharedString("tiles")), refresh::view_key(&v, std::nullopt),
                            refresh::view_key(&v, SharedString("gone")),
                            refresh::view_key(&v, SharedString("tiles"), std::pair{SharedString("gone"), 0ull})};
    for (const ViewKey& k : none) {
        EXPECT_EQ(k.state, ViewKey::State::None);
        EXPECT_FALSE(k.matches(k));
    }
}

TEST(GraphicsRefresh, EqualKeysKeepEveryViewAndAChangedDigestRebuildsOnlyItsView) {
    FakeVideo v = standard_video();
    Grids g;
    g.with(&v).all(every_grid());
    ASSERT_TRUE(g.views.tileset && g.views.tileset->image);
    ASSERT_TRUE(g.views.sprites && g.views.sprites->image);
    ASSERT_TRUE(g.views.bitmap && g.views.bitmap->image);
    ASSERT_TRUE(std::holds_alternative<widgets::TilemapMap>(g.views.tilemap.value));
    EXPECT_EQ(g.views.palette->rows.at(0).size(), 16u);
    const auto tile_image = g.views.tileset->image;
    const auto build_calls = [&] {
        return std::array{v.calls["palette"], v.calls["tiles"],  v.calls["tilemap"],
                          v.calls["sprites"], v.calls["bitmap"], v.calls["overlays"]};
    };
    EXPECT_EQ(build_calls(), (std::array{1, 1, 1, 1, 1, 1}));

    v.calls.clear();
    for (int i = 0; i < 3; ++i) g.with(&v).all(every_grid());
    EXPECT_EQ(build_calls(), (std::array{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(v.calls["viewport"], 3);  // read on every refresh whatever the key
    EXPECT_EQ(v.calls["hash"], 3 * 5);  // one digest per grid and pass
    EXPECT_EQ(g.views.tileset->image, tile_image);

    // Only the sprites' memory changed.
    v.digests["obj"].primary = 9;
    g.with(&v).all(every_grid());
    EXPECT_EQ(build_calls(), (std::array{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(g.views.tileset->image, tile_image);

    // The tilemap's third word: the map picture stays, the overlays are fetched again.
    v.digests["bg0"].overlay = 7;
    g.with(&v).all(every_grid());
    EXPECT_EQ(build_calls(), (std::array{0, 0, 0, 1, 0, 1}));
    // Its first word: a new capture with overlays.
    v.digests["bg0"].primary = 7;
    g.with(&v).all(every_grid());
    EXPECT_EQ(build_calls(), (std::array{0, 0, 1, 1, 0, 2}));
    const auto& map = std::get<widgets::TilemapMap>(g.views.tilemap.value);
    EXPECT_EQ(map.viewport, (widgets::grid::Rect{1, 2, 3, 4}));
    EXPECT_EQ(map.overlays->size(), 1u);
    // A refresh in which the core reports no viewport clears the stored one; a new one is stored again.
    v.viewport_rect.reset();
    g.with(&v).all(every_grid());
    EXPECT_FALSE(std::get<widgets::TilemapMap>(g.views.tilemap.value).viewport);
    v.viewport_rect = ViewportRect{5, 6, 7, 8};
    g.with(&v).all(every_grid());
    EXPECT_EQ(std::get<widgets::TilemapMap>(g.views.tilemap.value).viewport, (widgets::grid::Rect{5, 6, 7, 8}));

    // Cleared keys: each view rebuilt once, then kept again.
    v.calls.clear();
    g.views.clear_keys();
    g.with(&v).all(every_grid());
    g.with(&v).all(every_grid());
    EXPECT_EQ(build_calls(), (std::array{1, 1, 1, 1, 1, 1}));
}

TEST(GraphicsRefresh, PaletteCellAddsTheColourToTheTilesetKey) {
    FakeVideo v = standard_video();
    Grids g;
    g.with(&v).all(every_grid());
    v.calls.clear();
    g.cell = std::pair{0ull, 5ull};
    g.with(&v).tileset();
    EXPECT_EQ(v.calls["tiles"], 1);
    ASSERT_TRUE(v.last_tiles_palette);
    EXPECT_EQ(v.last_tiles_palette->id.view(), "pal");
    EXPECT_EQ(v.last_tiles_palette->index, 5u);
    // A write to the palette rebuilds the atlas though the tiles did not change.
    v.digests["pal"].primary = 4;
    g.with(&v).all(every_grid());
    EXPECT_EQ(v.calls["tiles"], 2);
    // The palette shrinks past the selected cell: the palette refresh clears it, the tileset drops the colour.
    v.palette_colours = 4;
    v.digests["pal"].primary = 5;
    g.with(&v).all(every_grid());
    EXPECT_FALSE(g.cell);
    EXPECT_EQ(v.calls["tiles"], 3);
    EXPECT_FALSE(v.last_tiles_palette);
}

TEST(GraphicsRefresh, PassRulesHiddenSpritesAndNoInspector) {
    FakeVideo v = standard_video();
    Grids g;
    g.with(&v).all(every_grid());
    v.calls.clear();
    v.digests["obj"].primary = 2;
    v.digests["bg0"] = ResourceKey{5, 5, 5};
    // Sprites not served by the pass (a hidden sprites panel's) keep their atlas; a tilemap not served by it,
    // live-only with overlays shown, still reads its viewport and its overlays when their key changed, but is not
    // captured again.
    GraphicsPass pass = every_grid();
    pass.sprites = false;
    pass.tilemap = false;
    pass.live_only = true;
    g.with(&v).all(pass);
    EXPECT_EQ(v.calls["sprites"], 0);
    EXPECT_EQ(v.calls["tilemap"], 0);
    EXPECT_EQ(v.calls["viewport"], 1);
    EXPECT_EQ(v.calls["overlays"], 1);
    ASSERT_TRUE(g.views.sprites);

    // Without an inspector: every key none, the palette empty, the other views dropped, the selections cleared.
    Grids none = std::move(g);
    none.with(nullptr).all(every_grid());
    EXPECT_TRUE(none.views.resources.empty());
    EXPECT_TRUE(none.views.palette->rows.empty());
    EXPECT_FALSE(none.views.tileset);
    EXPECT_FALSE(none.views.sprites);
    EXPECT_FALSE(none.views.bitmap);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(none.views.tilemap.value));
    EXPECT_FALSE(none.grids.tileset.resource);
    EXPECT_EQ(none.views.tileset_key.state, ViewKey::State::None);
}

TEST(GraphicsRefresh, BitmapsOfZeroOrMismatchedSizeGiveAnEmptyPicture) {
    struct Case {
        std::uint32_t w, h;
        std::size_t pixels;
        bool picture;
    };
    for (const Case c : {Case{0, 0, 0, false}, Case{0, 4, 0, false}, Case{2, 2, 3, false}, Case{2, 2, 5, false},
                         Case{2, 3, 6, true}}) {
        FakeVideo v = standard_video();
        v.bitmap_w = c.w;
        v.bitmap_h = c.h;
        v.bitmap_pixels = c.pixels;
        Grids g;
        g.with(&v).all(every_grid());
        ASSERT_TRUE(g.views.bitmap);
        EXPECT_EQ(g.views.bitmap->image != nullptr, c.picture) << c.w << "x" << c.h << " " << c.pixels;
    }
}

using namespace std::chrono_literals;

class DemoGraphics : public test::RunLoopTest {
protected:
    DemoGraphics() : RunLoopTest("dbg7") {}

    // A demo drawn in its video workspace after a second and a half of running, when its tiles, map and sprites
    // are in video memory.
    ui::Entity<Debugger> video_after_a_run(const char* path) {
        auto d = make_demo(path);
        test::show_debugger(h, d);
        with(d, [](Debugger& self, Debugger::Cx& cx) {
            self.select_workspace(SharedString("video"), cx);
            self.set_running(true, cx);
        });
        run_for(1500ms);
        with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(false, cx); });
        h.run();
        return d;
    }
    void save_frame(const std::string& name) {
        const auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
        std::filesystem::create_directories(out);
        EXPECT_TRUE(ui::HeadlessHarness::save_png(h.render(), out / name));
    }
};

std::shared_ptr<const ui::Image> map_image(const GraphicsViews& views) {
    if (const auto* map = std::get_if<widgets::TilemapMap>(&views.tilemap.value)) return map->image;
    return nullptr;
}

TEST_F(DemoGraphics, SnesVideoWorkspaceBuildsItsGridsOnceUntilTheirMemoryChanges) {
    auto d = make_demo(ZELVO_DEMO_SNES);
    // The cpu workspace shows no grid: nothing is built for them.
    EXPECT_FALSE(d.read().graphics.views.tileset);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("video"), cx); });
    const Debugger& dbg = d.read();
    EXPECT_FALSE(dbg.graphics.views.resources.empty());
    ASSERT_TRUE(dbg.graphics.grids.tileset.resource);
    ASSERT_TRUE(dbg.graphics.grids.tilemap.resource);
    EXPECT_FALSE(dbg.graphics.views.palette->rows.empty());
    ASSERT_TRUE(dbg.graphics.views.tileset && dbg.graphics.views.tileset->image);
    ASSERT_TRUE(map_image(dbg.graphics.views));
    ASSERT_TRUE(dbg.graphics.views.sprites);

    // Paused: another full refresh keeps every picture.
    const auto tiles = dbg.graphics.views.tileset->image;
    const auto map = map_image(dbg.graphics.views);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.refresh_panels(false, false, cx); });
    EXPECT_EQ(d.read().graphics.views.tileset->image, tiles);
    EXPECT_EQ(map_image(d.read().graphics.views), map);
    // Cleared keys: rebuilt once.
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.clear_view_caches();
        self.refresh_panels(false, false, cx);
    });
    EXPECT_NE(d.read().graphics.views.tileset->image, tiles);

    // Running (live refresh on): the map picture is replaced exactly when the first two digest words changed.
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    const SharedString map_id = *d.read().graphics.grids.tilemap.resource;
    auto last_digest = d.read().core->video()->resource_hash(map_id).value();
    auto last_image = map_image(d.read().graphics.views);
    int rebuilt = 0, changed = 0;
    for (int frame = 0; frame < 90; ++frame) {
        run_for(17ms);
        const auto digest = d.read().core->video()->resource_hash(map_id).value();
        const auto image = map_image(d.read().graphics.views);
        const bool digest_changed = digest.primary != last_digest.primary || digest.secondary != last_digest.secondary;
        EXPECT_EQ(image != last_image, digest_changed) << "frame " << frame;
        rebuilt += image != last_image;
        changed += digest_changed;
        last_digest = digest;
        last_image = image;
    }
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(false, cx); });
    RecordProperty("map_rebuilds", rebuilt);
    RecordProperty("map_digest_changes", changed);
}

// Each grid's memo is keyed by the view it draws: a frame of the run draws a grid again exactly when the core's
// digest of its resource changed, a paused redraw draws none, and a command draws again only the panels whose
// key it changed.
TEST_F(DemoGraphics, AGridIsDrawnAgainOnlyWhenItsViewOrItsSelectionChanged) {
    using models::workspace::PanelDecl;
    using Id = models::workspace::PanelKind::Id;
    auto d = make_demo(ZELVO_DEMO_SNES);
    test::show_debugger(h, d);
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.prefs.live_refresh = true;
        self.select_workspace(SharedString("video"), cx);
    });
    h.run();
    const auto keys = [&] {
        std::map<Id, ui::MemoKey> out;
        const torvel::PanelIdSet requested = d.read().requested_panel_ids();
        for (const PanelDecl& decl : d.read().panels.registry->layout().panels)
            if (requested.contains(decl.id.view()))
                out.insert_or_assign(decl.kind.id,
                                     d.read().panel_key(decl, torvel::GlobalTheme::get(h.app()), h.app().now()));
        return out;
    };
    const std::map<Id, ui::MemoKey> shown = keys();
    for (const Id kind : {Id::Palette, Id::Tileset, Id::Tilemap, Id::Sprites})
        ASSERT_TRUE(shown.contains(kind)) << static_cast<int>(kind);
    const ui::Window::ViewCounts& views = h.window().last_frame_views();
    h.window().refresh();
    h.run();
    EXPECT_EQ(views.rendered, 0u) << "a paused redraw";

    // Running: the palette, tileset and sprites keys move with their resources' digests and nothing else.
    const auto digests = [&] {
        const VideoInspector& video = *d.read().core->video();
        const GridSelections& grids = d.read().graphics.grids;
        std::map<Id, std::optional<ResourceKey>> out;
        out[Id::Palette] = video.resource_hash(*grids.palette.resource);
        out[Id::Tileset] = video.resource_hash(*grids.tileset.resource);
        out[Id::Sprites] = video.resource_hash(*grids.sprites.resource);
        return std::pair{out, video.resources()};
    };
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    run_for(50ms);
    const auto period = d.read().core->frame_interval().value_or(16ms);
    int frames = 0, redrawn = 0;
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        const auto before = keys();
        const auto [digest_before, list_before] = digests();
        const std::uint64_t ticks = d.read().run.ticks;
        h.advance_clock(period);
        h.run();
        if (d.read().run.ticks != ticks + 1) continue;
        ++frames;
        const auto after = keys();
        const auto [digest_after, list_after] = digests();
        for (const Id kind : {Id::Palette, Id::Tileset, Id::Sprites}) {
            const bool same_view = digest_after.at(kind) == digest_before.at(kind) && list_after == list_before;
            EXPECT_EQ(after.at(kind) == before.at(kind), same_view) << static_cast<int>(kind);
            redrawn += after.at(kind) != before.at(kind);
        }
    }
    EXPECT_GE(frames, 20);
    RecordProperty("frames", frames);
    RecordProperty("grid_redraws_of_three_grids", redrawn);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(false, cx); });
    h.run();

    // Paused: each command changes the keys of the panels that show what it changed.
    const std::vector<VideoResource> maps =
        panels::resources_of_kind(d.read().graphics.views.resources, ResourceKind::Map);
    ASSERT_GE(maps.size(), 2u);
    struct Case {
        const char* name;
        std::function<void(Debugger&, Debugger::Cx&)> command;
        std::set<Id> changed;
    };
    const Case cases[] = {
        {"hover a tile",
         [](Debugger& s, Debugger::Cx&) {
             EXPECT_TRUE(s.hover_grid_at(ResourceKind::Tiles, widgets::GridPanel::Pointer{3, {5, 6}}));
         },
         {Id::Tileset}},
        {"the same hover again",
         [](Debugger& s, Debugger::Cx&) {
             EXPECT_FALSE(s.hover_grid_at(ResourceKind::Tiles, widgets::GridPanel::Pointer{3, {5, 6}}));
         },
         {}},
        {"select a tile",
         [](Debugger& s, Debugger::Cx& cx) { s.select_grid_item(ResourceKind::Tiles, 2, cx); },
         {Id::Tileset}},
        {"pick a palette colour",
         [](Debugger& s, Debugger::Cx& cx) { s.select_palette_cell(0, 1, cx); },
         {Id::Palette, Id::Tileset}},
        {"hide the map's overlays",
         [](Debugger& s, Debugger::Cx& cx) { s.toggle_grid_overlays(ResourceKind::Map, cx); },
         {Id::Tilemap}},
        {"show another map",
         [&maps](Debugger& s, Debugger::Cx& cx) { s.select_grid_resource(ResourceKind::Map, maps, 1, cx); },
         {Id::Tilemap}},
        {"resize the sprites",
         [](Debugger& s, Debugger::Cx&) { EXPECT_TRUE(s.resize_grid_view(ResourceKind::Objects, 321, 123)); },
         {Id::Sprites}},
        {"fill the sprites' width",
         [](Debugger& s, Debugger::Cx& cx) { s.toggle_grid_fill_width(ResourceKind::Objects, cx); },
         {Id::Sprites}},
        {"choose a save slot", [](Debugger& s, Debugger::Cx& cx) { s.select_slot(true, cx); }, {Id::Savestates}},
    };
    const std::set<Id> own = {Id::Framebuffer, Id::Cartridge, Id::Controls, Id::Savestates, Id::Palette,
                              Id::Tileset,     Id::Tilemap,   Id::Sprites,  Id::Bitmap};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = keys();
        with(d, c.command);
        const auto after = keys();
        for (const auto& [kind, key] : before) {
            if (own.contains(kind)) {
                EXPECT_EQ(after.at(kind) != key, c.changed.contains(kind)) << static_cast<int>(kind);
            }
        }
        h.run();
    }
}

TEST_F(DemoGraphics, GridCommandsOnTheSnesDemo) {
    auto d = make_demo(ZELVO_DEMO_SNES);
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.select_workspace(SharedString("video"), cx);
        self.prefs.grid_pin_popup = true;
        GridSelection& tiles = self.graphics.grids.tileset;
        // Click on the hovered tile: selected and pinned at the hover position.
        EXPECT_TRUE(self.hover_grid_at(ResourceKind::Tiles, widgets::GridPanel::Pointer{4, {10, 12}}));
        self.select_grid_item(ResourceKind::Tiles, 4, cx);
        EXPECT_EQ(remembered_item(tiles), 4u);
        EXPECT_TRUE(tiles.pinned);
        EXPECT_EQ(tiles.popup_item, 4u);
        EXPECT_EQ(tiles.popup_point.x, 10);
        // Resizes: by 0.5 kept (no change to draw), by 0.6 unpinned.
        EXPECT_TRUE(self.resize_grid_view(ResourceKind::Tiles, 300, 200));
        tiles.pinned = true;
        EXPECT_FALSE(self.resize_grid_view(ResourceKind::Tiles, 300.5f, 200));
        EXPECT_TRUE(tiles.pinned);
        EXPECT_TRUE(self.resize_grid_view(ResourceKind::Tiles, 300, 200.6f));
        EXPECT_FALSE(tiles.pinned);
        // A second click deselects and unpins.
        tiles.pinned = true;
        self.select_grid_item(ResourceKind::Tiles, 4, cx);
        EXPECT_FALSE(remembered_item(tiles));
        EXPECT_FALSE(tiles.pinned);
        // With the preference off a click selects without pinning.
        self.prefs.grid_pin_popup = false;
        self.select_grid_item(ResourceKind::Tiles, 4, cx);
        EXPECT_FALSE(tiles.pinned);

        // Each map keeps its own selection across resource switches.
        const auto maps = panels::resources_of_kind(self.graphics.views.resources, ResourceKind::Map);
        ASSERT_GE(maps.size(), 2u);
        self.select_grid_item(ResourceKind::Map, 7, cx);
        self.select_grid_resource(ResourceKind::Map, maps, 1, cx);
        EXPECT_EQ(self.graphics.grids.tilemap.resource->view(), maps[1].id.view());
        EXPECT_FALSE(remembered_item(self.graphics.grids.tilemap));
        self.select_grid_resource(ResourceKind::Map, maps, 0, cx);
        EXPECT_EQ(remembered_item(self.graphics.grids.tilemap), 7u);
        // Past the end: no resource, and the view is emptied.
        self.select_grid_resource(ResourceKind::Map, maps, maps.size(), cx);
        EXPECT_FALSE(self.graphics.grids.tilemap.resource);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(self.graphics.views.tilemap.value));

        // Palette cells: select, same again clears, another selects at once; the tileset follows the colour.
        const auto plain = self.graphics.views.tileset->image;
        self.select_palette_cell(0, 3, cx);
        EXPECT_EQ(self.graphics.palette_selection, (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
        EXPECT_NE(self.graphics.views.tileset->image, plain);
        EXPECT_EQ(self.graphics.views.tileset_key.state, ViewKey::State::PrimaryWithSecondary);
        self.select_palette_cell(0, 3, cx);
        EXPECT_FALSE(self.graphics.palette_selection);
        EXPECT_EQ(self.graphics.views.tileset_key.state, ViewKey::State::Primary);
        self.select_palette_cell(0, 3, cx);
        self.select_palette_cell(1, 2, cx);
        EXPECT_EQ(self.graphics.palette_selection, (std::pair<std::uint64_t, std::uint64_t>{1, 2}));
        self.select_palette_resource(panels::resources_of_kind(self.graphics.views.resources, ResourceKind::Palette), 0,
                                     cx);
        EXPECT_FALSE(self.graphics.palette_selection);

        // Fill width twice: as it was.
        const auto before = self.prefs.grid_fill_width;
        self.toggle_grid_fill_width(ResourceKind::Objects, cx);
        EXPECT_TRUE(self.prefs.grid_fill_width.contains("sprites"));
        self.toggle_grid_fill_width(ResourceKind::Objects, cx);
        EXPECT_EQ(self.prefs.grid_fill_width, before);
    });
    h.run();
}

TEST_F(DemoGraphics, GbaVideoWorkspaceBuildsItsGrids) {
    auto d = make_demo(ZELVO_DEMO_GBA);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("video"), cx); });
    const Debugger& dbg = d.read();
    EXPECT_FALSE(dbg.graphics.views.resources.empty());
    EXPECT_FALSE(dbg.graphics.views.palette->rows.empty());
    ASSERT_TRUE(dbg.graphics.views.tileset);
    EXPECT_TRUE(dbg.graphics.views.tileset->image);
    EXPECT_FALSE(std::holds_alternative<std::monostate>(dbg.graphics.views.tilemap.value));
}

// The GBA demo writes its ball's sprite entry every frame: with the same values the sprites atlas is kept (and its
// panel not drawn again); while the pad moves the ball, each frame that moved it builds a new one.
TEST_F(DemoGraphics, GbaSpritesAtlasIsRebuiltOnlyWhenTheSpriteTableChanges) {
    auto d = make_demo(ZELVO_DEMO_GBA);
    test::show_debugger(h, d);
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.prefs.live_refresh = true;
        self.select_workspace(SharedString("video"), cx);
        self.set_running(true, cx);
    });
    run_for(100ms);
    ASSERT_TRUE(d.read().graphics.views.sprites);
    const auto period = d.read().core->frame_interval().value_or(16ms);
    // One frame run; whether the atlas was rebuilt in it. Steps that ran no frame are not counted.
    int frames = 0;
    const auto frame = [&]() -> std::optional<bool> {
        const std::uint64_t ticks = d.read().run.ticks, revision = d.read().graphics.views.sprites_revision;
        const auto image = d.read().graphics.views.sprites->image;
        h.advance_clock(period);
        h.run();
        if (d.read().run.ticks != ticks + 1) return std::nullopt;
        ++frames;
        const bool rebuilt = d.read().graphics.views.sprites_revision != revision;
        EXPECT_EQ(d.read().graphics.views.sprites->image != image, rebuilt);
        return rebuilt;
    };
    struct Phase {
        const char* name;
        bool right_held;
        bool rebuilt;
    };
    // The ball starts at x 112 and stops at 224: twenty frames of the pad stay within that.
    for (const Phase phase :
         {Phase{"still", false, false}, Phase{"moving", true, true}, Phase{"still again", false, false}}) {
        SCOPED_TRACE(phase.name);
        with(d, [&](Debugger& self, Debugger::Cx&) { self.core->set_button(0, Button::Right, phase.right_held); });
        // The game reads the pad once a frame: the frame after the change may still show the last state.
        for (int i = 0; i < 2; ++i) frame();
        frames = 0;
        for (int step = 0; step < 20; ++step) {
            const std::optional<bool> rebuilt = frame();
            if (rebuilt) {
                EXPECT_EQ(*rebuilt, phase.rebuilt) << "step " << step;
            }
        }
        EXPECT_GE(frames, 10);
    }
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(false, cx); });
    h.run();
}

TEST_F(DemoGraphics, AHeaderCheckboxShowsItsFocusRingWhenTabbedTo) {
    // The header measures its controls in a hidden copy; focus landed on the copy's checkbox, far off screen, so
    // "Fill width" took Tab and Space without a ring in sight.
    auto d = make_demo(ZELVO_DEMO_SNES);
    test::show_debugger(h, d);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("video"), cx); });
    h.run();
    const auto box = h.bounds(ui::ElementId("grid-fill-width"));
    ASSERT_TRUE(box);
    ASSERT_GT(box->left(), 0);
    // Just left of the check box, where the ring's left edge is drawn.
    const int x = static_cast<int>(box->left()) - 2;
    const int y = static_cast<int>(box->top() + box->size.height / 2);
    const QColor unfocused = h.render().pixelColor(x, y);
    bool ringed = false;
    for (int i = 0; i < 200 && !ringed; ++i) {
        h.key_down("tab");
        h.run();
        ringed = h.render().pixelColor(x, y) != unfocused;
    }
    EXPECT_TRUE(ringed) << "no Tab drew a ring beside the shown checkbox";
    const std::size_t filled = d.read().prefs.grid_fill_width.size();
    h.key_down("space", " ");
    h.run();
    EXPECT_NE(d.read().prefs.grid_fill_width.size(), filled) << "Space toggles the ringed checkbox";
}

TEST_F(DemoGraphics, GridPanelValuesCarryTheRequestedIdsRecordsAndPreferences) {
    auto d = make_demo(ZELVO_DEMO_SNES);
    // Only the requested panels' grids are built: none in the "cpu" workspace, and in "video" the four the SNES
    // declares (no bitmap), the hidden sprites panel's collapsed to its header.
    const char* const grids[] = {"palette-grid", "tileset-grid", "tilemap-grid", "sprites-grid", "bitmap-grid"};
    test::show_debugger(h, d);
    for (const char* id : grids) EXPECT_FALSE(h.find(ui::ElementId(id))) << id;
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.select_workspace(SharedString("video"), cx);
        self.toggle_panel_id(SharedString("sprites"), cx);
    });
    h.run();
    for (const char* id : grids) {
        const std::string_view grid(id);
        EXPECT_EQ(h.find(ui::ElementId(id)) != nullptr, grid != "bitmap-grid" && grid != "sprites-grid") << id;
    }
    EXPECT_TRUE(h.find(ui::ElementId("sprites"))) << "the hidden panel's header";
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        // The hidden sprites' view waits: a refresh leaves it unbuilt, showing the panel again builds it.
        ASSERT_FALSE(panels::resources_of_kind(self.graphics.views.resources, ResourceKind::Objects).empty());
        self.graphics.views.sprites_key = {};
        self.refresh_panels(false, false, cx);
        EXPECT_EQ(self.graphics.views.sprites_key.state, ViewKey::State::None);
        self.toggle_panel_id(SharedString("sprites"), cx);
        EXPECT_NE(self.graphics.views.sprites_key.state, ViewKey::State::None);

        // As the panel's home sets it up for its declaration; the SNES declares no bitmap panel, which gets one.
        const auto value = [&](ResourceKind kind) {
            using models::workspace::PanelDecl;
            const std::string_view id = grid_panel_id(kind);
            PanelDecl decl =
                PanelDecl::make(id, "", models::workspace::PanelKind::of(models::workspace::PanelKind::Id::Bitmap),
                                models::workspace::Dock::Main, false);
            for (const PanelDecl& declared : self.panels.registry->layout().panels)
                if (declared.id == id) decl = declared;
            widgets::GridPanel panel;
            self.setup_grid_panel(panel, decl, kind, cx);
            return panel;
        };
        // The selected resource's place in the panel's own list; 0 without one or for one no longer listed.
        const auto maps = panels::resources_of_kind(self.graphics.views.resources, ResourceKind::Map);
        ASSERT_GE(maps.size(), 3u);
        self.select_grid_resource(ResourceKind::Map, maps, 2, cx);
        EXPECT_EQ(value(ResourceKind::Map).selected_resource, 2u);
        EXPECT_EQ(value(ResourceKind::Map).resources.size(), maps.size());
        self.graphics.grids.tilemap.resource = SharedString("gone");
        EXPECT_EQ(value(ResourceKind::Map).selected_resource, 0u);
        self.graphics.grids.tilemap.resource.reset();
        EXPECT_EQ(value(ResourceKind::Map).selected_resource, 0u);

        // Selection, hover and pin are copies of the record.
        GridSelection& tiles = self.graphics.grids.tileset;
        self.select_grid_item(ResourceKind::Tiles, 5, cx);
        tiles.hover = GridHover{6, {30, 40}};
        tiles.pinned = true;
        tiles.popup_item = 5;
        tiles.popup_point = {7, 8};
        const widgets::GridPanel t = value(ResourceKind::Tiles);
        EXPECT_EQ(t.selection, 5u);
        ASSERT_TRUE(t.hover && t.pinned);
        EXPECT_EQ(t.hover->first, 6u);
        EXPECT_EQ(t.hover->second.x, 30);
        EXPECT_EQ(t.pinned->first, 5u);
        EXPECT_EQ(t.pinned->second.y, 8);
        EXPECT_FALSE(value(ResourceKind::Objects).selection);

        // Fill width per panel; the two detail preferences on every grid.
        self.toggle_grid_fill_width(ResourceKind::Objects, cx);
        EXPECT_TRUE(value(ResourceKind::Objects).fill_width);
        EXPECT_FALSE(value(ResourceKind::Tiles).fill_width);
        self.prefs.grid_inline_details = false;
        self.prefs.grid_hover_details = true;
        for (const ResourceKind kind :
             {ResourceKind::Tiles, ResourceKind::Map, ResourceKind::Objects, ResourceKind::Bitmap}) {
            const widgets::GridPanel g = value(kind);
            EXPECT_FALSE(g.inline_details);
            EXPECT_TRUE(g.hover_details);
            EXPECT_TRUE(g.on_select && g.on_hover && g.on_resize && g.on_select_resource && g.on_toggle_fill_width);
        }

        // The overlays flag is the record's; only the map grid offers its toggle, with overlays to show.
        EXPECT_TRUE(value(ResourceKind::Map).show_overlays);
        self.toggle_grid_overlays(ResourceKind::Map, cx);
        EXPECT_FALSE(value(ResourceKind::Map).show_overlays);
        EXPECT_TRUE(value(ResourceKind::Map).on_toggle_overlays);

        // The title is the layout's, when the layout declares the panel.
        EXPECT_EQ(value(ResourceKind::Tiles).header.title.view(), "Tileset");
        models::workspace::WorkspaceLayout layout = self.panels.registry->layout();
        for (auto& decl : layout.panels)
            if (decl.id == "tileset") decl.title = SharedString("Tiles");
        const torvel::DockRegistry old = *self.panels.registry;
        ++self.panels.registry_build;
        self.panels.registry = torvel::DockRegistry::build(layout, [&](const models::workspace::PanelDecl& decl) {
            const torvel::DockEntry* entry = old.find_panel(decl.id.view());
            return entry->view;
        });
        EXPECT_EQ(value(ResourceKind::Tiles).header.title.view(), "Tiles");
    });
}

TEST_F(DemoGraphics, GridPanelsAnswerPointerEventsInTheFrame) {
    auto d = video_after_a_run(ZELVO_DEMO_SNES);
    for (const char* id : {"palette-grid", "tileset-grid", "tilemap-grid", "sprites-grid"})
        EXPECT_TRUE(h.find(ui::ElementId(id))) << id;
    EXPECT_FALSE(h.find(ui::ElementId("bitmap-grid")));  // not declared for this console
    const GridSelection& tiles = d.read().graphics.grids.tileset;
    // The grid reported its drawing area.
    const auto body = h.bounds(ui::ElementId("tileset-body"));
    ASSERT_TRUE(body);
    EXPECT_NEAR(tiles.view_size.width, body->size.width, 0.5f);
    EXPECT_NEAR(tiles.view_size.height, body->size.height, 0.5f);

    // Tiles are 16 a row; the cell at column c and row r is item 16 r + c.
    const auto grid = h.bounds(ui::ElementId("tileset-grid"));
    ASSERT_TRUE(grid);
    const float pitch = grid->size.width / 16;
    const auto cell = [&](int column, int row) {
        return ui::Point{grid->origin.x + pitch * (float(column) + 0.5f), grid->origin.y + pitch * (float(row) + 0.5f)};
    };
    h.mouse_move(cell(5, 1));
    ASSERT_TRUE(tiles.hover);
    EXPECT_EQ(tiles.hover->item, 21u);
    EXPECT_TRUE(h.find(ui::ElementId("grid-hover-outline")));
    h.click(cell(3, 2));
    EXPECT_EQ(remembered_item(tiles), 35u);
    EXPECT_FALSE(tiles.pinned);  // pinning is off by default
    EXPECT_TRUE(h.find(ui::ElementId("grid-selection-outline")));
    save_frame("graphics-tile-selected.png");
    // Leaving the grid ends the hover.
    h.mouse_move({grid->origin.x + grid->size.width + 40, grid->origin.y - 30});
    EXPECT_FALSE(tiles.hover);

    // With pinning on, a click on the hovered tile pins its card where the pointer was.
    with(d, [](Debugger& self, Debugger::Cx&) { self.prefs.grid_pin_popup = true; });
    h.mouse_move(cell(1, 0));
    h.click(cell(1, 0));
    EXPECT_EQ(remembered_item(tiles), 1u);
    EXPECT_TRUE(tiles.pinned);
    EXPECT_EQ(tiles.popup_item, 1u);
    EXPECT_NEAR(tiles.popup_point.x, cell(1, 0).x, 0.5f);
    save_frame("graphics-tile-pinned.png");

    // The map selector's second entry: that map is selected and captured.
    const auto maps = panels::resources_of_kind(d.read().graphics.views.resources, ResourceKind::Map);
    ASSERT_GE(maps.size(), 2u);
    h.click(h.centre(ui::ElementId("tilemap-layer-1")));
    ASSERT_TRUE(d.read().graphics.grids.tilemap.resource);
    EXPECT_EQ(d.read().graphics.grids.tilemap.resource->view(), maps[1].id.view());
    EXPECT_EQ(d.read().graphics.views.tilemap_key.primary_id.view(), maps[1].id.view());

    // Palette swatches: 16 a row; the fourth of the first row selects (0, 3) and the tileset takes that colour.
    const auto swatches = h.bounds(ui::ElementId("palette-grid"));
    ASSERT_TRUE(swatches);
    h.click({swatches->origin.x + swatches->size.width * 3.5f / 16, swatches->origin.y + 10});
    EXPECT_EQ(d.read().graphics.palette_selection, (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
    EXPECT_EQ(d.read().graphics.views.tileset_key.state, ViewKey::State::PrimaryWithSecondary);

    // "Fill width" of the panel whose header holds the first such toggle.
    const ui::Point toggle = h.centre(ui::ElementId("grid-fill-width"));
    h.click(toggle);
    const auto& fill = d.read().prefs.grid_fill_width;
    ASSERT_EQ(fill.size(), 1u);
    const auto panel = h.bounds(ui::ElementId(SharedString(*fill.begin() + "-body")));
    ASSERT_TRUE(panel);
    EXPECT_GE(toggle.x, panel->origin.x);
    EXPECT_LE(toggle.x, panel->origin.x + panel->size.width);
    save_frame("graphics-video.png");
}

TEST_F(DemoGraphics, GbaVideoWorkspaceDrawsItsGrids) {
    auto d = video_after_a_run(ZELVO_DEMO_GBA);
    for (const char* id : {"palette-grid", "tileset-grid", "tilemap-grid", "sprites-grid"})
        EXPECT_TRUE(h.find(ui::ElementId(id))) << id;
    save_frame("graphics-video-gba.png");

    // Two palettes: a colour of the first one picked, then the last palette chosen, which drops the colour and
    // draws the tiles without it.
    const auto palettes = panels::resources_of_kind(d.read().graphics.views.resources, ResourceKind::Palette);
    ASSERT_EQ(palettes.size(), 2u);
    const auto swatches = h.bounds(ui::ElementId("palette-grid"));
    ASSERT_TRUE(swatches);
    h.click({swatches->origin.x + swatches->size.width * 1.5f / 16, swatches->origin.y + 10});
    EXPECT_EQ(d.read().graphics.palette_selection, (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
    EXPECT_EQ(d.read().graphics.views.tileset_key.state, ViewKey::State::PrimaryWithSecondary);
    h.click(h.centre(ui::ElementId("palette-resources-1")));
    ASSERT_TRUE(d.read().graphics.grids.palette.resource);
    EXPECT_EQ(d.read().graphics.grids.palette.resource->view(), palettes[1].id.view());
    EXPECT_FALSE(d.read().graphics.palette_selection);
    EXPECT_EQ(d.read().graphics.views.tileset_key.state, ViewKey::State::Primary);
    EXPECT_EQ(d.read().graphics.views.palette_key.primary_id.view(), palettes[1].id.view());
}

TEST_F(DemoGraphics, BitmapPanelAndABitmapTilemapDrawTheirPixelsAndTakeClicks) {
    auto d = make_demo(ZELVO_DEMO_SNES);
    // A 4 × 2 bitmap for the bitmap panel and for the map grid (a map resource in a bitmap mode).
    PixelSource source;
    source.width = 4;
    source.height = 2;
    source.pixels = std::make_shared<const std::vector<std::uint32_t>>(8, 0xff3366ccu);
    with(d, [&](Debugger& self, Debugger::Cx&) {
        self.graphics.views.bitmap = widgets::bitmap::attach_image(source);
        self.graphics.views.tilemap.value = widgets::bitmap::attach_image(source);
        self.graphics.grids.bitmap.resource = SharedString("test.bitmap");
    });
    // Side by side, as their homes draw them; no shipped layout declares a bitmap panel.
    using models::workspace::PanelDecl;
    using models::workspace::PanelKind;
    const PanelDecl panels[] = {
        PanelDecl::make("bitmap", "Bitmap", PanelKind::of(PanelKind::Id::Bitmap), models::workspace::Dock::Main, false),
        PanelDecl::make("tilemap", "Tilemap", PanelKind::of(PanelKind::Id::Tilemap), models::workspace::Dock::Main,
                        false)};
    h.set_root([d, &panels](ui::Window& w, ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) {
            ui::Element root = ui::div().size_full().flex_row();
            for (const PanelDecl& decl : panels) {
                root.child(ui::div()
                               .flex_col()
                               .flex_1()
                               .height(ui::full())
                               .child(home_of(decl.kind.id).render(self, decl, w, cx)));
            }
            return root;
        });
    });
    h.run();
    for (const char* id : {"bitmap-grid", "tilemap-grid"}) {
        const auto grid = h.bounds(ui::ElementId(id));
        ASSERT_TRUE(grid) << id;
        EXPECT_NEAR(grid->size.width, 2 * grid->size.height, 1) << id;  // one cell per pixel, 4 by 2
    }
    // Pixel (3, 1) is item 7.
    const auto grid = *h.bounds(ui::ElementId("bitmap-grid"));
    const float pitch = grid.size.width / 4;
    h.click({grid.origin.x + 3.5f * pitch, grid.origin.y + 1.5f * pitch});
    EXPECT_EQ(remembered_item(d.read().graphics.grids.bitmap), 7u);
    save_frame("graphics-bitmap.png");
}

}  // namespace
}  // namespace zelvo::debugger::app
