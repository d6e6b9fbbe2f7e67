// Files handed to the debugger window, the per-game restore, the savestate slots and the keyboard pad, through
// the headless harness with fake dialogs and a temporary data directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "app/debugger.hpp"
#include "app/game_data.hpp"
#include "app/script_files.hpp"
#include "disasm/cpu_view.hpp"
#include "disasm/tests/quiet_core.hpp"
#include "root/load_rom.hpp"
#include "root/root.hpp"
#include "save/tasks.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/test-support/file_size_limit.hpp"
#include "zelvo/test-support/special_files.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/file_dialog.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger {
namespace {

namespace fs = std::filesystem;
using app::Debugger;
using root::Root;
using storage::SaveSlot;

// Reads the file in one go, as raw bytes. A file that cannot be opened gives an empty string too,
// so a test that expects an empty file has to check that it exists first, as
// ScriptRunStopAndRevert does.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Creates the parent folders first, then replaces what the file held. The stream is a temporary,
// so it is flushed and closed at the end of the statement and the bytes can be read back on the
// next line. The write itself reports no failure.
void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); none where it cannot be read.
std::optional<std::uint64_t> status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // The character after the name must be the colon, so a longer field that begins with the
        // same letters does not match; the size test comes first to keep that index within the
        // line. std::stoull skips the blanks and stops at the unit: "VmRSS:   1234 kB" gives 1234.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1));
    }
    return std::nullopt;
}

// Cuts the status line at the first " @ ", where the core appends its position, so tests can
// compare the message alone: "saved Quick @ 0000" gives "saved Quick". Without that mark find
// returns npos and the whole line comes back. A message that holds " @ " itself would be cut
// short.
std::string status_word(const Debugger& d) {
    std::string_view s = d.summary.status.view();
    return std::string(s.substr(0, s.find(" @ ")));
}

// A one-processor core whose battery save RAM is eight bytes, to show the restore and the write-back.
class SramCore final : public debugger::test::QuietCore {
public:
    // The span points into the core's own array: it follows a later load_save_ram and is valid
    // only as long as the core lives. Tests copy it into a string before they compare.
    std::optional<std::span<const std::uint8_t>> save_ram() const override {
        return std::span<const std::uint8_t>(sram);
    }
    // The length is checked before any byte is copied, so a refused backup leaves the eight bytes
    // as they were. The five bytes of "short" are refused, eight bytes of 0x5a are taken.
    bool load_save_ram(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() != sram.size()) return false;
        std::copy(bytes.begin(), bytes.end(), sram.begin());
        return true;
    }
    WorkspaceLayout manifest() const override {
        WorkspaceLayout l;
        l.name = SharedString("test");
        l.workspaces = {models::workspace::WorkspaceDecl::make("a", "A", models::workspace::WorkspaceIcon::Cpu)};
        l.panels = {models::workspace::PanelDecl::make(
            "p", "p", models::workspace::PanelKind::of(models::workspace::PanelKind::Id::Structured),
            models::workspace::Dock::Sidebar, false)};
        return l;
    }
    // Adds the same " @ " mark that status_word cuts at, so messages from this core compare like
    // those of the demo games.
    std::string status_line(std::string_view state) const override { return fmt::format("{} @ 0000", state); }

    // Eight different values, none of them 0x5a, so a test can tell the core's own bytes from a
    // restored backup and see which of the two was written to disk.
    std::array<std::uint8_t, 8> sram{1, 2, 3, 4, 5, 6, 7, 8};
};

// Shared setting for the tests: a headless window, fake file dialogs and a data directory of its
// own. A test makes a Root, hands it files through open or a drop, runs commands on the attached
// Debugger through with, then reads state through attached and landing. Both open and with let the
// harness run before they return, so their effects can be checked at once. Work done in the
// background needs wait_for_background and another run, or settle_saves for preferences.
class FilesTest : public ::testing::Test {
protected:
    // The data directory and the settings are set up before a Root or Debugger exists, because the
    // per-game files and preferences are looked up there. Loading from a settings.toml that does
    // not exist yet also lets a test start without the choices an earlier test in the same process
    // made.
    FilesTest() : h({1600, 960}) {
        data = fs::temp_directory_path() / fmt::format("zelvo-dbg4-{}", ::getpid());
        // The folder's name depends on the process id alone, so tests run in one process share it.
        // What an earlier one left must go before this one starts, and two fixtures cannot be
        // alive at once.
        fs::remove_all(data);
        fs::create_directories(data);
        ::setenv("ZELVO_DATA_DIR", data.c_str(), 1);
        (void)settings::load_settings_from(data / "settings.toml");
        torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
        EXPECT_TRUE(torvel::assets::register_fonts(h.text_system()));
        h.set_asset_source(std::make_shared<torvel::Assets>());
        dialogs = std::make_shared<ui::FakeFileDialogs>(h.app());
        // From here on, code that asks for a file dialog gets the fake one. Its requests stay
        // pending until the test calls answer, which lets a test look at the suggested name and
        // start folder first.
        save::install_dialogs(h.app(), dialogs);
        files = data / "files";
        fs::create_directories(files);
    }
    ~FilesTest() override {
        // A preference save may still be writing in the background.
        EXPECT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
        // Comes after the wait, as a write landing during the removal could make it fail or put a
        // file back. The harness is a member and is destroyed after this body, so a test that
        // checks what a Debugger writes in its teardown has to end that Debugger itself.
        fs::remove_all(data);
    }

    // Makes a Root without a game and draws it once. The draw callback holds its own handle to the
    // Root, so letting go of the returned handle does not end it: a test that acts out a restart
    // also has to replace the root view with an empty div.
    ui::Entity<Root> make_root() {
        auto r = h.app().make<Root>([&](ui::Context<Root>&) {
            return Root{std::nullopt, buffer, dedup, std::nullopt};
        });
        h.set_root([r](ui::Window& w, ui::App& a) {
            return r.update(a, [&](Root& self, Root::Cx& cx) { return self.render(w, cx); });
        });
        h.run();
        return r;
    }
    void open(const ui::Entity<Root>& r, const fs::path& p) {
        r.update(h.app(), [&](Root& self, Root::Cx& cx) { self.open_file(p, cx); });
        h.run();
    }
    // Gives a missing message a text of its own, so it differs from an empty message and can be
    // read in a failed comparison.
    std::string landing(const ui::Entity<Root>& r) {
        const auto& m = r.read().landing_message;
        return m ? std::string(m->view()) : std::string("<none>");
    }
    // Needs a Root with a game, since the optional is read unchecked. The reference belongs to the
    // Debugger attached at that moment: opening another ROM replaces that Debugger, so call this
    // again rather than keep the result across an open.
    const Debugger& attached(const ui::Entity<Root>& r) { return r.read().debugger->read(); }
    template <class F>
    void with(const ui::Entity<Root>& r, F&& f) {
        // The function runs inside the entity's update and the harness runs after it. Checks made
        // inside therefore see just the command's direct effect, and checks made after the call
        // also see what it queued.
        r.read().debugger->update(h.app(), [&](Debugger& d, Debugger::Cx& cx) { f(d, cx); });
        h.run();
    }
    // The preference and artwork key saves run in the background: until they have answered.
    void settle_saves() {
        // The first run starts what is queued, the wait lets the workers finish, and the second
        // run delivers their answers, which is when saving can turn false. The whole round
        // repeats, so a save started by such an answer is waited for as well.
        EXPECT_TRUE(zelvo::test_support::wait_until(
            [&] {
                h.run();
                if (!h.app().wait_for_background(zelvo::test_support::wait_bound)) return false;
                h.run();
                return !preferences::saving(h.app());
            },
            "the background saves"));
    }
    // Returns a string, not a path, because the refusal message about this file is built from it.
    // The folder part comes from the game key, so Debuggers made with equal keys share the file.
    std::string sram_path(const GameKey& key) {
        return (data / storage::GameFile::relative_path(key, storage::GameFile::save_ram())).string();
    }
    fs::path state_path(const GameKey& key, SaveSlot slot) {
        return data / storage::GameFile::relative_path(key, storage::GameFile::state(slot));
    }
    // Sends one press or one release and tells whether the window took it. The stroke carries the
    // key's name and modifiers, the code its position on the keyboard, and the two may disagree on
    // purpose. A press stays held until the test sends the matching release.
    bool key(bool down, std::string_view stroke, ui::PhysicalKey code) {
        ui::Keystroke k = ui::Keystroke::parse(stroke).value();
        bool taken = down ? h.window().dispatch(ui::KeyDownEvent{k, {}, false, code})
                          : h.window().dispatch(ui::KeyUpEvent{k, code});
        h.run();
        return taken;
    }

    // data is what ZELVO_DATA_DIR names: settings.toml and the per-game files lie under it. files
    // is a folder inside it for what a user would open or choose as a target, so removing data
    // clears both.
    fs::path data, files;
    ui::HeadlessHarness h;
    std::shared_ptr<ui::FakeFileDialogs> dialogs;
    std::shared_ptr<logging::LogBuffer> buffer = std::make_shared<logging::LogBuffer>();
    // The flag is shared with the Debugger's log view.
    // PreferenceTogglesChangeTheDebuggerAndTheFile reads it there through the view's deduplicate
    // pointer.
    logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
};

