/*
 * Runs small Lua expressions through a ScriptHost bound to a fake core, then compares the text
 * they show, or the calls the core recorded, with expected values. An error comes back as text
 * too, so successes and failures are checked by the same comparison. Within a test the host and
 * core live on from one evaluation to the next: memory set up early is read later, and the
 * recorded writes pile up in call order. Tests that change processors, regions or memory midway
 * therefore depend on the order of their statements.
 */
#include "zelvo/scripting/api.hpp"

#include <gtest/gtest.h>

#include <set>

#include "fake_core.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::scripting;
using fake::eval;
using fake::FakeCore;
using fake::run;
using Lines = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so nothing written to the core or the Lua state
// carries over between tests.
class ScriptApi : public ::testing::Test {
protected:
    // Being an operator, it is called through a reference to the fixture, which is why the tests
    // bind `self` to `*this`. Several results come back joined by single spaces.
    std::string operator()(std::string_view expression) { return eval(host, core, expression); }
    FakeCore core;
    // Must stay declared after `core`: members are built in declaration order and destroyed in
    // reverse, so the core outlives the host constructed from it.
    ScriptHost host{core};
};

TEST_F(ScriptApi, ReferenceListsTheThirtyNineFunctionsOfTheTable) {
    std::vector<std::size_t> sizes;
    std::set<std::string_view> names;
    for (const auto& group : api::REFERENCE) {
        sizes.push_back(group.entries.size());
        for (const auto& entry : group.entries) {
            names.insert(entry.name);
            EXPECT_TRUE(entry.signature.starts_with(fmt::format("zelvo.{}(", entry.name))) << entry.name;
        }
    }
    // 14 + 7 + 8 + 10 = 39 entries. The set of names below must also reach 39, so a name listed
    // twice, even in different groups, fails the test.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{14, 7, 8, 10}));
    EXPECT_EQ(api::REFERENCE[0].title, "Memory");
    EXPECT_EQ(api::REFERENCE[0].entries[0].name, "read32");
    EXPECT_EQ(api::REFERENCE[3].entries[9].description, "Render any value, tables included, as readable text.");
    EXPECT_EQ(names.size(), 39u);
    // Every documented name is a function of the table, and the table holds nothing else.
    std::string script = "local n = 0 for k, v in pairs(zelvo) do n = n + 1 assert(type(v) == 'function') end";
    for (const auto name : names) script += fmt::format(" assert(zelvo.{})", name);
    script += " print(n)";
    // The loop counts 39 functions in the table and the asserts find each of the 39 distinct
    // documented names there, so the two sets are equal. The digit before the colon is the console
    // level of the line.
    EXPECT_EQ(run(host, core, script), (Lines{"0:39", "1:script ran, no hooks"}));
}

TEST_F(ScriptApi, PeeksComposeLittleEndianValues) {
    auto& bus = core.memory["bus"];
    bus[0x10] = 0x78, bus[0x11] = 0x56, bus[0x12] = 0x34, bus[0x13] = 0x12, bus[0xFFFF] = 0x99;
    auto& self = *this;
    EXPECT_EQ(self("zelvo.read8(0x10), zelvo.read16(0x10), zelvo.read24(0x10), zelvo.read32(0x10)"),
              fmt::format("{} {} {} {}", 0x78, 0x5678, 0x345678, 0x12345678));
    // Low 32 bits of the address; strings that read as numbers are addresses too.
    EXPECT_EQ(self("zelvo.read8(0x100000010), zelvo.read8('16'), zelvo.read8(-1)"), "120 120 0");
    // The address -1 reaches the core cut to 32 bits, as FFFFFFFF. Nothing is stored there, so the
    // read gave 0 instead of an error.
    EXPECT_EQ(core.peeked.back(), "bus FFFFFFFF 1");
    // Bytes past the region's end count as zero.
    EXPECT_EQ(self("zelvo.read16(0xFFFF)"), "153");
    core.memory["wram"][0] = 5;
    // Address 0x7E0000 reaches the first byte of wram, and the region name matches without regard
    // to case.
    EXPECT_EQ(self("zelvo.read8(0x7E0000, 'WRAM')"), "5");
    // The count is clamped to 0 through 4096: -5 gives an empty table and 5000 gives 4096 bytes.
    // The result is a Lua table indexed from 1, so [2] is the byte at 0x11, 0x56 = 86.
    EXPECT_EQ(self("#zelvo.read(0, 0), #zelvo.read(0, -5), #zelvo.read(0, 5000), zelvo.read(0x10, 2)[2]"),
              "0 0 4096 86");
    EXPECT_EQ(self("table.concat(zelvo.regions(), ',')"), "bus,wram,rom,aram");
}

