// The Debugger entity: construction from both demo ROMs, dock composition, visibility, scroll handles, the
// teardown order and the release of a replaced Debugger.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "disasm/tests/quiet_core.hpp"
#include "root/load_rom.hpp"
#include "root/root.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

using models::workspace::Composition;
using models::workspace::Dock;
using models::workspace::PanelDecl;
using models::workspace::PanelKind;
using models::workspace::WorkspaceDecl;
using models::workspace::WorkspaceIcon;

// Gives each test an empty data directory of its own and takes it away again afterwards. The
// constructor points ZELVO_DATA_DIR at the directory and then loads settings from it, so it has to
// run before a Debugger is built. Two instances alive at once in one process would share the same
// path.
class DataDir {
public:
    DataDir() {
        // The process id keeps test programs that run side by side apart. Within one process the
        // path is the same for every test, which is why whatever is there is removed before the
        // directory is created.
        path_ = std::filesystem::temp_directory_path() / fmt::format("zelvo-dbg2-{}", ::getpid());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        ::setenv("ZELVO_DATA_DIR", path_.c_str(), 1);
        // Each test reads its own (empty) settings file, never one an earlier test left in the store.
        (void)settings::load_settings_from(path_ / "settings.toml");
    }
    ~DataDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A core of one processor whose layout the test gives; it writes what happens to it into a shared journal and,
// when it is destroyed, what of the Debugger was already gone.
struct Journal {
    std::vector<std::string> lines;
    // Not owned, and null unless a test wants the core's destructor to report on the Debugger. It
    // is read while the Debugger is being taken down, so it must point at the one that owns the
    // core.
    const Debugger* debugger = nullptr;
    // What the core answers for every structured and every table panel.
    StructuredContent structured;
    TableData table;
};

// Anything not overridden here is answered by QuietCore. The journal is shared rather than owned,
// so a test can read the lines after the core is gone, and a test that passes no journal leaves
// the core as its holder.
class FakeCore final : public debugger::test::QuietCore {
public:
    FakeCore(WorkspaceLayout layout, std::shared_ptr<Journal> journal, std::vector<CpuInfo> cpus)
        : layout_(std::move(layout)), journal_(std::move(journal)), cpus_(std::move(cpus)) {}
    // Records how far the teardown had come when the core died. A run task that no longer exists
    // reads as "cancelled", just like one that is no longer pending. The views count as "gone"
    // only when the processor views are empty and the panel registry is released too; either one
    // left over gives "kept".
    ~FakeCore() override {
        if (const Debugger* d = journal_->debugger) {
            journal_->lines.push_back(
                fmt::format("core destroyed: task {}, elements {}, host {}, views {}, audio {}",
                            d->run.run_task && d->run.run_task->is_pending() ? "pending" : "cancelled",
                            d->panels.panel_elements ? "kept" : "gone", d->script_host ? "kept" : "gone",
                            d->processors.views.empty() && !d->panels.registry ? "gone" : "kept",
                            d->run.audio.output ? "open" : "closed"));
        } else {
            journal_->lines.emplace_back("core destroyed");
        }
    }

    void set_button(unsigned port, Button button, bool pressed) override {
        // The button is written as its number and the flag as a word, so releasing button 3 on
        // port 2 gives "button 2 3 false". Tests compare these lines literally.
        journal_->lines.push_back(fmt::format("button {} {} {}", port, static_cast<int>(button), pressed));
    }
    std::vector<ControllerInfo> controllers() const override { return {{{}, SharedString("pad"), 2}}; }
    // Each read leaves a line, which lets a test see when a flush happens relative to the core's
    // destruction. The span points into the core itself, so it must not be used after the core is
    // destroyed.
    std::optional<std::span<const std::uint8_t>> save_ram() const override {
        journal_->lines.emplace_back("save RAM read");
        return std::span<const std::uint8_t>(sram_);
    }
    // Accepts whatever it is given and stores nothing, so the save RAM stays 1, 2, 3, 4 and the
    // tests that read the saved file back can rely on those bytes.
    bool load_save_ram(std::span<const std::uint8_t>) override { return true; }

    std::vector<CpuInfo> processors() const override { return cpus_; }
    std::uint32_t pc(std::string_view) const override { return 0x1234; }
    WorkspaceLayout manifest() const override { return layout_; }
    std::string status_line(std::string_view state) const override { return fmt::format("{} @ 1234", state); }
    StructuredContent structured_panel(std::string_view, std::optional<std::uint64_t>) const override {
        // Returns a fresh copy on every call. When the Debugger holds the same object over several
        // frames, that must come from its comparing the answers, not from the core handing out a
        // shared one.
        return journal_->structured;
    }
    TableData table(std::string_view) const override { return journal_->table; }

private:
    WorkspaceLayout layout_;
    std::shared_ptr<Journal> journal_;
    std::vector<CpuInfo> cpus_;
    std::array<std::uint8_t, 4> sram_{1, 2, 3, 4};
};

// Workspaces "a" and "b". Sidebar: s1, s2, s3. Main: "log" hosting "c1" in "a" (mode 2), and "m" hosting "c2" in
// both. "t" (main) is shown in "b" only.
WorkspaceLayout test_layout() {
    WorkspaceLayout l;
    l.name = SharedString("test");
    l.workspaces = {WorkspaceDecl::make("a", "A", WorkspaceIcon::Cpu),
                    WorkspaceDecl::make("b", "B", WorkspaceIcon::Video)};
    // The id doubles as the panel's second name. Every panel made here is of the structured kind,
    // so the journal's structured content is the answer for each of them.
    auto panel = [](std::string_view id, Dock dock) {
        return PanelDecl::make(id, id, PanelKind::of(PanelKind::Id::Structured), dock, false);
    };
    l.panels = {panel("s1", Dock::Sidebar), panel("s2", Dock::Sidebar),
                panel("s3", Dock::Sidebar), panel("log", Dock::Main),
                panel("c1", Dock::Main),    panel("m", Dock::Main),
                panel("c2", Dock::Main),    PanelDecl::tag_workspace(panel("t", Dock::Main), "b")};
    // Each entry reads workspace, host, companion, mode. "c1" has no host in "b", so there it
    // stands as a panel of its own, while "c2" rides with "m" in both workspaces but with mode 1
    // in "a" and 3 in "b".
    l.compositions = {Composition::make("a", "log", "c1", 2), Composition::make("a", "m", "c2", 1),
                      Composition::make("b", "m", "c2", 3)};
    return l;
}

// Holds what a Debugger needs around it: the data directory, a headless window and the log state.
// Theme, fonts and assets are set up in the constructor, before a test can draw anything.
class DebuggerTest : public ::testing::Test {
protected:
    DebuggerTest() : h({1600, 960}) {
        torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
        EXPECT_TRUE(torvel::assets::register_fonts(h.text_system()));
        h.set_asset_source(std::make_shared<torvel::Assets>());
    }
    static std::filesystem::path output_dir() {
        // Pictures go under the build tree and not into the data directory, which is deleted when
        // the test ends.
        auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
        std::filesystem::create_directories(out);
        return out;
    }