// One Root goes through the whole table, so a message must replace the one before it and no
// refused file may leave a Debugger behind. The expected texts are complete, path included,
// because they are what the landing page shows.
TEST_F(FilesTest, OpenRulesWithoutAGame) {
    auto r = make_root();
    put(files / "game.lua", "print(1)");
    put(files / "bad.lua", "print('\xff')");
    // A name that is nothing but the extension: std::filesystem gives ".lua" an empty extension(),
    // so a rule built on that call alone would miss it. The table expects it to count as a script.
    put(files / ".lua", "print(2)");
    // The contents decide here, not the name: the file starts with ZVST and is expected to be
    // taken for a savestate although it is called .sfc. The next file holds just the first two of
    // those letters and goes the way of a ROM.
    put(files / "state.sfc", "ZVST\x07\x00\x01\x02");
    put(files / "x.bin", "ZV");
    fs::create_directories(files / "folder.sfc");
    {
        // Seeking to 65 MiB and writing a single byte gives 65 * 1024 * 1024 + 1 = 68157441 bytes,
        // the number in the expected message, without writing the bytes in between. The inner
        // block closes the stream, so the full size is on disk before the file is opened.
        std::ofstream big(files / "big.sfc", std::ios::binary);
        big.seekp(65ll * 1024 * 1024);
        big.put('\0');
    }
    // Named pipes and devices are refused before the open could wait for a writer (the test's time-out catches a
    // hang), and a script larger than scripts may be is refused by its size.
    using test_support::SpecialFile;
    ASSERT_TRUE(test_support::make_special_file(SpecialFile::Fifo, files / "pipe.sfc"));
    ASSERT_TRUE(test_support::make_special_file(SpecialFile::Fifo, files / "pipe.lua"));
    // Reading this device never reaches an end, and its reported size says nothing about that. It
    // has to be refused for its type before any read.
    ASSERT_TRUE(test_support::make_special_file(SpecialFile::DevZero, files / "zero.lua"));
    put(files / "huge.lua", "");
    // Grows the empty file to 1 << 30 = 1073741824 bytes, the number in the expected message,
    // without the test writing them.
    fs::resize_file(files / "huge.lua", 1ull << 30);
    struct Case {
        const char* name;
        std::string landing;
    } cases[] = {
        {"game.lua", "Load a ROM before loading a script"},
        {".lua", "Load a ROM before loading a script"},
        {"bad.lua", fmt::format("Couldn't read {}: stream did not contain valid UTF-8", (files / "bad.lua").string())},
        {"state.sfc", "Load a ROM before loading a savestate"},
        {"x.bin", "Couldn't load ROM: No supported console matches ROM file x.bin"},
        {"folder.sfc", fmt::format("Couldn't read {}: Is a directory", (files / "folder.sfc").string())},
        {"big.sfc",
         fmt::format("Couldn't read {}: ROM of 68157441 bytes exceeds the 64 MiB limit", (files / "big.sfc").string())},
        {"missing.sfc", fmt::format("Couldn't read {}: No such file or directory", (files / "missing.sfc").string())},
        {"pipe.sfc",
         fmt::format("Couldn't read {}: a named pipe is not a regular file", (files / "pipe.sfc").string())},
        {"pipe.lua",
         fmt::format("Couldn't read {}: a named pipe is not a regular file", (files / "pipe.lua").string())},
        {"zero.lua",
         fmt::format("Couldn't read {}: a character device is not a regular file", (files / "zero.lua").string())},
        {"huge.lua", fmt::format("Couldn't read {}: script of 1073741824 bytes exceeds the 8 MiB limit",
                                 (files / "huge.lua").string())},
    };
    // The order matters little except that the first two cases expect the same text. The missing
    // Debugger is checked after each case, as one attached by mistake would change the rules for
    // the cases that follow.
    for (const Case& c : cases) {
        open(r, files / c.name);
        EXPECT_EQ(landing(r), c.landing) << c.name;
        EXPECT_FALSE(r.read().debugger) << c.name;
    }
    // A ROM clears the message and attaches its game.
    open(r, ZELVO_DEMO_SNES);
    EXPECT_EQ(landing(r), "<none>");
    ASSERT_TRUE(r.read().debugger);
    // A directory iterator equal to a default one has nothing left, so this says that the folder
    // still holds entries after the refused opens.
    EXPECT_EQ(fs::directory_iterator(files) == fs::directory_iterator(), false);
}

// The steps build on one another: the text, path and selection one step leaves are what the next
// step starts from. Moving or removing a step changes what the later checks see.
TEST_F(FilesTest, OpenRulesWithAGame) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    ASSERT_TRUE(r.read().debugger);
    // The id tells this very Debugger from a new one for the same game. Comparing game keys would
    // not show that a refused ROM had rebuilt the Debugger and lost its state.
    const ui::EntityId first = r.read().debugger->id();
    const std::string before = attached(r).script.editor.read().text;

    // The extension counts in capitals too. The script's display name keeps the spelling of the
    // file.
    put(files / "GAME.LUA", "-- mine\n");
    open(r, files / "GAME.LUA");
    EXPECT_EQ(attached(r).script.editor.read().text, "-- mine\n");
    EXPECT_EQ(attached(r).script.name.view(), "GAME.LUA");
    EXPECT_EQ(attached(r).script.path, files / "GAME.LUA");
    EXPECT_EQ(attached(r).script.console->back().text.view(), "loaded GAME.LUA");
    // One undoable edit: the starter comes back.
    attached(r).script.editor.update(h.app(), [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& cx) { e.undo(cx); });
    // Loading is a single step in the editor's history: one undo goes from the loaded text
    // straight to the starter, with no empty editor in between.
    EXPECT_EQ(attached(r).script.editor.read().text, before);

    // Loading over the untouched starter said nothing more; over an edit it says the edit can come back.
    EXPECT_EQ(attached(r).script.console->size(), 1u);
    attached(r).script.editor.update(h.app(), [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& cx) {
        // An empty selection at the very start makes the replacement an insertion: the typed line
        // goes in front of the starter. The editor now differs from what was loaded into it, which
        // is the condition for the extra console line below.
        e.selected_range = {0, 0};
        e.replace_text(std::nullopt, "-- typed\n", cx);
    });
    // By name, as bytes: invalid UTF-8 becomes U+FFFD and no file is remembered.
    put(files / ".lua", "x = '\xff'");
    // The same stray byte leads to two outcomes: here the file is taken with the byte replaced,
    // while bad.lua further down is refused. The difference is the name, so keep both cases when
    // the rules for names change.
    open(r, files / ".lua");
    ASSERT_GE(attached(r).script.console->size(), 2u);
    // The note about the replaced edits is the last line but one, hence size() - 2. The assertion
    // on the size before it keeps the index from going below zero, where the unsigned value would
    // wrap.
    EXPECT_EQ(attached(r).script.console->at(attached(r).script.console->size() - 2).text.view(),
              "replaced unsaved edits; undo brings them back");
    // EF BF BD is U+FFFD in UTF-8, so the one bad byte of the file has become three in the editor.
    EXPECT_EQ(attached(r).script.editor.read().text, "x = '\xEF\xBF\xBD'");
    // With no path remembered a later Save goes to the game's own script.lua. Had the path been
    // kept, Save would put the replaced character over the original bytes of the file.
    EXPECT_FALSE(attached(r).script.path);
    EXPECT_EQ(attached(r).script.name.view(), ".lua");

    // A refused read with a game loaded reaches the status line and the console.
    put(files / "bad.lua", "\xff");
    open(r, files / "bad.lua");
    EXPECT_EQ(status_word(attached(r)),
              fmt::format("Couldn't read {}: stream did not contain valid UTF-8", (files / "bad.lua").string()));
    // The refused file must leave the earlier text in place: the check for UTF-8 has to come
    // before the editor is touched.
    EXPECT_EQ(attached(r).script.editor.read().text, "x = '\xEF\xBF\xBD'");

    // A truncated savestate: refused by the core, the landing cleared all the same.
    put(files / "cut.sav", "ZVST\x07\x00");
    open(r, files / "cut.sav");
    EXPECT_EQ(status_word(attached(r)), "load state failed");
    EXPECT_EQ(landing(r), "<none>");

    // A ROM that fails to load keeps the game.
    put(files / "junk.txt", "junk");
    open(r, files / "junk.txt");
    // The same message is expected twice, on the landing and in the status line, because a game is
    // open and the landing page may not be in view.
    EXPECT_EQ(landing(r), "Couldn't load ROM: No supported console matches ROM file junk.txt");
    EXPECT_EQ(status_word(attached(r)), "Couldn't load ROM: No supported console matches ROM file junk.txt");
    EXPECT_EQ(r.read().debugger->id(), first);
    // Dropped, an empty file or a text renamed with a console's extension: refused, the game kept.
    struct Refused {
        const char* name;
        std::string bytes;
        const char* message;
    } refused[] = {
        {"empty.gba", "", "Couldn't load ROM: ROM file empty.gba is empty"},
        {"empty.sfc", "", "Couldn't load ROM: ROM file empty.sfc is empty"},
        {"notes.gba", "not a game\n",
         "Couldn't load ROM: Cannot load GBA cartridge: GBA ROM too short for a cartridge header (11 bytes)"},
    };
    // These go in as drops on the window, not through open, so the path from the window event to
    // the Root is covered too. "not a game" and its line break make the 11 bytes named in the last
    // message. The extension picks the console, and the header check then refuses the file.
    for (const Refused& c : refused) {
        put(files / c.name, c.bytes);
        ASSERT_TRUE(h.drop_files({800, 480}, {(files / c.name).string()})) << c.name;
        h.run();
        EXPECT_EQ(landing(r), c.message) << c.name;
        EXPECT_EQ(r.read().debugger->id(), first) << c.name;
    }
}