TEST_F(ScriptApi, MemoryErrorsInCheckOrder) {
    auto& self = *this;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zelvo.read8(1.5)", "type error, expected Integer, found number"},
        {"zelvo.read8(true)", "type error, expected Integer, found boolean"},
        {"zelvo.read8(1, 5)", "type error, expected String, found number"},
        {"zelvo.read8(1, 'vram')", "unknown region `vram`, this core has [\"bus\", \"wram\", \"rom\", \"aram\"]"},
        {"zelvo.read(1)", "type error, expected Integer, found nil"},
        {"zelvo.write(1, 'x')", "type error, expected Table, found string"},
        {"zelvo.bus_read8(1, 'rom')", "this region does not support bus transactions"},
        {"zelvo.write16(1, 2, 'rom')", "address lies outside the selected region"},
    };
    for (const auto& [call, message] : cases) EXPECT_EQ(self(call), message) << call;
    // Without a processor there is no default region, so a call that names none looks up an empty
    // name.
    core.cpus.clear();
    EXPECT_EQ(self("zelvo.read8(1)"), "unknown region ``, this core has [\"bus\", \"wram\", \"rom\", \"aram\"]");
}

TEST_F(ScriptApi, BusReadsWritesAndPatches) {
    auto& self = *this;
    EXPECT_EQ(self("zelvo.bus_read16(0x2100)"), std::to_string(0xAB002100u));
    EXPECT_EQ(self("zelvo.write8(0x2100, 0x1FF)"), "true");
    EXPECT_EQ(self("zelvo.write32(-4, 0x100000005, 'WRAM')"), "true");
    EXPECT_EQ(self("zelvo.write(0x10, {1, 2.9, true, 'x', -1}, 'rom')"), "5");
    // The number after the address is the width as a power of two: 0, 1 and 2 for one, two and
    // four bytes. Values pass to the bus cut to 32 bits but not to the width, so write8 hands over
    // 1FF whole while 0x100000005 becomes 5. The table write turns each element into one byte: 2.9
    // truncates to 02, true is 01, a string is 00 and -1 is FF.
    EXPECT_EQ(core.writes, (Lines{"bus_read bus 2100 1", "bus_write bus 2100 0 1FF", "bus_write wram FFFFFFFC 2 5",
                                  "patch rom 10 01 02 01 00 FF"}));
}

TEST_F(ScriptApi, FindScansWindowsThatOverlapByThePatternLength) {
    auto& self = *this;
    auto& bus = core.memory["bus"];
    // One match straddling the first window boundary, one right at a window start.
    const char pattern[] = "ZELVO";
    // Windows are 16384 bytes, so these five letters at 16382 to 16386 cross the first seam.
    // Copying 5 leaves out the literal's terminating zero.
    std::copy(pattern, pattern + 5, bus.begin() + 16382);
    std::copy(pattern, pattern + 5, bus.begin() + 32768);
    EXPECT_EQ(self("table.concat(zelvo.find('ZELVO'), ',')"), "16382,32768");
    // Windows advance by a whole window; the bus of 64 KiB takes four peeks.
    core.peeks = 0;
    self("#zelvo.find({0x5A})");
    // 65536 / 16384 = 4. Windows that advanced by less than their full size would need more peeks.
    EXPECT_EQ(core.peeks, 4u);
    // The limit is clamped to 1 through 4096, and a limit of true counts as 1.
    EXPECT_EQ(
        self("#zelvo.find({0}, {limit = 0}), #zelvo.find({0}, {limit = true}), #zelvo.find({0}, {limit = 10000})"),
        "1 1 4096");
    // Starting at 16383 skips the match that begins one byte earlier, and a start at the very end
    // of the region finds nothing instead of failing.
    EXPECT_EQ(self("zelvo.find('ZELVO', {start = 16383})[1], #zelvo.find('ZELVO', {start = 0x10000})"), "32768 0");
    // A region that is not a string falls back to the default one, whereas options that are not a
    // table are a type error, as checked below.
    EXPECT_EQ(self("zelvo.find('ZELVO', {region = 5})[1]"), "16382");
    EXPECT_EQ(self("zelvo.find('')"), "zelvo.find needs a non-empty pattern");
    EXPECT_EQ(self("zelvo.find({})"), "zelvo.find needs a non-empty pattern");
    EXPECT_EQ(self("zelvo.find(5)"), "zelvo.find needs a string or byte table");
    EXPECT_EQ(self("zelvo.find('a', 5)"), "type error, expected Table, found number");
    EXPECT_EQ(self("#zelvo.find(string.rep('q', 16384))"), "0");
    EXPECT_EQ(self("zelvo.find(string.rep('q', 16385))"), "zelvo.find patterns are limited to 16384 bytes");
    core.regions.push_back(MemoryRegion::make("empty", "Empty", 0, 0));
    host.run_script("", core);
    // Drops the console lines of the empty script, so the next evaluation is compared on its own
    // output alone.
    host.drain_console();
    EXPECT_EQ(self("zelvo.find('a', {region = 'empty'})"), "region `empty` has no searchable size");
    // A pattern of a full window still finds a match that starts late in the first window.
    bus.assign(bus.size(), 0);
    bus[20000] = 1;
    // The pattern is 16384 bytes, 16383 zeros and a one, so the match runs from 3617 to 20000 and
    // crosses the seam at 16384.
    EXPECT_EQ(self("zelvo.find(string.rep('\\0', 16383) .. '\\1')[1]"), std::to_string(20000 - 16383));
    // A partial match that fails falls back to the longest prefix it still holds, and matches
    // may overlap, a window seam between them.
    const char text[] = "AAABABABAB";
    // For 'AAB', the third A breaks a match of two, but the last two letters are still a valid
    // prefix, so the match starts at 16381. 'ABAB' starts at offsets 2, 4 and 6 of the text, each
    // match sharing two letters with the next.
    std::copy(text, text + 10, bus.begin() + 16380);
    EXPECT_EQ(self("table.concat(zelvo.find('AAB'), ',')"), "16381");
    EXPECT_EQ(self("table.concat(zelvo.find('ABAB'), ',')"), "16382,16384,16386");
}