    // The core and the key are moved out inside the builder, so it can run only once. The log
    // buffer and the deduplication flag are the fixture's own objects, which lets a test check
    // that the Debugger uses them and not copies.
    ui::Entity<Debugger> make(std::unique_ptr<DebugCore> core, GameKey key) {
        return h.app().make<Debugger>(
            [&](Debugger::Cx& cx) { return Debugger::make(std::move(core), std::move(key), buffer, dedup, cx); });
    }
    // Follows the path of a real ROM: read the file, let load_rom pick and build the core, then
    // hand over the core with the key that load_rom worked out for the game.
    ui::Entity<Debugger> make_demo(const char* path) {
        std::filesystem::path p(path);
        auto game = load_rom(core_factory::read_rom_limited(p).value(), p.filename().string()).value();
        return make(std::move(game.core), game.game_key);
    }
    // The default argument is evaluated at each call, so callers that pass nothing do not share a
    // journal. The save RAM tests build the same key, forty times "a" on the SNES, to find the
    // file; a change here must be made there as well.
    ui::Entity<Debugger> make_fake(std::shared_ptr<Journal> journal = std::make_shared<Journal>()) {
        return make(std::make_unique<FakeCore>(test_layout(), journal,
                                               std::vector<CpuInfo>{CpuInfo::make("cpu", "CPU", "bus")}),
                    GameKey{std::string(40, 'a'), System::Snes});
    }
    void show(const ui::Entity<Debugger>& d) { test::show_debugger(h, d); }
    template <class F>
    void with(const ui::Entity<Debugger>& d, F&& f) {
        // Runs f inside an entity update, which is what supplies the context that calls such as
        // toggle_panel_id and notify need. The references are valid only during the call.
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) { f(self, cx); });
    }

    // Must stay ahead of the harness. Members are built in the order of their declaration and
    // destroyed in reverse, so the environment variable and the empty settings are in place before
    // the harness exists, and the directory goes only after the harness has gone.
    DataDir data;
    ui::HeadlessHarness h;
    std::shared_ptr<logging::LogBuffer> buffer = std::make_shared<logging::LogBuffer>();
    logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(DebuggerTest, SnesDemoIsBuiltWithThePartsStartingValues) {
    // The image is read a second time, apart from make_demo, so that the expected reset address
    // comes from the file and not from the core under test.
    auto rom = core_factory::read_rom_limited(ZELVO_DEMO_SNES).value();
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_SNES);
    const Debugger& d = entity.read();

    std::vector<CpuInfo> cpus = d.core->processors();
    ASSERT_FALSE(cpus.empty());
    // The sizes must agree before the loop, since one index is used for the core's processors and
    // for the views. The order has to match too: view i belongs to processor i.
    ASSERT_EQ(d.processors.views.size(), cpus.size());
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        EXPECT_EQ(d.processors.views[i].cpu_id.view(), cpus[i].id.view());
        EXPECT_TRUE(d.processors.views[i].follow_pc);
        EXPECT_FALSE(d.processors.views[i].show_bytes);
        EXPECT_EQ(d.breakpoints.processors[i].first.view(), cpus[i].id.view());
        EXPECT_EQ(d.breakpoints.processors[i].second.view(), cpus[i].name.view());
    }
    EXPECT_TRUE(d.breakpoints.entries.empty());
    EXPECT_EQ(d.breakpoints.next_id, 0u);
    EXPECT_EQ(d.breakpoints.kind, 0);
    EXPECT_FALSE(d.breakpoints.kind_menu);

    // The demo is a LoROM image: its reset vector is at file offset 0x7FFC, and the CPU starts in bank 0.
    unsigned reset = rom[0x7FFC] | (rom[0x7FFD] << 8);
    EXPECT_EQ(d.summary.status.view(), fmt::format("paused @ 00:{:04X}", reset));

    // The editor holds the starter script byte for byte, every line ending in CR LF.
    const std::string& text = d.script.editor.read().text;
    EXPECT_EQ(text, std::string(starter_script));
    EXPECT_TRUE(text.starts_with("-- Regions: bus, wram, sram, rom, spc (see zelvo.regions()).\r\n"));
    EXPECT_TRUE(text.ends_with("limit = 8 })))\r\n"));
    // Counts the line feeds and checks that each follows a carriage return. The test for i > 0
    // comes first so that a line feed at the very start is reported as a failure instead of
    // reading before the text.
    std::size_t lf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lf;
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
    EXPECT_EQ(lf, 30u);  // the script's 30 lines
    const auto& items = d.script.editor.read().api_items;
    ASSERT_EQ(items.size(), 39u);
    EXPECT_EQ(items.front().label.view(), "zelvo.read32");
    EXPECT_EQ(items.front().insert_text.view(), "zelvo.read32(");

    EXPECT_EQ(d.fields.goto_input.read().placeholder().view(), "go to...");
    EXPECT_EQ(d.breakpoints.address_input.read().placeholder().view(), "address...");
    EXPECT_EQ(d.fields.log_filter_input.read().placeholder().view(), "filter messages...");
    EXPECT_EQ(d.script.builtins_filter_input.read().placeholder().view(), "filter builtins...");
    EXPECT_EQ(d.fields.api_key_input.read().placeholder().view(), "Anonymous");
    EXPECT_TRUE(d.fields.api_key_input.read().masked());
    EXPECT_FALSE(d.fields.goto_input.read().masked());

    const WorkspaceLayout& layout = d.panels.registry->layout();
    ASSERT_GE(layout.workspaces.size(), 2u);
    // The script workspace is expected last for both demo cores, while the first workspace of the
    // layout is the one that starts active.
    EXPECT_EQ(layout.workspaces.back().id.view(), "script");
    EXPECT_EQ(d.panels.active_workspace.view(), layout.workspaces.front().id.view());
    EXPECT_EQ(d.panels.active_workspace.view(), "cpu");
    // The registry has an entry for each declared panel, whether or not the active workspace shows
    // it, and the scroll handles checked next are likewise there before the first frame.
    EXPECT_EQ(d.panels.registry->entries().size(), layout.panels.size());
    for (const PanelDecl& p : layout.panels) EXPECT_TRUE(d.panels.panel_scroll.contains(std::string(p.id.view())));
    EXPECT_EQ(d.panels.hidden_panels.size(), 1u);
    EXPECT_TRUE(d.panels.hidden_panels.contains(std::string_view("log")));

    std::vector<MemoryRegion> regions = d.core->memory_regions();
    ASSERT_FALSE(regions.empty());
    // The memory view opens on the first region the core lists. A core that lists none is covered
    // by the placeholder test further down.
    EXPECT_EQ(d.memory.view.region.id.view(), regions.front().id.view());
    EXPECT_EQ(d.memory.view.regions.size(), regions.size());
    EXPECT_FALSE(d.memory.view.selection);
    EXPECT_FALSE(d.memory.view.follow_access);

    EXPECT_EQ(d.run.audio.format, d.core->audio_spec());
    EXPECT_FALSE(d.run.audio.output);
    EXPECT_FALSE(d.run.audio.open_failed);  // the output opens at the first samples
    EXPECT_FALSE(d.run.running);
    EXPECT_FALSE(d.run.run_task);
    EXPECT_TRUE(d.run.timing_lines.empty());

    EXPECT_EQ(d.script.name.view(), "script.lua");
    EXPECT_FALSE(d.script.path);
    EXPECT_TRUE(d.script.builtins_filter.view().empty());
    ASSERT_TRUE(d.script_host);
    EXPECT_TRUE(d.script.console->empty());
    EXPECT_FALSE(d.script.last_run_source);

    EXPECT_EQ(d.log.view.level_filter, 1);
    EXPECT_EQ(d.log.view.target_filter.kind, logging::LogTargetFilter::Kind::Cores);
    EXPECT_TRUE(d.log.view.filter_text.empty());
    EXPECT_EQ(d.log.view.buffer, buffer);
    EXPECT_EQ(d.log.view.deduplicate, dedup);

    // The directory came in through ZELVO_DATA_DIR, which the fixture set before the Debugger was
    // built.
    EXPECT_EQ(d.data_dir, data.path());
    EXPECT_TRUE(d.save_ram_persistence.is_enabled());
    // Being enabled is not the same as having restored the game's data. The tests that expect a
    // save RAM write set this flag to true first.
    EXPECT_FALSE(d.game_data_restored);
    EXPECT_EQ(d.savestates.selected, storage::SaveSlot::quick());
    EXPECT_TRUE(d.savestates.rows->rows.empty());
    EXPECT_FALSE(d.savestates.rows->picture_size);
    // The preferences from here on are the defaults, because the settings file that the fixture
    // loaded does not hold any.
    EXPECT_TRUE(d.prefs.live_refresh);
    EXPECT_TRUE(d.prefs.grid_inline_details);
    EXPECT_FALSE(d.prefs.grid_hover_details);
    EXPECT_FALSE(d.prefs.grid_pin_popup);
    EXPECT_FALSE(d.prefs.show_log);
    EXPECT_EQ(d.prefs.accent, 0);
    EXPECT_FALSE(d.settings_position);
    EXPECT_FALSE(d.graphics.palette_selection);
    EXPECT_TRUE(d.graphics.grids.tilemap.overlays_open);
    EXPECT_FALSE(d.graphics.grids.tileset.overlays_open);
    // Construction ends with a refresh of the shown panels, which reads the core's resource list: each grid
    // takes the first enabled resource of its kind.
    const auto first_palette = std::ranges::find_if(d.graphics.views.resources, [](const VideoResource& r) {
        return r.kind == ResourceKind::Palette && r.enabled;
    });
    // Guards the dereference below: if no enabled palette resource were listed, the iterator would
    // be the end of the list.
    ASSERT_NE(first_palette, d.graphics.views.resources.end());
    EXPECT_EQ(d.graphics.grids.palette.resource, first_palette->id);
    EXPECT_TRUE(d.framebuffer.image.has_value());
    EXPECT_FALSE(d.cartridge.cover.last_request);
    ASSERT_TRUE(d.cartridge.cover.panel);
}