// Debuggers are made here without a Root, so the test decides when load_game_data runs and can
// change the editor before it. The blocks share one game key and one data directory: what one
// leaves on disk is the next one's starting point. A block's end destroys its Debugger, and the
// check after the block reads what that teardown wrote.
TEST_F(FilesTest, RestoreOfSaveRamSlotsAndScript) {
    // The key is taken from the real demo ROM and used for the SramCore Debuggers as well. Both
    // kinds of core therefore look for the same files.
    auto game = load_rom(core_factory::read_rom_limited(ZELVO_DEMO_SNES).value(), "zelvo-demo.sfc").value();
    const GameKey key = game.game_key;
    const std::size_t sram_size = SramCore().sram.size();
    auto make = [&](std::unique_ptr<DebugCore> core) {
        return h.app().make<Debugger>(
            [&](Debugger::Cx& cx) { return Debugger::make(std::move(core), key, buffer, dedup, cx); });
    };
    // Loads the ROM again for each call, since a Debugger takes its core over and the one in game
    // is needed later to produce a savestate.
    auto fresh_core = [&] {
        return load_rom(core_factory::read_rom_limited(ZELVO_DEMO_SNES).value(), "zelvo-demo.sfc").value().core;
    };
    auto sram_core = [] { return std::make_unique<SramCore>(); };
    auto restore = [&](const ui::Entity<Debugger>& d) {
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) { app::load_game_data(self, cx); });
    };

    {  // Nothing stored: eleven empty rows, the starter kept, the gate open.
        auto d = make(sram_core());
        restore(d);
        EXPECT_TRUE(d.read().game_data_restored);
        EXPECT_TRUE(d.read().save_ram_persistence.is_enabled());
        // Eleven rows are the quick slot and slots 0 to 9, in that order. A numbered slot
        // therefore sits one row below its number: rows[3] is slot 2 and rows[4] is slot 3.
        ASSERT_EQ(d.read().savestates.rows->rows.size(), 11u);
        for (const auto& row : d.read().savestates.rows->rows) EXPECT_EQ(row.size_text.view(), "empty");
        EXPECT_EQ(d.read().savestates.rows->rows.front().key.view(), "quick");
        EXPECT_EQ(d.read().savestates.rows->rows.back().label.view(), "Slot 9");
        EXPECT_EQ(d.read().script.editor.read().text, app::starter_script);
    }
    // The teardown of a restored Debugger wrote its save RAM.
    EXPECT_EQ(slurp(sram_path(key)), std::string("\x01\x02\x03\x04\x05\x06\x07\x08"));
    EXPECT_EQ(sram_size, 8u);

    {  // Stored save RAM of the right size goes in; a state file gives a thumbnail; the script replaces the starter.
        std::string stored(sram_size, '\x5a');
        put(sram_path(key), stored);
        // A state made by the demo core itself, so slot 2 holds something a thumbnail can be read
        // from. The seven bytes of "garbage" in the quick slot show the other outcome.
        std::vector<std::uint8_t> state = std::move(game.core)->save_state().value();
        put(state_path(key, SaveSlot::numbered(2)), std::string(state.begin(), state.end()));
        put(state_path(key, SaveSlot::quick()), "garbage");
        put(data / storage::GameFile::relative_path(key, storage::GameFile::script()), "-- saved \xff\n");
        auto d = make(fresh_core());
        restore(d);
        // The SNES demo has no battery RAM, so it refuses the stored backup and never writes over it.
        EXPECT_FALSE(d.read().save_ram_persistence.is_enabled());
        // A second Debugger on the same files, this time with a core that has save RAM of the
        // stored length. It shows that the refusal above depended on the core and not on the file.
        auto with_ram = make(sram_core());
        restore(with_ram);
        auto ram = with_ram.read().core->save_ram().value();
        // The core started with the bytes 1 to 8, so eight times 0x5a can only have come from the
        // file.
        EXPECT_EQ(std::string(ram.begin(), ram.end()), stored);
        EXPECT_TRUE(with_ram.read().save_ram_persistence.is_enabled());
        const auto& rows = d.read().savestates.rows->rows;
        EXPECT_EQ(rows[3].key.view(), "2");
        EXPECT_TRUE(rows[3].occupied);
        EXPECT_TRUE(rows[3].thumbnail.has_value());
        EXPECT_EQ(rows[3].size_text.view(), fmt::format("{} KiB", state.size() / 1024));
        // A file that is no savestate still counts as occupied, so the player can see it and clear
        // it; just the picture is absent. Its size is divided by 1024 and rounded down: 7 / 1024
        // gives "0 KiB".
        EXPECT_TRUE(rows[0].occupied);
        EXPECT_FALSE(rows[0].thumbnail.has_value());
        EXPECT_EQ(rows[0].size_text.view(), "0 KiB");
        EXPECT_EQ(d.read().script.editor.read().text, "-- saved \xEF\xBF\xBD\n");
        EXPECT_EQ(d.read().script.name.view(), "script.lua");
        EXPECT_EQ(d.read().script.console->back().text.view(), "restored the script saved for this game");
        EXPECT_TRUE(d.read().savestates.rows->picture_size.has_value());
    }

    {  // Wrong length: refused, persistence off, said once; the stored file survives the teardown.
        // Five bytes for a cartridge that holds eight. Padding or cutting the backup would corrupt
        // it, so the restore has to leave it alone.
        put(sram_path(key), "short");
        put(data / storage::GameFile::relative_path(key, storage::GameFile::script()), " \r\n\t ");
        auto d = make(sram_core());
        // The edit is made before the restore, which is why the Debugger and the restore are
        // separate steps in this test. Text already in the editor has to be there afterwards.
        d.update(h.app(), [](Debugger& self, Debugger::Cx& cx) {
            self.script.editor.update(
                cx.app(), [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.replace_all("-- edited", ecx); });
        });
        restore(d);
        EXPECT_FALSE(d.read().save_ram_persistence.is_enabled());
        EXPECT_EQ(status_word(d.read()), "save RAM not saved: Stored save RAM (5 bytes) does not fit this cartridge");
        EXPECT_EQ(d.read().script.editor.read().text, "-- edited");
    }
    // The teardown had eight bytes in the core that it could have written. Persistence switched
    // off by the refusal is what keeps them from replacing the stored backup.
    EXPECT_EQ(slurp(sram_path(key)), "short");

    {  // Unreadable save RAM (a folder) and a slot listing that fails (the states folder is a file).
        // The file has to go first, as a folder cannot be created under a name that a file holds.
        fs::remove(sram_path(key));
        fs::create_directories(sram_path(key));
        fs::remove_all(state_path(key, SaveSlot::quick()).parent_path());
        // With a plain file in the place of the states folder the listing itself fails, not just
        // the reading of one slot. The rows are then expected to be there and unoccupied.
        put(state_path(key, SaveSlot::quick()).parent_path(), "not a folder");
        auto d = make(sram_core());
        restore(d);
        EXPECT_FALSE(d.read().save_ram_persistence.is_enabled());
        // The restore counts as done although two of its parts failed. A failure in one part must
        // not stop the others.
        EXPECT_TRUE(d.read().game_data_restored);
        for (const auto& row : d.read().savestates.rows->rows) EXPECT_FALSE(row.occupied);
        // A blank stored script is not restored.
        EXPECT_EQ(d.read().script.editor.read().text, app::starter_script);
    }

    {  // Special and huge files: refused unread and kept. A FIFO would block the restore in its open, so a watchdog
       // that only a hang reaches opens them for writing and fails the test.
        fs::remove_all(state_path(key, SaveSlot::quick()).parent_path());
        fs::create_directories(state_path(key, SaveSlot::quick()).parent_path());
        // The save RAM path is a folder since the block before, so remove_all is used here, while
        // the script is a plain file.
        fs::remove_all(sram_path(key));
        const fs::path script = data / storage::GameFile::relative_path(key, storage::GameFile::script());
        fs::remove(script);
        const std::array<fs::path, 2> fifos = {state_path(key, SaveSlot::quick()), script};
        for (const auto& f : fifos) ASSERT_TRUE(test_support::make_special_file(test_support::SpecialFile::Fifo, f));
        ASSERT_TRUE(test_support::make_special_file(test_support::SpecialFile::DevZero, sram_path(key)));
        put(state_path(key, SaveSlot::numbered(3)), "");
        // 1 << 30 bytes, which the slot row shows as 1073741824 / 1024 = 1048576 KiB. The size is
        // read from the file's metadata, so the row can be filled without loading the file.
        fs::resize_file(state_path(key, SaveSlot::numbered(3)), 1ull << 30);

        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // Waits for done with a limit of 60 seconds. The predicate is tested under the lock before
        // the wait, so a notification sent before this thread got here is not lost.
        std::thread watchdog([&] {
            std::unique_lock lock(m);
            if (cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
            ADD_FAILURE() << "the restore hung on a special file";
            for (const auto& f : fifos) {
                // Opening a FIFO for writing releases a reader that is stuck in its own open, so
                // the test can go on to fail instead of hanging. O_NONBLOCK makes the call return
                // with an error when nobody is reading, so the watchdog cannot get stuck itself.
                if (const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
            }
        });
        {
            auto d = make(sram_core());
            restore(d);
            {
                // The lock is held for the assignment alone. The watchdog has to take the mutex
                // again before it can return, so joining while holding it would block both
                // threads.
                std::lock_guard lock(m);
                done = true;
            }
            cv.notify_one();
            // Joined before the checks, because destroying a std::thread that is still joinable
            // ends the process.
            watchdog.join();
            EXPECT_TRUE(d.read().game_data_restored);
            EXPECT_FALSE(d.read().save_ram_persistence.is_enabled());
            EXPECT_EQ(status_word(d.read()), fmt::format("save RAM not saved: Refused {}: a character device is not "
                                                         "a regular file",
                                                         sram_path(key)));
            const auto& rows = d.read().savestates.rows->rows;
            // The quick slot is a FIFO and slot 3 is a huge file: both are listed as occupied, and
            // the FIFO gets no picture since nothing is read from it.
            EXPECT_TRUE(rows[0].occupied);
            EXPECT_FALSE(rows[0].thumbnail.has_value());
            EXPECT_TRUE(rows[4].occupied);
            EXPECT_EQ(rows[4].size_text.view(), "1048576 KiB");
            EXPECT_EQ(d.read().script.editor.read().text, app::starter_script);
            EXPECT_EQ(d.read().script.console->back().text.view(),
                      fmt::format("saved script not restored: Refused {}: a named pipe is not a regular file",
                                  script.string()));
        }
        // The teardown wrote nothing over them.
        for (const auto& f : fifos) EXPECT_EQ(fs::status(f).type(), fs::file_type::fifo);
        // is_symlink looks at the link itself, where status would follow it to the device. A save
        // that renamed a finished file over this path would have put a regular file in its place.
        EXPECT_TRUE(fs::is_symlink(sram_path(key)));
        EXPECT_EQ(fs::file_size(state_path(key, SaveSlot::numbered(3))), 1ull << 30);
    }
}

// Goes through select, load, save and delete on one open game. The selection and the files carry
// over from step to step, and the later checks of the selected slot rely on that.
TEST_F(FilesTest, SlotCommands) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    const GameKey key = attached(r).game_key;
    with(r, [](Debugger& d, Debugger::Cx&) { d.core->run_frame(); });

    // F6 from the quick slot wraps to Slot 9, F7 back to Quick.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.select_slot(false, cx); });
    // The slots form a ring: Quick, 0, 1 up to 9, then Quick again. false steps backwards and true
    // forwards, so one step back from Quick is slot 9 and one step forward returns.
    EXPECT_EQ(attached(r).savestates.selected, SaveSlot::numbered(9));
    EXPECT_EQ(status_word(attached(r)), "Slot 9 selected");
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.select_slot(true, cx); });
    EXPECT_EQ(attached(r).savestates.selected, SaveSlot::quick());
    EXPECT_EQ(status_word(attached(r)), "Quick selected");

    // An empty slot leaves the selection.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.load_state(SaveSlot::numbered(4), cx); });
    EXPECT_EQ(status_word(attached(r)), "Slot 4 is empty");
    // A load that finds nothing must not move the selection, or the next save from the keyboard
    // would go to a slot the player had not chosen.
    EXPECT_EQ(attached(r).savestates.selected, SaveSlot::quick());

    // Save, then load back; the row shows the state.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.save_state(SaveSlot::numbered(1), cx); });
    EXPECT_EQ(status_word(attached(r)), "saved Slot 1");
    EXPECT_TRUE(fs::exists(state_path(key, SaveSlot::numbered(1))));
    ASSERT_EQ(attached(r).savestates.rows->rows.size(), 11u);
    // Row 2 is slot 1, because row 0 is the quick slot. The row is filled by the save itself,
    // without opening the game again.
    EXPECT_TRUE(attached(r).savestates.rows->rows[2].occupied);
    EXPECT_TRUE(attached(r).savestates.rows->rows[2].thumbnail.has_value());
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.load_state(SaveSlot::numbered(1), cx); });
    EXPECT_EQ(status_word(attached(r)), "loaded Slot 1");

    // Garbage in a slot file: refused, the core unchanged.
    put(state_path(key, SaveSlot::numbered(3)), "ZVST garbage");
    std::vector<std::uint8_t> before;
    // Taken right before the load, with no frame run in between, so the two states are byte for
    // byte equal unless the refused load changed the core. It would also show a load that gave up
    // halfway.
    with(r, [&](Debugger& d, Debugger::Cx&) { before = d.core->save_state().value(); });
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.load_state(SaveSlot::numbered(3), cx); });
    EXPECT_EQ(status_word(attached(r)), "load state failed");
    // Still slot 1 from the save and load above: the refused load of slot 3 did not select it.
    EXPECT_EQ(attached(r).savestates.selected, SaveSlot::numbered(1));
    with(r, [&](Debugger& d, Debugger::Cx&) { EXPECT_EQ(d.core->save_state().value(), before); });

    // Delete, also of a file already gone.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.delete_state(SaveSlot::numbered(1), cx); });
    EXPECT_EQ(status_word(attached(r)), "cleared Slot 1");
    EXPECT_EQ(attached(r).savestates.rows->rows[2].size_text.view(), "empty");
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.delete_state(SaveSlot::numbered(1), cx); });
    // Clearing a slot whose file is already gone gives the same message as the first time, not an
    // error.
    EXPECT_EQ(status_word(attached(r)), "cleared Slot 1");

    // A write that fails still selects the slot.
    const fs::path states = state_path(key, SaveSlot::quick()).parent_path();
    // Puts a file where the states folder belongs, so the save cannot create its file there. This
    // fails whoever runs the test, which taking away write permission would not do for root.
    fs::remove_all(states);
    put(states, "a file where the folder goes");
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.save_state(SaveSlot::numbered(2), cx); });
    EXPECT_TRUE(status_word(attached(r)).starts_with("save state failed: I/O error on " + states.string() + ": "))
        << status_word(attached(r));
    EXPECT_EQ(attached(r).savestates.selected, SaveSlot::numbered(2));
    // A full disk (the file size limit stands in for one): the file and the system's reason.
    fs::remove(states);
    {
        // The guard lives for this one save. The writes after the block, such as the leftover file
        // below, have to succeed again.
        const zelvo::test_support::FileSizeLimit full(1);
        with(r, [](Debugger& d, Debugger::Cx& cx) { d.save_state(SaveSlot::numbered(5), cx); });
    }
    // The message names the temporary file, whose name goes on after ".tmp", so the start and the
    // end of the text are checked apart.
    EXPECT_TRUE(status_word(attached(r))
                    .starts_with("save state failed: I/O error on " + (states / ".slot-5.sav.tmp").string()))
        << status_word(attached(r));
    EXPECT_TRUE(status_word(attached(r)).ends_with(": File too large")) << status_word(attached(r));
    // The state is written under the temporary name first, so a save that fails midway leaves
    // nothing under the slot's real name.
    EXPECT_FALSE(fs::exists(state_path(key, SaveSlot::numbered(5))));
    // What a save killed midway left is cleared when the game is opened again.
    const fs::path left = states / ".slot-5.sav.tmpKILLED";
    // Has the shape of an unfinished save: the temporary name of slot 5 with some ending. Opening
    // the game again runs the restore, which is expected to remove it.
    put(left, "partial");
    open(r, ZELVO_DEMO_SNES);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(attached(r).game_key, key);

    // Row actions by key; unknown keys do nothing.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.slot_row_action(torvel::SlotAction::Select, "7", cx); });
    EXPECT_EQ(attached(r).savestates.selected, SaveSlot::numbered(7));
    // "10" is one past the last slot, and "Quick" is the row's label, while its key is "quick" in
    // small letters.
    for (const char* bad : {"10", "Quick"}) {
        with(r, [&](Debugger& d, Debugger::Cx& cx) { d.slot_row_action(torvel::SlotAction::Select, bad, cx); });
        EXPECT_EQ(attached(r).savestates.selected, SaveSlot::numbered(7)) << bad;
    }
}