TEST_F(ScriptApi, ProcessorFunctions) {
    auto& self = *this;
    EXPECT_EQ(self("table.concat(zelvo.cpus(), ',')"), "cpu.65c816,apu.spc700");
    // A processor can be named in full or by the part after the dot, in either case. Nil means the
    // default one, while a mere beginning such as 'spc' is rejected below.
    EXPECT_EQ(self("zelvo.pc(), zelvo.pc('APU.SPC700'), zelvo.pc('spc700'), zelvo.pc(nil)"), "32768 65472 65472 32768");
    EXPECT_EQ(self("zelvo.pc('spc')"), "unknown cpu `spc`");
    EXPECT_EQ(self("zelvo.pc(5)"), "type error, expected String, found number");
    EXPECT_EQ(self("zelvo.setpc(-1)"), "");
    EXPECT_EQ(core.pcs["cpu.65c816"], 0xFFFFFFFFu);
    // 'N' gives nil because it is a flag, not a register; register names ignore case.
    EXPECT_EQ(self("zelvo.reg('a'), zelvo.reg('nope'), zelvo.reg('N')"), "4660 nil nil");
    EXPECT_EQ(self("zelvo.reg(nil)"), "type error, expected String, found nil");
    // An unknown register returns false and leaves no record in the core's writes; -1 is stored as
    // its low 32 bits, 4294967295.
    EXPECT_EQ(self("zelvo.setreg('nope', 1), zelvo.setreg('A', -1, 'spc700')"), "false true");
    EXPECT_EQ(core.writes, (Lines{"reg apu.spc700 A 4294967295"}));
    EXPECT_EQ(self("zelvo.dump(zelvo.registers()), zelvo.dump(zelvo.flags())"),
              "{ A = 4660, X = 9 } { N = true, Z = false }");
    core.cpus.clear();
    host.run_script("", core);
    host.drain_console();
    EXPECT_EQ(self("zelvo.pc()"), "unknown cpu ``");
    EXPECT_EQ(self("#zelvo.cpus()"), "0");
}