TEST_F(DebuggerTest, GbaDemoGetsAnEmptyEditorAndItsOwnStatus) {
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_GBA);
    const Debugger& d = entity.read();
    // Unlike the SNES demo, this one starts with no script text. The completion list still has the
    // same 39 entries.
    EXPECT_TRUE(d.script.editor.read().text.empty());
    EXPECT_EQ(d.script.editor.read().api_items.size(), 39u);
    // The cartridge starts at 0x08000000 without a BIOS.
    EXPECT_EQ(d.summary.status.view(), "paused @ 08000000");
    ASSERT_EQ(d.processors.views.size(), 1u);
    EXPECT_EQ(d.processors.views[0].cpu_id.view(), "gba.arm7tdmi");
    EXPECT_EQ(d.processors.views[0].modes.size(), 2u);
    EXPECT_EQ(d.panels.active_workspace.view(), "cpu");
    EXPECT_EQ(d.panels.registry->layout().workspaces.back().id.view(), "script");
}

TEST_F(DebuggerTest, StoredPreferencesAreAppliedAndTheAccentClamped) {
    // The fixture has already loaded an empty file, so the new one must be loaded by hand, and
    // before the Debugger is built, because the preferences are applied during construction.
    std::ofstream(data.path() / "settings.toml") << "[frontends.debugger]\naccent = 25\nlive_refresh = false\n"
                                                    "show_bytes = true\ngrid_fill_width = [\"tileset\", \"tileset\"]\n";
    ASSERT_TRUE(settings::load_settings_from(data.path() / "settings.toml"));
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_SNES);
    const Debugger& d = entity.read();
    // The stored 25 is beyond the last accent and is brought down to 10. Likewise the doubled
    // "tileset" ends up once, as the widths are kept in a set.
    EXPECT_EQ(d.prefs.accent, 10);
    EXPECT_FALSE(d.prefs.live_refresh);
    EXPECT_EQ(d.prefs.grid_fill_width, std::set<std::string>{"tileset"});
    for (const CpuView& v : d.processors.views) EXPECT_TRUE(v.show_bytes);
    // The accent must reach the application's global theme as well as the preference; this is the
    // colour that belongs to index 10.
    EXPECT_EQ(torvel::GlobalTheme::get(h.app())->accent, torvel::theme::hex_color(0x93c572));
}