// Presses go through the window's dispatch, so focus and key bindings take part. Held buttons are
// compared as a list in the order they were pressed, which makes the order of the presses below
// part of the test.
TEST_F(FilesTest, KeysThroughTheWindow) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    // Returns a copy, so a value can be compared after later key events have changed the
    // Debugger's list.
    auto held = [&] { return attached(r).held_buttons; };
    using B = std::vector<std::uint8_t>;
    auto id = [](Button b) { return static_cast<std::uint8_t>(b); };

    EXPECT_TRUE(key(true, "z", ui::PhysicalKey("KeyY")));  // unlisted position: by name, B
    EXPECT_EQ(held(), (B{id(Button::B)}));
    EXPECT_TRUE(key(true, "y", ui::PhysicalKey("KeyX")));  // listed position: A, whatever the name
    EXPECT_EQ(held(), (B{id(Button::B), id(Button::A)}));
    // The held list has no doubles. With one, the single release below would leave the button
    // pressed.
    EXPECT_TRUE(key(true, "y", ui::PhysicalKey("KeyX")));  // a repeat adds nothing
    EXPECT_EQ(held().size(), 2u);
    EXPECT_TRUE(key(false, "z", ui::PhysicalKey("KeyY")));
    // The release has to be matched by position, as the press was: going by the name "y" would
    // leave A held.
    EXPECT_TRUE(key(false, "y", ui::PhysicalKey("KeyX")));
    EXPECT_TRUE(held().empty());

    // With Ctrl the key is not a pad button and the window leaves it for others, while Shift makes
    // no difference to the pad.
    EXPECT_FALSE(key(true, "ctrl-x", ui::PhysicalKey("KeyX")));
    EXPECT_TRUE(key(true, "shift-x", ui::PhysicalKey("KeyX")));
    EXPECT_TRUE(key(false, "shift-x", ui::PhysicalKey("KeyX")));
    EXPECT_FALSE(key(true, "k", ui::PhysicalKey("KeyK")));

    // Ctrl+F5 saves; releasing F5 is taken and does nothing.
    EXPECT_TRUE(key(true, "ctrl-f5", ui::PhysicalKey("F5")));
    EXPECT_EQ(status_word(attached(r)), "saved Quick");
    EXPECT_TRUE(key(false, "f5", ui::PhysicalKey("F5")));
    EXPECT_EQ(status_word(attached(r)), "saved Quick");
    EXPECT_TRUE(key(true, "f7", std::nullopt));
    // The F5 save went to Quick and left it selected, so one step forward is slot 0.
    EXPECT_EQ(status_word(attached(r)), "Slot 0 selected");

    // Keys count only while the debugger view has the focus.
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        // Calls the handler directly with no focus at all, then with the id of some other view.
        // Both must be refused, or typing in a text field would press pad buttons and shortcuts.
        EXPECT_FALSE(d.handle_key(ui::Keystroke::parse("x").value(), ui::PhysicalKey("KeyX"), true, std::nullopt, cx));
        EXPECT_FALSE(d.handle_key(ui::Keystroke::parse("f5").value(), std::nullopt, true, d.focus.id() + 1000, cx));
    });
    EXPECT_TRUE(held().empty());

    // The GBA pad has no X or Y: the S and A keys propagate; the X key is A.
    // The new game takes the keyboard without a click.
    open(r, ZELVO_DEMO_GBA);
    EXPECT_FALSE(key(true, "s", ui::PhysicalKey("KeyS")));
    EXPECT_FALSE(key(true, "a", ui::PhysicalKey("KeyA")));
    EXPECT_TRUE(key(true, "x", ui::PhysicalKey("KeyX")));
    // A is the one button held, so the refused S and A keys left no trace.
    EXPECT_EQ(held(), (B{id(Button::A)}));
}