TEST_F(ScriptApi, HexAndDump) {
    auto& self = *this;
    // The default is at least two digits, growing with the value. A width of 0 still prints one
    // digit.
    EXPECT_EQ(self("zelvo.hex(255), zelvo.hex(5), zelvo.hex(0x1234), zelvo.hex(10, 4), zelvo.hex(0, 0)"),
              "$FF $05 $1234 $000A $0");
    // The width is capped at 16 digits, and a negative number shows its 64-bit two's complement.
    EXPECT_EQ(self("zelvo.hex(1, 99), zelvo.hex(-1)"), "$0000000000000001 $FFFFFFFFFFFFFFFF");
    EXPECT_EQ(self("zelvo.hex('x')"), "type error, expected Integer, found string");
    EXPECT_EQ(self("zelvo.dump('a'), zelvo.dump(3.0), zelvo.dump(nil), zelvo.dump()"), "\"a\" 3 nil nil");
    EXPECT_EQ(self("zelvo.dump({}), zelvo.dump({1, 2, 3})"), "{} { 1, 2, 3 }");
    EXPECT_EQ(self("zelvo.dump({b = 1, a = 'x'})"), "{ a = \"x\", b = 1 }");
    // One key outside the sequence makes the dump print every key, including 1 and 2.
    EXPECT_EQ(self("zelvo.dump({1, 2, x = 3})"), "{ 1 = 1, 2 = 2, x = 3 }");
    // Keys are ordered by their text, not their value, so 10 comes before 9.
    EXPECT_EQ(self("zelvo.dump({[10] = 'a', [9] = 'b'})"), "{ 10 = \"a\", 9 = \"b\" }");
    // Four levels of tables are opened and the fifth becomes {...}; the same bound ends the
    // self-referencing table below.
    EXPECT_EQ(self("zelvo.dump({{{{{1}}}}})"), "{ { { { {...} } } } }");
    std::string hundred = "{ 1";
    for (int i = 2; i <= 64; ++i) hundred += fmt::format(", {}", i);
    // Only 64 entries are shown: 100 - 64 = 36 are left over.
    hundred += ", ... 36 more }";
    EXPECT_EQ(self("zelvo.dump((function() local t = {} for i = 1, 100 do t[i] = i end return t end)())"), hundred);
    const std::string map =
        self("zelvo.dump((function() local t = {} for i = 1, 70 do t['k' .. i] = i end return t end)())");
    EXPECT_TRUE(map.ends_with(", ... 6 more }")) << map;
    EXPECT_TRUE(map.starts_with("{ k1 = 1, k10 = 10, k11 = 11")) << map;
    // A table that holds itself terminates.
    EXPECT_EQ(self("(function() local t = {} t.me = t return zelvo.dump(t) end)()"),
              "{ me = { me = { me = { me = {...} } } } }");
}

// The entries a table shows against a reference written in Lua that collects every entry in
// traversal order and sorts them all: tables past 64 entries, with key texts that tie (1 and "1"),
// keys of other types, and 64 keys whose invalid UTF-8 gives them one text across the 64th place,
// all show the same entries in the same order.
TEST_F(ScriptApi, DumpShowsTheFirstEntriesByKeyTextWhateverTheSize) {
    auto& self = *this;
    // The function is global so that the later evaluations, each a script of its own, can call it.
    // Ties in key text are broken by traversal position, since table.sort is not stable. Its
    // text() handles only the key shapes used here: a string with a high byte must be one ASCII
    // letter plus one invalid byte. It writes `key = value` for every entry, so a plain sequence
    // must not be added to the tables.
    const std::string reference =
        "local function text(v) "
        "  if type(v) == 'string' then return v:find('[\\128-\\255]') and v:sub(1, 1) .. '\\u{FFFD}' or v end "
        "  if math.type(v) == 'integer' then "
        "  return string.format('%d', v) end if type(v) == 'boolean' then return tostring(v) end return nil end "
        "function reference(t) "
        "  local all, count = {}, 0 "
        "  for k, v in next, t do count = count + 1 all[count] = {text(k), count, v} end "
        "  table.sort(all, function(a, b) if a[1] ~= b[1] then return a[1] < b[1] end return a[2] < b[2] end) "
        "  local items = {} "
        "  for i = 1, math.min(count, 64) do "
        "    local v = all[i][3] "
        "    items[i] = all[i][1] .. ' = ' .. (type(v) == 'string' and '\"' .. v .. '\"' or text(v)) "
        "  end "
        "  if count > 64 then items[#items + 1] = '... ' .. (count - 64) .. ' more' end "
        "  return '{ ' .. table.concat(items, ', ') .. ' }' "
        "end ";
    host.run_script(reference, core);
    // Stops the test here if the reference did not load, since every comparison below calls it.
    ASSERT_FALSE(host.last_error()) << host.last_error()->message.str();
    host.drain_console();
    // Sizes of 64 and 65 sit on either side of the limit. In the table with 'o', 'p' and 'q' keys,
    // 10 entries sort before the 64 tied ones, so the cut keeps 54 of the tied group and traversal
    // order decides which.
    const char* tables[] = {
        "local t = {} for i = 1, 300 do t[i] = i t[tostring(i)] = 's' .. i end return t",
        "local t = {} for i = 300, 1, -1 do t[tostring(i)] = 's' .. i t[i * 7] = -i end return t",
        "local t = {true, false} for i = 1, 90 do t['z' .. (i % 13) .. 'x' .. i] = i end t[true] = 'yes' return t",
        "local t = {} for i = 1, 64 do t['k' .. i] = i end return t",
        "local t = {} for i = 1, 65 do t[-i] = i end return t",
        "local t = {} for j = 0, 63 do t['p' .. string.char(128 + j)] = j end "
        "for i = 1, 10 do t['o' .. i] = i t['q' .. i] = i end return t",
        "local t = {o = 0} for j = 1, 64 do t['p' .. string.char(127 + j)] = j end return t",
    };
    for (const char* make : tables) {
        // On a mismatch the expression returns both texts, so the failure shows them side by side.
        const std::string check = fmt::format(
            "(function() local t = (function() {} end)() local d, r = zelvo.dump(t), reference(t) "
            "return d == r or (d .. ' <> ' .. r) end)()",
            make);
        EXPECT_EQ(self(check), "true") << make;
    }
}