TEST_F(DebuggerTest, ACoreWithoutRegionsGetsAPlaceholderRegion) {
    ui::Entity<Debugger> entity = make_fake();
    const Debugger& d = entity.read();
    EXPECT_TRUE(d.memory.view.regions.empty());
    // With no regions the view still holds a region object, with empty names, base 0 and size 0,
    // so code that reads the current region has something to read.
    EXPECT_TRUE(d.memory.view.region.id.view().empty());
    EXPECT_TRUE(d.memory.view.region.name.view().empty());
    EXPECT_EQ(d.memory.view.region.base, 0u);
    EXPECT_EQ(d.memory.view.region.size, 0u);
    EXPECT_FALSE(d.framebuffer.image.has_value());
}

TEST_F(DebuggerTest, ABrokenCoreContractStopsTheProgram) {
    // In this style the child process starts the test program again and runs this test up to the
    // statement that should die, which avoids forking a process that has threads. The child has a
    // process id of its own and therefore a data directory of its own, so it does not clear the
    // parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WorkspaceLayout twice = test_layout();
    // Declares "s1" a second time. The expected text below is a regular expression, which is why
    // its brace is escaped, and it stops at the opening quote so the wording of the message stays
    // free.
    twice.panels.push_back(twice.panels.front());
    EXPECT_DEATH(make(std::make_unique<FakeCore>(twice, std::make_shared<Journal>(),
                                                 std::vector<CpuInfo>{CpuInfo::make("cpu", "CPU", "bus")}),
                      GameKey{}),
                 "invalid component manifest: ManifestError \\{ message: \"");
    EXPECT_DEATH(
        make(std::make_unique<FakeCore>(test_layout(), std::make_shared<Journal>(), std::vector<CpuInfo>{}), GameKey{}),
        "a DebugCore must expose at least one processor");
}

TEST_F(DebuggerTest, LogFilterFieldCopiesItsTextIntoTheLogView) {
    ui::Entity<Debugger> d = make_fake();
    // The Changed event is emitted by hand after the text is set, and the run that follows lets
    // the application deliver it before the log view is read.
    d.read().fields.log_filter_input.update(h.app(), [](torvel::TextInput& f, torvel::TextInput::Cx& cx) {
        f.set_text("mmio", cx);
        cx.emit_event(torvel::TextInputEvent::Changed);
    });
    h.run();
    EXPECT_EQ(d.read().log.view.filter_text, "mmio");
}

// Ids of a region's slots, hidden ones marked with "*", and "(companion mode)" after a host.
std::string describe(const Debugger& d, const std::vector<torvel::DockSlot>& list) {
    std::string out;
    for (const auto& slot : list) {
        for (const auto& entry : d.panels.registry->entries()) {
            // A slot carries views and not ids, so the id is found by looking for the registry
            // entry with the same view. The star comes before the bracket: host "m" collapsed with
            // companion "c2" in mode 1 gives "m*(c2 1)". A slot whose view is not registered adds
            // nothing to the text.
            if (!entry.view.same_view(slot.host)) continue;
            if (!out.empty()) out += ' ';
            out += entry.decl.id.view();
            if (slot.collapsed) out += '*';
            if (slot.companion) {
                for (const auto& c : d.panels.registry->entries()) {
                    if (c.view.same_view(*slot.companion)) out += fmt::format("({} {})", c.decl.id.view(), slot.mode);
                }
            }
        }
    }
    return out;
}