// Follows a game from its drop to its replacement by another drop. Two files dropped together open
// the first; the second does not exist, and the game from the first stays open all the same.
TEST_F(FilesTest, DropsReplaceTheGameAndFlushItsSaveRam) {
    auto r = make_root();
    ASSERT_TRUE(h.drop_files({800, 480}, {std::string(ZELVO_DEMO_SNES), "/nonexistent/second.gba"}));
    h.run();
    ASSERT_TRUE(r.read().debugger);
    const GameKey snes = attached(r).game_key;
    EXPECT_EQ(snes.system, System::Snes);
    EXPECT_TRUE(attached(r).game_data_restored);

    with(r, [](Debugger& d, Debugger::Cx&) { d.core->run_frame(); });
    EXPECT_TRUE(key(true, "f5", ui::PhysicalKey("F5")));
    ASSERT_EQ(attached(r).savestates.rows->rows.size(), 11u);
    EXPECT_TRUE(attached(r).savestates.rows->rows[0].thumbnail.has_value());
    // The picture is written for someone to look at. The test checks that it could be written, not
    // what it shows.
    EXPECT_TRUE(h.save_png(h.render(), fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger-quick-saved.png"));

    // A weak handle, so the test itself does not keep the old Debugger alive. After the second
    // drop it can no longer be upgraded, which proves that nothing else holds it either.
    ui::WeakEntity<Debugger> snes_debugger = r.read().debugger->downgrade();
    ASSERT_TRUE(h.drop_files({800, 480}, {std::string(ZELVO_DEMO_GBA)}));
    h.run();
    EXPECT_EQ(attached(r).game_key.system, System::Gba);
    // The replaced game is gone (its teardown is where save RAM goes back; the demo cartridge has none).
    EXPECT_FALSE(snes_debugger.upgrade());
    EXPECT_FALSE(fs::exists(sram_path(snes)));

    // The quick save of the SNES game is handed to the GBA game. The core refuses it, and the file
    // must not bring the old game back.
    ASSERT_TRUE(h.drop_files({800, 480}, {state_path(snes, SaveSlot::quick()).string()}));
    h.run();
    EXPECT_EQ(status_word(attached(r)), "load state failed");
    EXPECT_EQ(attached(r).game_key.system, System::Gba);
}

// Answers the dialog in three ways: cancelled, failed and with a path. The first two leave the
// landing without a message and can be followed by another click, so an unanswered or failed
// dialog must not block the next one.
TEST_F(FilesTest, LandingClickOpensTheDialogAndOnlyTheAnswerCounts) {
    auto r = make_root();
    h.click(h.centre(ui::ElementId("rom-landing")));
    ASSERT_EQ(dialogs->pending(), 1u);
    dialogs->answer(std::optional<fs::path>{});  // cancelled
    h.run();
    EXPECT_FALSE(r.read().debugger);
    EXPECT_EQ(landing(r), "<none>");
    h.click(h.centre(ui::ElementId("rom-landing")));
    // An error from the dialog itself, as opposed to the empty optional of a cancelled one.
    dialogs->answer(std::unexpected(std::string("no dialog")));
    h.run();
    EXPECT_EQ(landing(r), "<none>");
    h.click(h.centre(ui::ElementId("rom-landing")));
    dialogs->answer(std::optional<fs::path>{fs::path(ZELVO_DEMO_GBA)});
    h.run();
    ASSERT_TRUE(r.read().debugger);
    EXPECT_EQ(attached(r).game_key.system, System::Gba);
}

// The dump is asked for, answered and then written in the background, so its outcome is read after
// the wait and another run.
TEST_F(FilesTest, DumpAndScriptWritesReportTheirOutcome) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        // The selection runs backwards, from base + 0x1F down to base, as when it is dragged
        // upwards. Both ends count: the name must put the lower address first, and the length is
        // 0x1F + 1 = 0x20, the 32 bytes in the message.
        d.memory.view.selection =
            std::pair<std::uint32_t, std::uint32_t>{d.memory.view.region.base + 0x1F, d.memory.view.region.base};
        d.dump_memory_to_file(cx);
    });
    ASSERT_EQ(dialogs->saved.size(), 1u);
    const std::string region(attached(r).memory.view.region.id.view());
    const std::uint32_t base = attached(r).memory.view.region.base;
    EXPECT_EQ(dialogs->saved[0].suggested_name, fmt::format("{}_{:06X}-{:06X}.bin", region, base, base + 0x1F));
    // Three bytes already in the target, so the size of 0x20 below also shows that the dump
    // replaced the old contents.
    put(files / "dump.bin", "old");
    dialogs->answer(std::optional<fs::path>{files / "dump.bin"});
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    EXPECT_EQ(slurp(files / "dump.bin").size(), 0x20u);
    EXPECT_EQ(status_word(attached(r)), fmt::format("dumped 32 bytes to {}", (files / "dump.bin").string()));

    with(r, [](Debugger& d, Debugger::Cx& cx) { d.dump_memory_to_file(cx); });
    // Choosing a folder makes the write fail with the system's own reason. The selection is still
    // the one set above, so the dump has bytes to write.
    dialogs->answer(std::optional<fs::path>{files});  // a folder
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    EXPECT_EQ(status_word(attached(r)), "dump failed: Is a directory");
}

// The script takes a file's name and path only once the write to it or the read from it has
// succeeded. Each failure below is therefore followed by a check that the previous name is still
// there.
TEST_F(FilesTest, ScriptWritesAndTheScriptOpenDialog) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    const std::vector<std::uint8_t> text{'-', '-', ' ', 'x'};
    auto console_back = [&] { return std::string(attached(r).script.console->back().text.view()); };

    // A folder as the target: refused, name and path as they were.
    with(r, [&](Debugger&, Debugger::Cx& cx) { app::spawn_write(files, text, cx); });
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    EXPECT_EQ(console_back(), "save failed: " + files.string() + ": Is a directory");
    EXPECT_EQ(attached(r).script.name.view(), "script.lua");
    EXPECT_FALSE(attached(r).script.path);

    // The file already has contents, so the later comparison shows that saving replaces it rather
    // than adding to it.
    put(files / "mine.lua", "old");
    with(r, [&](Debugger&, Debugger::Cx& cx) { app::spawn_write(files / "mine.lua", text, cx); });
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    EXPECT_EQ(console_back(), "saved mine.lua");
    EXPECT_EQ(slurp(files / "mine.lua"), "-- x");
    EXPECT_EQ(attached(r).script.name.view(), "mine.lua");
    // From here on the script belongs to this file, which is the state the refused bad.lua has to
    // leave untouched.
    EXPECT_EQ(attached(r).script.path, files / "mine.lua");

    // The script panel's open dialog: text that is not UTF-8 changes nothing; a good file is opened.
    put(files / "bad.lua", "\xff");
    app::spawn_open_script(r.read().debugger->downgrade(), h.app());
    dialogs->answer(std::optional<fs::path>{files / "bad.lua"});
    h.run();
    EXPECT_EQ(attached(r).script.name.view(), "mine.lua");
    put(files / "other.lua", "-- other");
    app::spawn_open_script(r.read().debugger->downgrade(), h.app());
    dialogs->answer(std::optional<fs::path>{files / "other.lua"});
    h.run();
    EXPECT_EQ(attached(r).script.editor.read().text, "-- other");
    EXPECT_EQ(attached(r).script.path, files / "other.lua");
}

// Covers the same commands as SlotCommands, but from the panels: a row button's id is made of the
// action and the row's key. A button wired to the wrong slot or action shows up here and not
// there.
TEST_F(FilesTest, PanelButtonsReachTheSlotCommands) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    with(r, [](Debugger& d, Debugger::Cx&) { d.core->run_frame(); });
    const GameKey key = attached(r).game_key;
    // The quick slot's row buttons: save, then the controls' load, then delete.
    ASSERT_TRUE(h.find(ui::ElementId("slot-Save-quick")));
    h.click(h.centre(ui::ElementId("slot-Save-quick")));
    EXPECT_EQ(status_word(attached(r)), "saved Quick");
    EXPECT_TRUE(fs::exists(state_path(key, SaveSlot::quick())));
    EXPECT_TRUE(attached(r).savestates.rows->rows[0].thumbnail.has_value());
    EXPECT_TRUE(h.save_png(h.render(), fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger-slot-panel.png"));
    ASSERT_TRUE(h.find(ui::ElementId("ctrl-load-state")));
    // The button in the controls names no slot. It loads the selected one, which is still Quick.
    h.click(h.centre(ui::ElementId("ctrl-load-state")));
    EXPECT_EQ(status_word(attached(r)), "loaded Quick");
    ASSERT_TRUE(h.find(ui::ElementId("slot-Delete-quick")));
    h.click(h.centre(ui::ElementId("slot-Delete-quick")));
    EXPECT_EQ(status_word(attached(r)), "cleared Quick");
    EXPECT_FALSE(fs::exists(state_path(key, SaveSlot::quick())));
    // The controls' save button uses the selected slot at the time of the click.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.select_slot(true, cx); });
    h.click(h.centre(ui::ElementId("ctrl-save-state")));
    EXPECT_EQ(status_word(attached(r)), "saved Slot 0");
    EXPECT_TRUE(fs::exists(state_path(key, SaveSlot::numbered(0))));
}

namespace script_commands {

// Copies the texts, so the result outlives a cleared or replaced console list and can be compared
// as a whole.
std::vector<std::string> console_texts(const Debugger& d) {
    std::vector<std::string> out;
    for (const scripting::ConsoleLine& line : *d.script.console) out.emplace_back(line.text.view());
    return out;
}

}  // namespace script_commands

// Runs a line of scripts on one Debugger, and the run state, the hooks and the editor history
// carry over between them. The GBA game is used because its starter is empty, which makes the run
// of an empty script and the revert to an empty editor visible.
TEST_F(FilesTest, ScriptRunStopAndRevert) {
    using script_commands::console_texts;
    auto r = make_root();
    open(r, ZELVO_DEMO_GBA);
    const GameKey key = attached(r).game_key;
    const fs::path game_script = data / storage::GameFile::relative_path(key, storage::GameFile::script());

    // A GBA editor starts empty: the run is an empty chunk, and the game's file is written, empty.
    with(r, [&](Debugger& d, Debugger::Cx& cx) { d.run_script(cx); });
    EXPECT_EQ(console_texts(attached(r)).back(), "script ran, no hooks");
    // slurp gives an empty string for a missing file as well, so the existence is checked first.
    ASSERT_TRUE(fs::exists(game_script));
    EXPECT_EQ(slurp(game_script), "");
    // An empty script that has run is an empty string here, not an empty optional. Stopping the
    // script clears the optional again further down.
    EXPECT_EQ(attached(r).script.last_run_source, std::optional<std::string>(""));

    // The main chunk's pause and resume reach the run state right after the run.
    struct Case {
        const char* source;
        bool running;
    } cases[] = {{"zelvo.resume()", true}, {"zelvo.pause()", false}, {"zelvo.resume()", true}, {"-- none", true}};
    // The order of the cases is part of the test. "-- none" expects true because the resume before
    // it left the game running, which shows that a script without pause or resume does not touch
    // the run state.
    for (const Case& c : cases) {
        with(r, [&](Debugger& d, Debugger::Cx& cx) {
            d.load_script_text(SharedString("t.lua"), c.source, cx);
            d.run_script(cx);
        });
        EXPECT_EQ(attached(r).run.running, c.running) << c.source;
    }
    with(r, [&](Debugger& d, Debugger::Cx& cx) { d.set_running(false, cx); });

    // A syntax error marks its line; the next good run clears the mark.
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.load_script_text(SharedString("t.lua"), "local a = 1\nlocal = 2\n", cx);
        d.run_script(cx);
    });
    EXPECT_EQ(attached(r).script.editor.read().error_line, std::optional<std::uint64_t>(2));
    EXPECT_EQ(attached(r).script.console->back().level, scripting::ConsoleLevel::Error);
    EXPECT_TRUE(console_texts(attached(r)).back().starts_with("parse error at line 2: "))
        << console_texts(attached(r)).back();
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.load_script_text(SharedString("t.lua"), "zelvo.on_frame(function() end)", cx);
        d.run_script(cx);
    });
    EXPECT_EQ(attached(r).script.editor.read().error_line, std::nullopt);
    EXPECT_EQ(console_texts(attached(r)).back(), "script ran, 1 hook");
    // Running a script also stores its text as the game's script, so it can be restored when the
    // game is opened again.
    EXPECT_EQ(slurp(game_script), "zelvo.on_frame(function() end)");

    // Stop with a hook says so; a second stop has nothing to detach and adds no line.
    with(r, [&](Debugger& d, Debugger::Cx& cx) { d.stop_script(cx); });
    EXPECT_EQ(console_texts(attached(r)).back(), "1 hooks detached");
    EXPECT_FALSE(attached(r).script.last_run_source);
    const std::size_t lines = attached(r).script.console->size();
    with(r, [&](Debugger& d, Debugger::Cx& cx) { d.stop_script(cx); });
    // The size is compared instead of the last line, because a repeated message would look just
    // like the one already there.
    EXPECT_EQ(attached(r).script.console->size(), lines);
    EXPECT_EQ(attached(r).script_host->activity(), scripting::HostActivity::Idle);

    // Revert for a GBA game: an empty editor, the host line, and undo brings the text back.
    with(r, [&](Debugger& d, Debugger::Cx& cx) { d.revert_script(cx); });
    EXPECT_EQ(attached(r).script.editor.read().text, "");
    EXPECT_EQ(console_texts(attached(r)).back(), "editor reset to the starter script");
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.script.editor.update(cx.app(), [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.undo(ecx); });
    });
    // Reverting is an edit like any other, so the text it removed is one undo away.
    EXPECT_EQ(attached(r).script.editor.read().text, "zelvo.on_frame(function() end)");
}