TEST_F(ScriptApi, DisplayTexts) {
    auto& self = *this;
    EXPECT_EQ(self("3.0, 0.1, 1e20, -0.0, 0/0, 1/0, -1/0, -7, true"),
              "3 0.1 100000000000000000000 -0 NaN inf -inf -7 true");
    const std::string t = self("string.format('%s', {})");
    EXPECT_TRUE(t.starts_with("<table 0x")) << t;
    // The prefix "<table 0x" is 9 characters long; from there on, the first character that is not
    // a lower-case hex digit must be the last one.
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef", 9), t.size() - 1) << t;
    EXPECT_TRUE(self("string.format('%s', print)").starts_with("<function 0x"));
    EXPECT_TRUE(self("string.format('%s', coroutine.create(print))").starts_with("<thread 0x"));
    // The invalid byte is shown as U+FFFD, three bytes in UTF-8. The expected literal is split
    // because an 'a' directly after \xBD would be read as part of the hex escape.
    EXPECT_EQ(self("'\\xff' .. 'a'"),
              "\xEF\xBF\xBD"
              "a");
}

TEST_F(ScriptApi, ConsoleFunctions) {
    // log and print write at level 0, warn at 2 and error at 3. zelvo.error only writes a line:
    // the print after it still runs and the host stays active.
    EXPECT_EQ(run(host, core, "zelvo.log('x', 1, {2}, nil) zelvo.log() zelvo.warn('w') zelvo.error('e') print('p')"),
              (Lines{"0:x 1 { 2 } nil", "0:", "2:w", "3:e", "0:p", "1:script ran, no hooks"}));
    EXPECT_EQ(host.activity(), HostActivity::Active);
}

TEST_F(ScriptApi, RenderingsAreBoundedInBytes) {
    auto& self = *this;
    const std::string big = self("string.rep('a', 200000)");
    EXPECT_EQ(big.size(), api::render_limit);
    EXPECT_TRUE(big.ends_with(api::elision_mark));
    // Tables of long strings stop at the limit too, and so do dump and status.
    const std::string dumped =
        self("zelvo.dump((function() local t = {} for i = 1, 64 do t[i] = string.rep('b', 5000) end return t end)())");
    EXPECT_EQ(dumped.size(), api::render_limit);
    run(host, core, "zelvo.status(string.rep('s', 100000))");
    ASSERT_TRUE(host.status());
    EXPECT_EQ(host.status()->size(), api::render_limit);
    // Cut on a character boundary.
    const std::string wide = self("string.rep('\\u{e9}', 40000)");
    // An upper bound, not an equality: backing up to a character boundary can leave the text short
    // of the limit.
    EXPECT_LE(wide.size(), api::render_limit);
    EXPECT_TRUE(wide.ends_with(api::elision_mark));
    // Each character is two bytes long, so an odd length before the mark would mean one was cut in
    // half.
    EXPECT_EQ(wide.substr(0, wide.size() - api::elision_mark.size()).size() % 2, 0u);
}

TEST_F(ScriptApi, Buttons) {
    auto& self = *this;
    EXPECT_EQ(self("zelvo.button('a', 1)"), "type error, expected Boolean, found number");
    EXPECT_EQ(self("zelvo.button('jump', true)"), "unknown button `jump`");
    EXPECT_EQ(self("zelvo.button(1, true)"), "type error, expected String, found number");
    self("zelvo.button('select', true, -4)");
    self("zelvo.button('START', false, 1)");
    // Each record is port, button number and state. Port -4 was clamped to 0, and the button names
    // matched in either case.
    EXPECT_EQ(core.buttons, (Lines{"0:11:true", "1:10:false"}));
}

}  // namespace