TEST_F(DebuggerTest, DockCompositionCases) {
    struct Case {
        const char* name;
        const char* workspace;
        bool show_log;
        std::vector<const char*> hidden;
        bool nothing_requested;
        const char* sidebar;
        const char* main;
    };
    const std::vector<Case> cases = {
        {"host and companion requested: the companion rides in its host's slot",
         "a",
         true,
         {},
         false,
         "s1 s2 s3",
         "log(c1 2) m(c2 1)"},
        {"host not requested (log off): the companion gets its own slot",
         "a",
         false,
         {},
         false,
         "s1 s2 s3",
         "c1 m(c2 1)"},
        {"a hidden panel goes after the shown ones; a companion follows its hidden host",
         "a",
         true,
         {"s1", "m"},
         false,
         "s2 s3 s1*",
         "log(c1 2) m*(c2 1)"},
        {"two hidden panels keep their order, as do two shown",
         "a",
         true,
         {"s3", "s1"},
         false,
         "s2 s1* s3*",
         "log(c1 2) m(c2 1)"},
        {"another workspace: its own compositions and panels", "b", false, {"log"}, false, "s1 s2 s3", "c1 m(c2 3) t"},
        {"no requested ids: every list empty", "a", true, {}, true, "", ""},
    };
    // One Debugger goes through all the cases, so each case must set the workspace, the log switch
    // and the hidden set, or it would inherit them from the case before.
    ui::Entity<Debugger> entity = make_fake();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with(entity, [&](Debugger& d, Debugger::Cx&) {
            d.panels.active_workspace = SharedString(c.workspace);
            d.prefs.show_log = c.show_log;
            d.panels.hidden_panels.clear();
            for (const char* id : c.hidden) d.panels.hidden_panels.insert(SharedString(id));
            // The empty set is passed in directly, because the ids worked out from the Debugger's
            // state would not be empty in workspace "a".
            torvel::PanelIdSet requested = c.nothing_requested ? torvel::PanelIdSet{} : d.requested_panel_ids();
            auto regions = d.dock_regions(requested);
            // Hidden panels come out in declared order, not in the order in which they were
            // hidden. With "s3" and "s1" hidden, in that order, the sidebar reads "s2 s1* s3*".
            EXPECT_EQ(describe(d, regions[0]), c.sidebar);
            EXPECT_EQ(describe(d, regions[1]), c.main);
            // The layout uses only the sidebar and the main dock, so the two other regions have to
            // stay empty in every case.
            EXPECT_TRUE(regions[2].empty());
            EXPECT_TRUE(regions[3].empty());
            // The shape a frame draws is worked out again when the workspace, the log switch or the hidden panels
            // changed from the case before.
            if (!c.nothing_requested) {
                // This shape is worked out from the Debugger's own state, with no way to pass in a
                // set of ids, so the case with nothing requested cannot be compared with it.
                const DockShape& shape = d.current_dock_shape();
                EXPECT_EQ(shape.requested, requested);
                EXPECT_EQ(describe(d, shape.regions[0]), c.sidebar) << "the frame's shape";
                EXPECT_EQ(describe(d, shape.regions[1]), c.main) << "the frame's shape";
                // Each declared panel's drawn and hidden flags, as looked up by its id.
                const auto& declared = d.panels.registry->layout().panels;
                // The flags are looked up by a panel's position in the layout, so both lists need
                // one element per declared panel, including panels that are not requested.
                ASSERT_EQ(shape.drawn.size(), declared.size());
                ASSERT_EQ(shape.hidden_flags.size(), declared.size());
                for (std::size_t i = 0; i < declared.size(); ++i) {
                    SCOPED_TRACE(declared[i].id.str());
                    EXPECT_EQ(shape.drawn[i] != 0, requested.contains(declared[i].id.view()));
                    EXPECT_EQ(shape.hidden_flags[i] != 0, d.is_hidden(declared[i].id.view()));
                }
            }
        });
    }
    // The companion's own hidden state follows its host where they are composed, and only there.
    with(entity, [](Debugger& d, Debugger::Cx&) {
        d.panels.hidden_panels = {SharedString("m")};
        d.panels.active_workspace = SharedString("a");
        EXPECT_TRUE(d.is_hidden("c2"));
        // The log switch is still on from the last case, so "log" is a requested host in "a".
        // Hiding it takes "c1" along there, but not in "b", where the two are not composed.
        d.panels.hidden_panels = {SharedString("log")};
        EXPECT_TRUE(d.is_hidden("c1"));
        d.panels.active_workspace = SharedString("b");
        EXPECT_FALSE(d.is_hidden("c1"));
    });
}

TEST_F(DebuggerTest, VisibilityRulesAndToggles) {
    ui::Entity<Debugger> entity = make_fake();
    with(entity, [](Debugger& d, Debugger::Cx& cx) {
        // Log is declared everywhere but left out while show_log is off; "t" is declared only in "b".
        torvel::PanelIdSet requested = d.requested_panel_ids();
        EXPECT_FALSE(requested.contains(std::string_view("log")));
        EXPECT_FALSE(requested.contains(std::string_view("t")));
        // A companion is requested under its own id even though it has no slot of its own while
        // its host is shown.
        EXPECT_TRUE(requested.contains(std::string_view("c1")));
        d.prefs.show_log = true;
        EXPECT_TRUE(d.requested_panel_ids().contains(std::string_view("log")));

        // Toggling a companion toggles its host in a workspace that composes them.
        d.panels.hidden_panels.clear();
        d.toggle_panel_id(SharedString("c2"), cx);
        EXPECT_TRUE(d.panels.hidden_panels.contains(std::string_view("m")));
        EXPECT_FALSE(d.panels.hidden_panels.contains(std::string_view("c2")));
        EXPECT_TRUE(d.is_hidden("c2"));
        // Toggling the host undoes what the toggle through the companion did, since both act on
        // the one entry for "m".
        d.toggle_panel_id(SharedString("m"), cx);
        EXPECT_TRUE(d.panels.hidden_panels.empty());

        // "c1" is composed with "log" in "a" only: in "b" it toggles itself.
        d.panels.active_workspace = SharedString("b");
        d.toggle_panel_id(SharedString("c1"), cx);
        EXPECT_TRUE(d.panels.hidden_panels.contains(std::string_view("c1")));
        // Hidden in one workspace is hidden in every one.
        d.panels.active_workspace = SharedString("a");
        // Here "log" is not hidden, yet "c1" is, because its own id went into the set while "b"
        // was active. The check must therefore look at the companion's own id as well as at its
        // host's.
        EXPECT_TRUE(d.is_hidden("c1"));
        // An id no panel declares still goes in and out of the set.
        d.toggle_panel_id(SharedString("nowhere"), cx);
        EXPECT_TRUE(d.panels.hidden_panels.contains(std::string_view("nowhere")));
        d.toggle_panel_id(SharedString("nowhere"), cx);
        EXPECT_FALSE(d.panels.hidden_panels.contains(std::string_view("nowhere")));
    });
}