TEST_F(FilesTest, ARunawayAllocationStopsTheScriptAndTheHostStaysUsable) {
    using script_commands::console_texts;
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    // The peak resident size restarts from the current one, so the run's own peak can be read after it.
    const bool peak_reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
    // Read after the peak was reset and before the script runs, so the difference to the later
    // peak is what the run itself needed.
    const std::optional<std::uint64_t> baseline = status_kib("VmRSS");
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.clear_console(cx);
        d.load_script_text(SharedString("greedy.lua"),
                           "local t = {} while true do t[#t+1] = string.rep(\"x\", 1e6) end", cx);
        d.run_script(cx);
    });
    // Read before the checks below, so memory they use does not count towards the script's peak.
    const std::optional<std::uint64_t> peak = status_kib("VmHWM");
    // The memory check is left out where the peak could not be reset or a value could not be read.
    // The smaller of peak and baseline is subtracted, so the unsigned difference cannot wrap, and
    // the limit is divided by 1024 because the process values are in KiB.
    if (peak_reset && baseline && peak) {
        // The state's limit, the host's reserve and what the allocator (a sanitizer's too) keeps of freed blocks stay
        // well under four times the limit; without the limit the step budget alone would let it reach 2 GiB.
        EXPECT_LT(*peak - std::min(*peak, *baseline), 4 * scripting::ScriptHost::memory_limit / 1024)
            << "peak " << *peak << " KiB, baseline " << *baseline << " KiB";
    }
    {
        const Debugger& d = attached(r);
        ASSERT_TRUE(d.script_host->last_error());
        EXPECT_NE(d.script_host->last_error()->message.view().find("not enough memory"), std::string_view::npos)
            << d.script_host->last_error()->message.view();
        ASSERT_FALSE(d.script.console->empty());
        EXPECT_EQ(d.script.console->back().level, scripting::ConsoleLevel::Error);
        EXPECT_NE(console_texts(d).back().find("not enough memory"), std::string::npos) << console_texts(d).back();
        // A script stopped by an error must leave no hooks behind, or a half-finished script would
        // go on running with the frames.
        EXPECT_EQ(d.script_host->hook_count(), 0u);
    }
    // The next script runs, prints and keeps its frame hook.
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.load_script_text(SharedString("ok.lua"),
                           "print(#string.rep('y', 1000)) n = 0 zelvo.on_frame(function() n = n + 1 end)", cx);
        // Cleared after the text is loaded and before the run, so lines that loading adds are not
        // part of the exact comparison below.
        d.clear_console(cx);
        d.run_script(cx);
    });
    EXPECT_FALSE(attached(r).script_host->last_error());
    EXPECT_EQ(console_texts(attached(r)), (std::vector<std::string>{"1000", "script ran, 1 hook"}));
    EXPECT_EQ(attached(r).script_host->hook_count(), 1u);
    EXPECT_EQ(attached(r).script_host->activity(), scripting::HostActivity::Active);
}

TEST_F(FilesTest, ScriptConsoleKeepsTheNewest2000AndCopiesOnWrite) {
    using script_commands::console_texts;
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    std::shared_ptr<const std::vector<scripting::ConsoleLine>> held;
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.clear_console(cx);
        std::vector<scripting::ConsoleLine> lines;
        for (int i = 0; i < 2000; ++i) lines.push_back({SharedString(fmt::format("line {}", i)), {}});
        d.append_console_lines(std::move(lines));
        held = d.script.console;  // as a panel holds the list it drew
        d.append_host_line("line 2000");
        // Appending nothing must neither drop an old line nor add an empty one.
        d.append_console_lines({});
    });
    const auto texts = console_texts(attached(r));
    ASSERT_EQ(texts.size(), 2000u);
    EXPECT_EQ(texts.front(), "line 1");
    EXPECT_EQ(texts.back(), "line 2000");
    EXPECT_EQ(attached(r).script.console->back().level, scripting::ConsoleLevel::Host);
    ASSERT_EQ(held->size(), 2000u);
    EXPECT_EQ(held->front().text.view(), "line 0");
    EXPECT_EQ(held->back().text.view(), "line 1999");

    // Clear, then run: only the run's lines.
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.clear_console(cx);
        d.load_script_text(SharedString("t.lua"), "print('hi')", cx);
        // The second clear removes whatever the load wrote, and the list below then consists of
        // the run's own output.
        d.clear_console(cx);
        d.run_script(cx);
    });
    EXPECT_EQ(console_texts(attached(r)), (std::vector<std::string>{"hi", "script ran, no hooks"}));
    EXPECT_EQ(held->size(), 2000u);
}

// Shows where a script is saved to: the game's script.lua while it has no file of its own, the
// chosen file after Save as. The saved texts "-- one" and "-- two" tell the two targets apart.
TEST_F(FilesTest, ScriptSavesAndSaveAsSuggestions) {
    using script_commands::console_texts;
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    const GameKey key = attached(r).game_key;
    const fs::path game_script = data / storage::GameFile::relative_path(key, storage::GameFile::script());

    // Without a file of its own the script goes to the game's script.lua.
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.load_script_text(SharedString("t.txt"), "-- one", cx);
        d.save_script(cx);
    });
    EXPECT_EQ(slurp(game_script), "-- one");
    // The name changes with the save, from t.txt to the name of the file that now holds the text.
    EXPECT_EQ(attached(r).script.name.view(), "script.lua");
    EXPECT_EQ(console_texts(attached(r)).back(), "saved script.lua for this game");

    // The suggested name: the script's own only when its last four bytes are exactly ".lua".
    struct Case {
        // "lua" is a byte too short to end in ".lua", and "x.luac" ends in "luac". Capitals do not
        // count here, although a file called GAME.LUA does open as a script.
        const char* name;
        const char* suggested;
    } cases[] = {{"mine.lua", "mine.lua"},    {".lua", ".lua"},          {"lua", "script.lua"},
                 {"notes.txt", "script.lua"}, {"BIG.LUA", "script.lua"}, {"x.luac", "script.lua"}};
    for (const Case& c : cases) {
        with(r, [&](Debugger& d, Debugger::Cx&) { d.script.name = SharedString(c.name); });
        EXPECT_EQ(attached(r).suggested_script_name(), c.suggested) << c.name;
    }

    // Save as: the dialog starts in the current folder without a script file; the answer becomes the script's.
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.script.name = SharedString("mine.lua");
        d.save_script_as(cx);
    });
    ASSERT_EQ(dialogs->saved.size(), 1u);
    EXPECT_EQ(dialogs->saved[0].suggested_name, "mine.lua");
    // Without a script file there is no folder to start from, so the process's current one is
    // used.
    EXPECT_EQ(dialogs->saved[0].start_folder, fs::current_path());
    dialogs->answer(std::optional<fs::path>{files / "chosen.lua"});
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    EXPECT_EQ(slurp(files / "chosen.lua"), "-- one");
    EXPECT_EQ(attached(r).script.path, files / "chosen.lua");
    EXPECT_EQ(attached(r).script.name.view(), "chosen.lua");

    // Save now writes to that file, and the next Save as starts beside it; a cancelled dialog changes nothing.
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.load_script_text(SharedString("x"), "-- two", cx);
        // Set after the text is loaded, so the save below finds a file of its own whatever loading
        // does to the path.
        d.script.path = files / "chosen.lua";
        d.save_script(cx);
    });
    // A save to the script's own file runs in the background and must be waited for. The save to
    // the game's script.lua above could be read back right after the command.
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    EXPECT_EQ(slurp(files / "chosen.lua"), "-- two");
    // The game's file still holds the first text: a script with its own file is saved to that one
    // alone.
    EXPECT_EQ(slurp(game_script), "-- one");
    with(r, [&](Debugger& d, Debugger::Cx& cx) { d.save_script_as(cx); });
    ASSERT_EQ(dialogs->saved.size(), 2u);
    EXPECT_EQ(dialogs->saved[1].start_folder, files);
    dialogs->answer(std::optional<fs::path>{});
    h.run();
    EXPECT_EQ(attached(r).script.path, files / "chosen.lua");
}

// A failed save must not get in the way of the script itself. The run goes ahead and its hooks
// stay attached, and the failure is one more line in the console.
TEST_F(FilesTest, ScriptWriteFailuresAreSaid) {
    using script_commands::console_texts;
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    const GameKey key = attached(r).game_key;
    // A folder where the game's script file belongs: the rename over it fails, whoever runs the test.
    fs::create_directories(data / storage::GameFile::relative_path(key, storage::GameFile::script()));
    with(r, [&](Debugger& d, Debugger::Cx& cx) { d.run_script(cx); });
    const auto texts = console_texts(attached(r));
    // The failure is the last line and something from the run comes before it, so both can be
    // read.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_TRUE(texts.back().starts_with("script not saved: ")) << texts.back();
    EXPECT_EQ(attached(r).script_host->activity(), scripting::HostActivity::Active);
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        d.script.name = SharedString("kept.lua");
        d.save_script(cx);
    });
    EXPECT_TRUE(console_texts(attached(r)).back().starts_with("save failed: ")) << console_texts(attached(r)).back();
    // A successful save to the game's file would have renamed the script to script.lua. After a
    // failed one the name must not claim that.
    EXPECT_EQ(attached(r).script.name.view(), "kept.lua");
}

// Works the script panels by their element ids, from run to revert, on one script. The text, the
// hooks and the console carry over between the clicks.
TEST_F(FilesTest, ScriptPanelsReachTheirCommands) {
    using script_commands::console_texts;
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        // The buttons can be found only while they are drawn, so the script workspace has to be
        // selected before the first click.
        d.select_workspace(SharedString("script"), cx);
        d.load_script_text(SharedString("frames.lua"), "zelvo.on_frame(function() end)", cx);
    });
    auto click = [&](std::string_view id) {
        // A failed ASSERT leaves just this lambda, not the test. It keeps the click from using an
        // element that is not there, and the checks after the call still run.
        ASSERT_TRUE(h.find(ui::ElementId(SharedString(id)))) << id;
        h.click(h.centre(ui::ElementId(SharedString(id))));
        h.run();
    };
    EXPECT_FALSE(h.find(ui::ElementId("script-edited"))) << "a loaded script is as it came";
    EXPECT_TRUE(h.find(ui::ElementId("script-file-name")));

    click("script-run");
    EXPECT_EQ(console_texts(attached(r)).back(), "script ran, 1 hook");
    EXPECT_FALSE(h.find(ui::ElementId("script-edited")));
    ASSERT_TRUE(h.find(ui::ElementId("script-hooks")));

    // A built-in's row inserts its call at the editor's cursor.
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        d.script.editor.update(cx.app(), [](torvel::CodeEditor& e, torvel::CodeEditor::Cx&) {
            // Puts the cursor at the start without a selection, so the inserted call lands in
            // front of the existing text and replaces none of it.
            e.selected_range = {0, 0};
        });
        d.script.builtins_filter = SharedString("pause");
        // The filter is set directly on the field, which does not ask for a redraw by itself.
        // Without this the panel would still show the rows of the old filter.
        cx.notify();
    });
    click("builtin-pause");
    EXPECT_EQ(attached(r).script.editor.read().text, "zelvo.pause()zelvo.on_frame(function() end)");
    EXPECT_TRUE(h.find(ui::ElementId("script-edited")));

    click("script-console-clear");
    EXPECT_TRUE(attached(r).script.console->empty());
    EXPECT_FALSE(attached(r).is_hidden("script.console")) << "the button in the header does not fold the console";
    click("script-stop");
    // The hook comes from the run before the edit: changing the text does not detach it. The
    // console was cleared just before, so this is its one line.
    EXPECT_EQ(console_texts(attached(r)), (std::vector<std::string>{"1 hooks detached"}));

    // Save as through the toolbar, into a folder the fake dialog names.
    click("script-save-as");
    ASSERT_EQ(dialogs->saved.size(), 1u);
    EXPECT_EQ(dialogs->saved[0].suggested_name, "frames.lua");
    dialogs->answer(std::optional<fs::path>{files / "frames.lua"});
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    // The file gets the editor's text with the inserted call, not the text of the last run.
    EXPECT_EQ(slurp(files / "frames.lua"), "zelvo.pause()zelvo.on_frame(function() end)");
    EXPECT_EQ(console_texts(attached(r)).back(), "saved frames.lua");

    click("script-revert");
    EXPECT_TRUE(attached(r).script.editor.read().text.starts_with("-- Regions: bus, wram, sram, rom, spc"));
    EXPECT_TRUE(h.save_png(h.render(), fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger-script-panels.png"));
}

TEST_F(FilesTest, PanelCallbacksDoNotKeepAReplacedDebuggerAlive) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    // Every registered script panel drawn, so their callbacks sit in the Debugger's own element map.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.select_workspace(SharedString("script"), cx); });
    // Makes sure the panels were really drawn. Without their callbacks the check at the end would
    // pass for nothing.
    ASSERT_TRUE(h.find(ui::ElementId("script-run")));
    const ui::WeakEntity<Debugger> first = r.read().debugger->downgrade();
    open(r, ZELVO_DEMO_GBA);
    ASSERT_TRUE(r.read().debugger);
    EXPECT_EQ(attached(r).game_key.system, System::Gba);
    // A callback that held a full handle to its own Debugger would form a ring, from the Debugger
    // to its elements to the callback and back, and neither would ever be released. The old game's
    // teardown, where save RAM is written, would then not run.
    EXPECT_FALSE(first.upgrade());
}

TEST_F(FilesTest, PreferenceTogglesChangeTheDebuggerAndTheFile) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    using P = Debugger::Preference;
    // A row names the key in settings.toml, the command that flips the preference, and where the
    // running Debugger keeps the value. The two disassembly choices live in the processor's view
    // and the log one in the shared flag, so the value cannot be read from one place.
    struct Case {
        const char* key;
        std::function<void(Debugger&, Debugger::Cx&)> toggle;
        std::function<bool(const Debugger&)> value;
    } cases[] = {
        {"follow_pc", [](Debugger& d, Debugger::Cx& cx) { d.toggle_follow_pc(cx); },
         [](const Debugger& d) { return d.processors.views.front().follow_pc; }},
        {"show_bytes", [](Debugger& d, Debugger::Cx& cx) { d.toggle_show_bytes(cx); },
         [](const Debugger& d) { return d.processors.views.front().show_bytes; }},
        {"live_refresh", [](Debugger& d, Debugger::Cx& cx) { d.toggle_preference(P::LiveRefresh, cx); },
         [](const Debugger& d) { return d.prefs.live_refresh; }},
        {"grid_inline_details", [](Debugger& d, Debugger::Cx& cx) { d.toggle_preference(P::GridInlineDetails, cx); },
         [](const Debugger& d) { return d.prefs.grid_inline_details; }},
        {"grid_hover_details", [](Debugger& d, Debugger::Cx& cx) { d.toggle_preference(P::GridHoverDetails, cx); },
         [](const Debugger& d) { return d.prefs.grid_hover_details; }},
        {"grid_pin_popup", [](Debugger& d, Debugger::Cx& cx) { d.toggle_preference(P::GridPinPopup, cx); },
         [](const Debugger& d) { return d.prefs.grid_pin_popup; }},
        {"show_log", [](Debugger& d, Debugger::Cx& cx) { d.toggle_preference(P::ShowLog, cx); },
         [](const Debugger& d) { return d.prefs.show_log; }},
        {"deduplicate_logs", [](Debugger& d, Debugger::Cx& cx) { d.toggle_preference(P::DeduplicateLogs, cx); },
         [](const Debugger& d) { return d.log.view.deduplicate->load(); }},
    };
    // The starting value is read, not assumed, so a changed default does not break the test. Each
    // toggle is settled before the file is parsed, since the save runs in the background.
    for (const Case& c : cases) {
        const bool before = c.value(attached(r));
        with(r, [&](Debugger& d, Debugger::Cx& cx) { c.toggle(d, cx); });
        EXPECT_EQ(c.value(attached(r)), !before) << c.key;
        settle_saves();
        const toml::table file = toml::parse_file((data / "settings.toml").string());
        // A key that is absent from the file gives an empty optional, which equals neither true
        // nor false, so a preference that was not written fails here.
        EXPECT_EQ(file["frontends"]["debugger"][c.key].value<bool>(), std::optional<bool>(!before)) << c.key;
    }

    // Turning the pin off unpins every grid's popup; turning it on pins nothing.
    with(r, [&](Debugger& d, Debugger::Cx& cx) {
        // Turns the preference on if it was off, so the toggle after the pins are set is sure to
        // be the one that turns it off.
        if (!d.prefs.grid_pin_popup) d.toggle_preference(P::GridPinPopup, cx);
        d.graphics.grids.palette.pinned = d.graphics.grids.sprites.pinned = true;
        d.toggle_preference(P::GridPinPopup, cx);
        EXPECT_FALSE(d.graphics.grids.palette.pinned || d.graphics.grids.sprites.pinned);
        d.toggle_preference(P::GridPinPopup, cx);
        EXPECT_FALSE(d.graphics.grids.palette.pinned);
    });
}

TEST_F(FilesTest, OneClickOnFollowPcResumesAViewAGraphJumpStopped) {
    // The row once read the preference, ticked while the jumped view did not follow, so the first click turned
    // following off and saved that.
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    h.click(h.centre(ui::ElementId("settings")));
    h.run();
    // Reads the tick from the drawn row, not from the preference, as the two can differ after a
    // jump.
    const auto ticked = [&] {
        const ui::Element* row = h.find(ui::ElementId("set-follow"));
        // EXPECT does not leave the lambda, so the null test in the return is still needed when
        // the row is missing.
        EXPECT_TRUE(row);
        // The box is the row's first child; ticked, it holds the check mark.
        return row && !row->child_elements().empty() && !row->child_elements()[0].child_elements().empty();
    };
    ASSERT_TRUE(disasm::following(attached(r).processors.views.front()));
    EXPECT_TRUE(ticked());
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        app::CpuView& view = d.processors.views.front();
        // A jump in the graph moves the view away from the program counter. It stops the following
        // for this view without a click on the preference.
        disasm::graph_jump(view, disasm::displayed_pan(view, ui::Clock::now()), {40, 40}, ui::Clock::now());
        cx.notify();
    });
    EXPECT_FALSE(ticked());

    h.click(h.centre(ui::ElementId("set-follow")));
    h.run();
    EXPECT_TRUE(disasm::following(attached(r).processors.views.front()));
    EXPECT_TRUE(ticked());
    // Parses the file anew on each call, so call it after settle_saves. An empty optional means
    // that the key is not in the file.
    const auto saved = [&] {
        const toml::table file = toml::parse_file((data / "settings.toml").string());
        return file["frontends"]["debugger"]["follow_pc"].value<bool>();
    };
    settle_saves();
    EXPECT_NE(saved(), std::optional<bool>(false)) << "following was saved as off";  // on is the default
    // A second click turns it off as before.
    h.click(h.centre(ui::ElementId("set-follow")));
    h.run();
    EXPECT_FALSE(disasm::following(attached(r).processors.views.front()));
    EXPECT_FALSE(ticked());
    settle_saves();
    EXPECT_EQ(saved(), std::optional<bool>(false));
}

// Moves the keyboard focus with real key presses, because the order of the controls and the limits
// of the page are what is tested.
TEST_F(FilesTest, TabStaysInsideTheOpenSettingsPage) {
    // The first Tab once went to a control behind the page, so Space toggled that one.
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    h.click(h.centre(ui::ElementId("settings")));
    h.run();
    ASSERT_TRUE(h.find(ui::ElementId("settings-content")));
    // Space flips the value, so the check below means something only when following is on at the
    // start.
    ASSERT_TRUE(attached(r).processors.views.front().follow_pc);
    EXPECT_TRUE(h.key_down("tab"));
    h.run();
    EXPECT_TRUE(h.key_down("space", " "));
    h.run();
    EXPECT_FALSE(attached(r).processors.views.front().follow_pc) << "Space toggled the page's first checkbox";
    // However often Tab is pressed, Space lands on one of the page's own controls, so the panels behind keep theirs.
    const bool memory_follow = attached(r).memory.view.follow_access;
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(h.key_down("tab"));
    h.run();
    EXPECT_EQ(attached(r).memory.view.follow_access, memory_follow);
    EXPECT_TRUE(h.find(ui::ElementId("settings-content")));
}