TEST_F(DebuggerTest, HiddenPanelsAreDrawnCollapsedAfterTheShownOnes) {
    ui::Entity<Debugger> entity = make_fake();
    with(entity, [](Debugger& d, Debugger::Cx&) { d.panels.hidden_panels = {SharedString("s1")}; });
    show(entity);
    auto s1 = h.bounds(ui::ElementId("s1"));
    auto s2 = h.bounds(ui::ElementId("s2"));
    auto s3 = h.bounds(ui::ElementId("s3"));
    // The bounds are optional and are missing for a panel that was not drawn, so this check has to
    // come before they are dereferenced below.
    ASSERT_TRUE(s1 && s2 && s3);
    // Vertical positions grow downwards. The expected order from the top is s2, s3, and then the
    // collapsed s1, although s1 is declared first.
    EXPECT_LT(s2->origin.y, s3->origin.y);
    EXPECT_LT(s3->origin.y, s1->origin.y);
    // A click on the header shows it again, in its declared place.
    h.click(h.centre(ui::ElementId("s1")));
    EXPECT_FALSE(entity.read().panels.hidden_panels.contains(std::string_view("s1")));
    EXPECT_LT(h.bounds(ui::ElementId("s1"))->origin.y, h.bounds(ui::ElementId("s2"))->origin.y);
}

TEST_F(DebuggerTest, ScrollHandlesSurviveRenders) {
    ui::Entity<Debugger> entity = make_fake();
    ui::ScrollHandle first = entity.read().scroll_handle_for("s2");
    first->offset.y = -40;
    // Collapsed, so the fake's empty content does not clamp the offset at layout.
    with(entity, [](Debugger& d, Debugger::Cx&) { d.panels.hidden_panels = {SharedString("s2")}; });
    show(entity);
    // Asks for one more frame after the first, so the handle and its offset are checked after a
    // repeated render and not only after the initial one.
    with(entity, [](Debugger&, Debugger::Cx& cx) { cx.notify(); });
    h.run();
    ui::ScrollHandle again = entity.read().scroll_handle_for("s2");
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->offset.y, -40);
    // An undeclared id gets a fresh handle every time.
    EXPECT_NE(entity.read().scroll_handle_for("nowhere"), entity.read().scroll_handle_for("nowhere"));
}

TEST_F(DebuggerTest, UnchangedStructuredAndTableAnswersStaySharedAcrossFrames) {
    WorkspaceLayout layout;
    layout.name = SharedString("test");
    layout.workspaces = {WorkspaceDecl::make("a", "A", WorkspaceIcon::Cpu)};
    layout.panels = {PanelDecl::make("st", "st", PanelKind::of(PanelKind::Id::Structured), Dock::Sidebar, true),
                     PanelDecl::make("tb", "tb", PanelKind::of(PanelKind::Id::Table), Dock::Main, true)};
    auto journal = std::make_shared<Journal>();
    journal->structured.sections = {StructuredSection::make("S", {StructuredEntry::field("A", "$01")})};
    using models::debugger::ColumnWidth;
    using models::debugger::cell::Text;
    journal->table.columns = {{ColumnWidth::fill(), SharedString("Name")}};
    journal->table.rows = {{{Text{SharedString("one")}}, true}};
    ui::Entity<Debugger> entity =
        make(std::make_unique<FakeCore>(layout, journal, std::vector<CpuInfo>{CpuInfo::make("cpu", "CPU", "bus")}),
             GameKey{std::string(40, 'c'), System::Snes});
    struct Held {
        std::shared_ptr<const StructuredContent> structured;
        std::shared_ptr<const TableData> table;
    };
    // One frame: the core asked again, then the panels built; what the panels of that frame hold.
    auto frame = [&] {
        Held held;
        // Refreshing and rendering happen in one update, in this order, so the panels are built
        // from the answers just fetched. The element tree is thrown away, but the references the
        // built panels keep remain, which the use counts below depend on.
        with(entity, [&](Debugger& d, Debugger::Cx& cx) {
            d.refresh_panels(false, false, cx);
            (void)d.render(h.window(), cx);
            held = {d.structured.answers.at("st"), d.tables.answers.at("tb")};
        });
        return held;
    };
    const Held first = frame();
    ASSERT_TRUE(first.structured && first.table);
    EXPECT_EQ(*first.structured, journal->structured);
    EXPECT_EQ(*first.table, journal->table);
    // Held here, in the Debugger and, for the table, by the built panel's key: nothing has a copy of its own. The
    // structured panel's key holds the count of changes to what its rows show instead of the answer.
    EXPECT_EQ(first.structured.use_count(), 2);
    EXPECT_EQ(first.table.use_count(), 3);
    for (int i = 0; i < 3; ++i) {
        const Held again = frame();
        // Compares the pointers and not the contents. The core returned a new but equal copy, and
        // the Debugger must have kept the object it already had.
        EXPECT_EQ(again.structured, first.structured);
        EXPECT_EQ(again.table, first.table);
    }
    // A changed answer is a new value; the one drawn before stays as it was for whoever still holds it.
    journal->structured.sections[0].entries[0] = StructuredEntry::field("A", "$02");
    // The test and the core share the journal, so this changes the core's next answer. It does not
    // touch the table drawn before, which is checked below to have one row still.
    journal->table.rows.push_back({{Text{SharedString("two")}}, false});
    const Held changed = frame();
    EXPECT_NE(changed.structured, first.structured);
    EXPECT_NE(changed.table, first.table);
    EXPECT_EQ(*changed.structured, journal->structured);
    EXPECT_EQ(changed.table->rows.size(), 2u);
    EXPECT_EQ(first.table->rows.size(), 1u);
    EXPECT_NE(*first.structured, journal->structured);
}