TEST_F(FilesTest, AReadOnlySettingsFileIsSaidAndKept) {
    const std::string stored = "[frontends.launcher]\nrecent = 3\n\n[frontends.debugger]\nshow_bytes = true\n";
    const fs::path file = data / "settings.toml";
    put(file, stored);
    // Takes the write permission away before the settings are loaded, so the values can be read
    // and the later save is the part that fails.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    (void)settings::load_settings_from(file);
    {
        auto r = make_root();
        open(r, ZELVO_DEMO_SNES);
        // Proves that the stored value was read: the toggle below then turns it off in the window
        // alone.
        ASSERT_TRUE(attached(r).processors.views.front().show_bytes);
        with(r, [](Debugger& d, Debugger::Cx& cx) { d.toggle_show_bytes(cx); });
        EXPECT_FALSE(attached(r).processors.views.front().show_bytes);  // the choice holds for this run
        settle_saves();
        const std::string status(attached(r).summary.status.view());
        EXPECT_TRUE(status.starts_with("preferences not saved: ")) << status;
        // The message has to name the file, so the player knows whose permissions to change.
        EXPECT_NE(status.find(file.string()), std::string::npos) << status;
        EXPECT_EQ(slurp(file), stored);
        // Lets go of the Root held by the draw callback. Together with the end of the block this
        // ends the first session before the settings are loaded again.
        h.set_root([](ui::Window&, ui::App&) { return ui::div(); });
        h.run();
    }
    // The next start reads it as it was.
    (void)settings::load_settings_from(file);
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    EXPECT_TRUE(attached(r).processors.views.front().show_bytes);
    // perm_options::add puts the owner's write bit on top of the others. Without it the call would
    // replace the permissions and take the read bits away.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FilesTest, ThemeAccentAndTheArtworkKeyControls) {
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    // Asks for the theme anew each time, as toggling installs another one and an earlier result
    // would show the old colours.
    auto installed = [&] { return torvel::GlobalTheme::get(h.app()); };
    // Accent 0 keeps each mode's own accent (the light theme's is 0x7c3aed, not the palette's first colour).
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.select_accent(0, cx); });
    const bool start_light = installed()->light;
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.toggle_theme(cx); });
    EXPECT_EQ(installed()->light, !start_light);
    EXPECT_EQ(installed()->accent, torvel::Theme::for_mode(!start_light).accent);
    EXPECT_EQ(torvel::Theme::for_mode(true).accent, torvel::theme::hex_color(0x7C3AED));
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.toggle_theme(cx); });
    EXPECT_EQ(installed()->accent, torvel::Theme::for_mode(start_light).accent);
    // Accent 9, then the theme toggled twice: the same colours as before.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.select_accent(9, cx); });
    // A copy, not a handle, so it keeps the colours to compare with after the theme has been
    // replaced twice.
    const torvel::Theme with_nine = *installed();
    EXPECT_EQ(
        with_nine.accent,
        torvel::Theme::with_accent(torvel::Theme::for_mode(start_light), torvel::theme::hex_color(0xD7B4F3)).accent);
    // Two toggles in one update, back to the mode it started in. The chosen accent must survive
    // the theme that is installed in between.
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        d.toggle_theme(cx);
        d.toggle_theme(cx);
    });
    EXPECT_EQ(installed()->accent, with_nine.accent);
    EXPECT_EQ(installed()->light, start_light);
    settle_saves();
    const toml::table file = toml::parse_file((data / "settings.toml").string());
    // The file stores the number of the accent, not its colour, so it can be worked out again for
    // either mode.
    EXPECT_EQ(file["frontends"]["debugger"]["accent"].value<std::int64_t>(), std::optional<std::int64_t>(9));

    // Opening the page reads the stored key into the field and anchors the page at the click.
    ASSERT_TRUE(settings::set_api_key("key-1234"));
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.open_settings(ui::Point{40, 20}, cx); });
    EXPECT_EQ(attached(r).fields.api_key_input.read().text().view(), "key-1234");
    ASSERT_TRUE(attached(r).settings_position);
    EXPECT_EQ(attached(r).settings_position->x, 40);
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        // The starting state is read first, so the check holds whether the field begins masked or
        // not.
        const bool masked = d.fields.api_key_input.read().masked();
        d.toggle_api_key_mask(cx);
        EXPECT_NE(d.fields.api_key_input.read().masked(), masked);
        d.clear_api_key_field(cx);
        d.close_settings(cx);
    });
    EXPECT_EQ(attached(r).fields.api_key_input.read().text().view(), "");
    EXPECT_EQ(settings::api_key().value_or(""), "key-1234");  // a cleared field stores nothing
    // Closing clears the position, which is also what tells whether the page is open.
    EXPECT_FALSE(attached(r).settings_position);

    // The field keeps only printable ASCII, so what it holds is stored as typed.
    with(r, [](Debugger& d, Debugger::Cx& cx) {
        // The accented letter is two bytes, c3 a9, both outside ASCII. They are dropped and the
        // blank stays: "cl", a blank and "new".
        d.fields.api_key_input.update(
            cx.app(), [](torvel::TextInput& input, torvel::TextInput::Cx& c) { input.set_text("cl\xc3\xa9 new", c); });
        d.save_api_key_field(cx);
    });
    settle_saves();
    EXPECT_TRUE(attached(r).summary.status.view().starts_with("artwork key saved"))
        << attached(r).summary.status.view();
    EXPECT_EQ(settings::api_key().value_or(""), "cl new");
    // The field shows the same text as the stored key, so the player sees that the letter was left
    // out before relying on the key.
    EXPECT_EQ(attached(r).fields.api_key_input.read().text().view(), "cl new");

    // The account page: the service's own address only.
    with(r, [](Debugger& d, Debugger::Cx& cx) { d.open_account_page(cx); });
    ASSERT_EQ(h.platform().opened_urls.size(), 1u);
    EXPECT_EQ(h.platform().opened_urls[0], "https://artwork.zelvo.dev/account");
}

// Makes choices by clicking in one session, ends it, and opens the game again in a second one that
// knows them only from settings.toml.
TEST_F(FilesTest, SettingsPageChoicesComeBackAfterARestart) {
    // The launcher's table in the shared file must survive the debugger's saves.
    put(data / "settings.toml", "[frontends.launcher]\nrecent = 3\n");
    (void)settings::load_settings_from(data / "settings.toml");
    auto click = [&](const ui::ElementId& id) {
        // A failed ASSERT ends the lambda alone, so the clicks that follow in the test still take
        // place.
        ASSERT_TRUE(h.find(id)) << id.name.view();
        h.click(h.centre(id));
        h.run();
    };
    {
        auto r = make_root();
        open(r, ZELVO_DEMO_SNES);
        ASSERT_FALSE(h.find(ui::ElementId("settings-content")));
        // Noted before anything is changed, because the later step must end in the light theme
        // from whichever one the session starts with.
        const bool light = torvel::GlobalTheme::get(h.app())->light;
        click(ui::ElementId("settings"));
        ASSERT_TRUE(attached(r).settings_position);
        ASSERT_TRUE(h.find(ui::ElementId("settings-content")));
        ASSERT_TRUE(h.find(ui::ElementId("artwork-key-save")));
        const bool bytes = attached(r).processors.views.front().show_bytes;
        click(ui::ElementId("set-bytes"));
        EXPECT_EQ(attached(r).processors.views.front().show_bytes, !bytes);
        click(ui::ElementId("accent", 9));
        EXPECT_EQ(attached(r).prefs.accent, 9);
        // Exactly one swatch ringed: the chosen one.
        int ringed = 0;
        for (std::uint64_t i = 0; i <= 10; ++i) {
            const ui::Style* style = h.style(ui::ElementId("accent", i));
            ASSERT_TRUE(style) << i;
            // A swatch that is not chosen may have a border too, as long as it is fully
            // transparent, so the alpha value decides what counts as ringed.
            if (style->border_colour && style->border_colour->a > 0) {
                ++ringed;
                EXPECT_EQ(i, 9u);
            }
        }
        EXPECT_EQ(ringed, 1);
        EXPECT_TRUE(h.save_png(h.render(), fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger-settings.png"));
        // A press on the backdrop, far from the page, closes it.
        h.mouse_down(ui::Point{5, 955});
        h.mouse_up(ui::Point{5, 955});
        h.run();
        EXPECT_FALSE(attached(r).settings_position);
        EXPECT_FALSE(h.find(ui::ElementId("settings-content")));
        // Toggles only from the dark theme, so the stored choice is light in any case and differs
        // from the dark one installed before the second start.
        if (!light) click(ui::ElementId("theme-toggle"));
        EXPECT_TRUE(torvel::GlobalTheme::get(h.app())->light);
        settle_saves();
        // Removes the draw callback that holds the Root. Otherwise the first session would live on
        // beside the second.
        h.set_root([](ui::Window&, ui::App&) { return ui::div(); });
        h.run();
    }
    // A new start: dark theme installed, then the stored choices applied.
    torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
    (void)settings::load_settings_from(data / "settings.toml");
    auto r = make_root();
    open(r, ZELVO_DEMO_SNES);
    EXPECT_EQ(attached(r).prefs.accent, 9);
    // The dark theme was installed just before, so a light one here can only come from the stored
    // choice.
    EXPECT_TRUE(torvel::GlobalTheme::get(h.app())->light);
    EXPECT_EQ(torvel::GlobalTheme::get(h.app())->accent,
              torvel::Theme::with_accent(torvel::Theme::for_mode(true), torvel::theme::hex_color(0xD7B4F3)).accent);
    const toml::table file = toml::parse_file((data / "settings.toml").string());
    // The debugger's saves rewrite a file it shares with the launcher, so keys it does not know
    // have to be carried over.
    EXPECT_EQ(file["frontends"]["launcher"]["recent"].value<std::int64_t>(), std::optional<std::int64_t>(3));
    // Compares the file with the restarted Debugger, which shows that the toggled value was both
    // stored and applied.
    EXPECT_EQ(file["frontends"]["debugger"]["show_bytes"].value<bool>(),
              attached(r).processors.views.front().show_bytes);
}

}  // namespace
}  // namespace zelvo::debugger