TEST_F(DebuggerTest, SnesRenderShowsTheWorkspacesThePanelFramesAndTheStatus) {
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_SNES);
    show(entity);
    EXPECT_TRUE(h.find(ui::ElementId("workspace")));
    const Debugger& d = entity.read();
    for (const PanelDecl& p : d.panels.registry->layout().panels) {
        bool requested = d.requested_panel_ids().contains(p.id.view());
        // Checked both ways: a requested panel must be in the element tree, and one that is not
        // requested must be absent from it.
        EXPECT_EQ(h.find(ui::ElementId(p.id.view())) != nullptr, requested) << p.id.view();
    }
    // Choosing a workspace in the switcher makes it active.
    with(entity, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("video"), cx); });
    // The switch alone does not draw anything here; the run brings the window up to date before
    // the picture is taken. Only the writing of the picture is checked, not what it shows.
    h.run();
    EXPECT_EQ(entity.read().panels.active_workspace.view(), "video");
    EXPECT_TRUE(h.save_png(h.render(), output_dir() / "snes-video-workspace.png"));
}

TEST_F(DebuggerTest, HeldButtonsAreReleasedWhenTheFocusIsElsewhere) {
    auto journal = std::make_shared<Journal>();
    ui::Entity<Debugger> entity = make_fake(journal);
    with(entity, [](Debugger& d, Debugger::Cx&) { d.held_buttons = {3, 5}; });
    show(entity);  // the Debugger takes the focus: nothing is released
    EXPECT_EQ(entity.read().held_buttons.size(), 2u);
    h.window().blur();
    // Moving the focus to a text field is what must let go of the buttons; otherwise the game
    // would go on seeing them pressed while the user types. The request for a new frame makes the
    // Debugger look at the focus again.
    with(entity, [&](Debugger& d, Debugger::Cx& cx) {
        d.fields.goto_input.read().focus_handle().focus(h.window());
        cx.notify();
    });
    h.run();
    EXPECT_TRUE(entity.read().held_buttons.empty());
    // The whole journal is compared, so both buttons must be released exactly once, in ascending
    // order, and nothing else may have been written by the core.
    EXPECT_EQ(journal->lines, (std::vector<std::string>{"button 2 3 false", "button 2 5 false"}));
}

TEST_F(DebuggerTest, PanAnimationsEndAfterTheirDurationAndKeepFramesComingUntilThen) {
    ui::Entity<Debugger> entity = make_fake();
    show(entity);
    // Taken from the application's clock, so the start times set below are measured against the
    // same clock that the animation uses.
    const ui::Instant now = h.app().now();
    with(entity, [&](Debugger& d, Debugger::Cx&) {
        // A second view is needed so that one animation can be over while the other still runs. At
        // 300 ms the first must have ended and at 100 ms the second must not, so a duration
        // outside that range would fail the test.
        d.processors.views.push_back(d.processors.views.front());
        d.processors.views[0].pan_to = {30, 40};
        d.processors.views[0].pan_started = now - std::chrono::milliseconds(300);
        d.processors.views[1].pan_to = {5, 6};
        d.processors.views[1].pan_started = now - std::chrono::milliseconds(100);
    });
    ui::Element root = entity.update(h.app(), [&](Debugger& d, Debugger::Cx& cx) { return d.render(h.window(), cx); });
    const Debugger& d = entity.read();
    EXPECT_FALSE(d.processors.views[0].pan_started);
    // An ended animation leaves the view exactly on its target and clears its start time. The
    // running one below keeps its start time and its old pan of 0.
    EXPECT_EQ(d.processors.views[0].pan.x, 30);
    EXPECT_EQ(d.processors.views[0].pan.y, 40);
    EXPECT_TRUE(d.processors.views[1].pan_started);
    EXPECT_EQ(d.processors.views[1].pan.x, 0);
    // Reading the request also clears it, so the same check after the second render sees only what
    // that render asked for.
    EXPECT_TRUE(h.window().take_animation_frame_request());
    // Once every animation has ended no frame is asked for.
    with(entity, [](Debugger& self, Debugger::Cx&) { self.processors.views[1].pan_started.reset(); });
    root = entity.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) { return self.render(h.window(), cx); });
    EXPECT_FALSE(h.window().take_animation_frame_request());
}

// An audio backend that plays nothing. Its purpose is the line that a stream writes when it is
// destroyed, which places the closing of the audio output among the core's lines in the same
// journal.
class CountingBackend final : public audio::AudioBackend {
public:
    explicit CountingBackend(std::shared_ptr<Journal> j) : journal(std::move(j)) {}
    struct Stream final : audio::OutputStream {
        explicit Stream(std::shared_ptr<Journal> j) : journal(std::move(j)) {}
        ~Stream() override { journal->lines.emplace_back("audio closed"); }
        std::expected<void, std::string> play() override { return {}; }
        std::shared_ptr<Journal> journal;
    };
    bool has_default_device() override { return true; }
    std::expected<audio::StreamConfig, std::string> default_output_config() override {
        return audio::StreamConfig{48000, 2, audio::SampleFormat::F32, "F32LE"};
    }
    // The configuration and the callbacks are dropped, so no samples are ever pulled from the
    // Debugger and the journal holds nothing from playback.
    std::expected<std::unique_ptr<audio::OutputStream>, std::string> build_output_stream(
        const audio::StreamConfig&, audio::StreamCallbacks) override {
        return std::make_unique<Stream>(journal);
    }
    std::shared_ptr<Journal> journal;
};

TEST_F(DebuggerTest, TeardownCancelsFlushesDropsTheViewsThenTheCoreAndClosesAudioLast) {
    auto journal = std::make_shared<Journal>();
    CountingBackend backend(journal);
    {
        ui::Entity<Debugger> entity = make_fake(journal);
        show(entity);
        with(entity, [&](Debugger& d, Debugger::Cx& cx) {
            d.run.audio.output = audio::AudioOutput::open(backend, 32000, 2).value();
            // Due in an hour, so it cannot run out during the test. If the core finds it no longer
            // pending, the teardown has cancelled it.
            d.run.run_task = cx.app().spawn_after(std::chrono::hours(1), [](ui::App&) {});
            d.game_data_restored = true;
        });
        journal->debugger = &entity.read();
        // Drops the lines written while setting up and drawing, so the comparison below sees the
        // teardown alone.
        journal->lines.clear();
        // The window's root keeps the Debugger alive, so it is replaced first. The handle in this
        // block is then the last one, and its end starts the teardown.
        h.set_root([](ui::Window&, ui::App&) { return ui::div(); });
        h.run();
    }
    // The order is the point. Save RAM is read while the core still exists, the parts that use the
    // core are gone before it is destroyed, and the audio output is still open at that moment and
    // closes after it.
    EXPECT_EQ(journal->lines,
              (std::vector<std::string>{
                  "save RAM read", "core destroyed: task cancelled, elements gone, host gone, views gone, audio open",
                  "audio closed"}));
    auto saved =
        storage::read_file(data.path(), GameKey{std::string(40, 'a'), System::Snes}, storage::GameFile::save_ram());
    // The first test is for a read that worked and the second for a file that was there, hence the
    // double dereference below. The bytes show that the flush reached the disk and did not just
    // read the core.
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(DebuggerTest, AFailedPeriodicSaveRamWriteIsShownAndStaysShownWhileItLasts) {
    ui::Entity<Debugger> entity = make_fake();
    const GameKey key{std::string(40, 'a'), System::Snes};
    // A plain file where the game's save folder belongs makes every write of the save RAM fail.
    const auto saves = data.path() / "snes" / "saves";
    std::filesystem::create_directories(saves);
    // The game's identity is the name of its folder under "saves". With an ordinary file of that
    // name in place, the folder cannot be created.
    std::ofstream(saves / key.identity) << "in the way";
    with(entity, [&](Debugger& d, Debugger::Cx&) {
        d.game_data_restored = true;
        d.flush_save_ram();
        // A failed assertion here leaves only the lambda, not the test, so the code after this
        // update runs in either case. It does protect the dereference on the next line.
        ASSERT_TRUE(d.run.notice);
        EXPECT_TRUE(d.run.notice->starts_with("save RAM not saved: I/O error on " + (saves / key.identity).string()))
            << *d.run.notice;
        EXPECT_EQ(d.run.standing_notice, "running, save RAM not saved");
        // The same fault again is not announced anew, but it still stands.
        d.run.notice.reset();
        d.flush_save_ram();
        EXPECT_FALSE(d.run.notice);
        EXPECT_EQ(d.run.standing_notice, "running, save RAM not saved");
    });
    std::filesystem::remove(saves / key.identity);
    with(entity, [&](Debugger& d, Debugger::Cx&) {
        // The save RAM has not changed since the failed attempts, yet it must be written now. A
        // failed write may therefore not be remembered as saved, and only a write that works
        // clears the standing notice.
        d.flush_save_ram();
        EXPECT_FALSE(d.run.standing_notice);
    });
    auto saved = storage::read_file(data.path(), key, storage::GameFile::save_ram());
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(DebuggerTest, AReplacedDebuggerIsFreed) {
    ui::Entity<Debugger> first = make_demo(ZELVO_DEMO_SNES);
    // Watches the Debugger without keeping it alive. It has to be taken before the handle is moved
    // into the root below.
    ui::WeakEntity<Debugger> weak_first = first.downgrade();
    auto root = h.app().make<root::Root>([&](ui::Context<root::Root>&) {
        return root::Root{std::nullopt, buffer, dedup, std::move(first)};
    });
    h.set_root([root](ui::Window& w, ui::App& a) {
        return root.update(a, [&](root::Root& r, root::Root::Cx& cx) { return r.render(w, cx); });
    });
    h.run();
    ui::Entity<Debugger> second = make_demo(ZELVO_DEMO_GBA);
    root.update(h.app(), [&](root::Root& r, root::Root::Cx& cx) {
        // The assignment drops the root's handle to the first Debugger. The run that follows
        // redraws the window, so that the elements of the last frame do not hold on to it either.
        r.debugger = std::move(second);
        cx.notify();
    });
    h.run();
    // Fails if a strong handle is left anywhere, for example in a stored callback or a task of the
    // first Debugger, which would keep its core and its panels in memory after another ROM was
    // loaded.
    EXPECT_FALSE(weak_first.upgrade());
    ASSERT_TRUE(root.read().debugger);
    EXPECT_EQ(root.read().debugger->read().panels.active_workspace.view(), "cpu");
}

TEST_F(DebuggerTest, LandingShowsThePromptAndTheLastFailureInTheErrorColour) {
    auto root = h.app().make<root::Root>([&](ui::Context<root::Root>&) {
        // With no Debugger in the last field the root draws the landing page instead, and with no
        // message set only the prompt appears on it.
        return root::Root{std::nullopt, buffer, dedup, std::nullopt};
    });
    h.set_root([root](ui::Window& w, ui::App& a) {
        return root.update(a, [&](root::Root& r, root::Root::Cx& cx) { return r.render(w, cx); });
    });
    h.run();
    ASSERT_TRUE(h.find(ui::ElementId("rom-landing")));
    EXPECT_TRUE(h.find(ui::ElementId("landing-prompt")));
    EXPECT_FALSE(h.find(ui::ElementId("landing-message")));
    root.update(h.app(), [](root::Root& r, root::Root::Cx& cx) {
        r.landing_message = SharedString("Couldn't load ROM: broken");
        cx.notify();
    });
    h.run();
    ASSERT_TRUE(h.find(ui::ElementId("landing-message")));
    // The failure and the prompt must differ in colour, so both are checked in the same frame,
    // after the message has been set and drawn.
    EXPECT_EQ(h.style(ui::ElementId("landing-message"))->text.colour.value(), torvel::theme::hex_color(0xee8a86));
    EXPECT_EQ(h.style(ui::ElementId("landing-prompt"))->text.colour.value(), torvel::theme::hex_color(0x6c6c74));
    EXPECT_TRUE(h.save_png(h.render(), output_dir() / "landing-with-message.png"));
}

}  // namespace
}  // namespace zelvo::debugger::app
