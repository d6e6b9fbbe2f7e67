// The display text of a Lua value, the structured rendering of tables, and the reference of the
// `zelvo` table.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <expected>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal.hpp"
#include "zelvo/common/text.hpp"
#include "zelvo/scripting/api.hpp"

namespace zelvo::scripting::api {

namespace {

// What looking at one entry of a table costs the step budget, set by the time it takes against
// that of the virtual machine's steps: checking a sequence's keys, and for any other table
// finding the entry (a lookup of the key in the table, what takes most of the time on a large
// one) and making its key text.
constexpr std::uint64_t sequence_entry_steps = 4;
constexpr std::uint64_t entry_steps = 40;

// Collects rendered text up to the byte limit; once full it ignores the rest, so a huge table
// costs no more than the text it shows. The native work of looking at a table's entries counts
// against the running call's step budget; once that is spent the rendering stops and fails.
class Sink {
public:
    explicit Sink(lua_State* lua) : lua_(lua) {}
    bool full() const noexcept { return full_; }
    bool stopped() const noexcept { return stopped_; }
    bool charge(std::uint64_t steps) noexcept {
        if (stopped_) return false;
        if (lua_ == nullptr || detail::charge(lua_, steps)) return true;
        stopped_ = full_ = true;
        return false;
    }
    void append(std::string_view fragment) {
        if (full_) return;
        if (text_.size() + fragment.size() > render_limit) {
            // Cut on a character boundary, leaving room for the mark.
            std::size_t keep = render_limit - std::min(render_limit, text_.size() + elision_mark.size());
            keep = std::min(keep, fragment.size());
            while (keep > 0 && (static_cast<unsigned char>(fragment[keep]) & 0xC0) == 0x80) --keep;
            text_.append(fragment.substr(0, keep));
            text_.append(elision_mark);
            full_ = true;
            return;
        }
        text_.append(fragment);
    }
    std::expected<std::string, std::string> take() {
        if (stopped_) return std::unexpected(std::string(detail::budget_error(lua_)));
        return std::move(text_);
    }
    std::string take_text() { return std::move(text_); }

private:
    lua_State* lua_;
    std::string text_;
    bool full_ = false;
    bool stopped_ = false;
};

void append_display(Sink& sink, lua_State* lua, int index) {
    switch (lua_type(lua, index)) {
        case LUA_TNIL:
        case LUA_TNONE: sink.append("nil"); return;
        case LUA_TBOOLEAN: sink.append(lua_toboolean(lua, index) ? "true" : "false"); return;
        case LUA_TNUMBER:
            if (lua_isinteger(lua, index))
                sink.append(fmt::format("{}", lua_tointeger(lua, index)));
            else
                sink.append(float_text(lua_tonumber(lua, index)));
            return;
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* data = lua_tolstring(lua, index, &length);
            const std::string_view bytes(data, length);
            if (text::is_valid_utf8(bytes))
                sink.append(bytes);
            else
                sink.append(text::decode_utf8_lossy(bytes.substr(0, std::min(bytes.size(), render_limit))));
            return;
        }
        default: sink.append(fmt::format("<{} {}>", luaL_typename(lua, index), lua_topointer(lua, index))); return;
    }
}

std::string display_of(lua_State* lua, int index) {
    Sink sink(nullptr);
    append_display(sink, lua, index);
    return sink.take_text();
}

// The key text of the key at `index`: a view of the key itself when it is a string shown as it
// is, else its display text made in `scratch`.
std::string_view key_text(lua_State* lua, int index, std::string& scratch) {
    if (lua_type(lua, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* data = lua_tolstring(lua, index, &length);
        const std::string_view bytes(data, length);
        if (bytes.size() <= render_limit && text::is_valid_utf8(bytes)) return bytes;
    }
    scratch = display_of(lua, index);
    return scratch;
}

// One of the entries a table shows: its key text, its place in the traversal, and the slot of
// the key in the table of kept keys.
struct Shown {
    std::string key;
    std::size_t order;
    lua_Integer slot;
};

// The order the entries show in: by key text, bytewise, and by traversal order among equal texts.
bool shows_before(const Shown& a, const Shown& b) noexcept {
    const int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.order < b.order);
}

void append_rendering(Sink& sink, lua_State* lua, int index, int depth) {
    if (sink.full()) return;
    index = lua_absindex(lua, index);
    const int type = lua_type(lua, index);
    if (type == LUA_TSTRING) {
        sink.append("\"");
        append_display(sink, lua, index);
        sink.append("\"");
        return;
    }
    if (type != LUA_TTABLE) {
        append_display(sink, lua, index);
        return;
    }
    if (depth <= 0 || !lua_checkstack(lua, 8)) {
        sink.append("{...}");
        return;
    }
    // A sequence holds exactly the keys 1..n: n entries, each an integer key from 1 to n. The
    // traversal stops at the first key that rules it out.
    const auto n = static_cast<lua_Integer>(lua_rawlen(lua, index));
    bool sequence = n >= 1;
    if (sequence) {
        lua_Integer count = 0;
        lua_pushnil(lua);
        while (lua_next(lua, index) != 0) {
            lua_pop(lua, 1);
            if (!sink.charge(sequence_entry_steps)) {
                lua_pop(lua, 1);
                return;
            }
            const lua_Integer key = lua_isinteger(lua, -1) ? lua_tointeger(lua, -1) : 0;
            if (key < 1 || key > n || ++count > n) {
                sequence = false;
                lua_pop(lua, 1);
                break;
            }
        }
        sequence = sequence && count == n;
    }
    if (sequence) {
        sink.append("{ ");
        const lua_Integer shown = std::min<lua_Integer>(n, render_items);
        for (lua_Integer i = 1; i <= shown && !sink.full(); ++i) {
            if (i > 1) sink.append(", ");
            lua_rawgeti(lua, index, i);
            append_rendering(sink, lua, -1, depth - 1);
            lua_pop(lua, 1);
        }
        if (n > static_cast<lua_Integer>(render_items)) sink.append(fmt::format(", ... {} more", n - render_items));
        sink.append(" }");
        return;
    }
    // Only the entries that show are kept: the first `render_items` in their order, found in one
    // traversal with a bounded heap whose top is the last of them. Their keys wait in a table of
    // slots, a slot taken over when its entry leaves the heap; values are fetched again by key.
    std::vector<Shown> heap;
    heap.reserve(render_items);
    std::string scratch;
    lua_createtable(lua, static_cast<int>(render_items), 0);
    const int keys = lua_gettop(lua);
    std::size_t total = 0;
    lua_pushnil(lua);
    while (lua_next(lua, index) != 0) {
        lua_pop(lua, 1);
        const std::string_view text = key_text(lua, -1, scratch);
        if (!sink.charge(entry_steps + text.size() / 64)) {
            lua_pop(lua, 2);
            return;
        }
        const std::size_t order = total++;
        lua_Integer slot;
        if (heap.size() < render_items) {
            slot = static_cast<lua_Integer>(heap.size() + 1);
            heap.push_back({std::string(text), order, slot});
        } else if (text < heap.front().key) {
            // Later in the traversal, so an equal text never goes before the top.
            std::pop_heap(heap.begin(), heap.end(), shows_before);
            heap.back().key.assign(text);
            heap.back().order = order;
            slot = heap.back().slot;
        } else {
            continue;
        }
        std::push_heap(heap.begin(), heap.end(), shows_before);
        lua_pushvalue(lua, -1);
        lua_rawseti(lua, keys, slot);
    }
    if (total == 0) {
        lua_pop(lua, 1);
        sink.append("{}");
        return;
    }
    std::sort_heap(heap.begin(), heap.end(), shows_before);
    sink.append("{ ");
    for (std::size_t i = 0; i < heap.size() && !sink.full(); ++i) {
        if (i > 0) sink.append(", ");
        sink.append(heap[i].key);
        sink.append(" = ");
        lua_rawgeti(lua, keys, heap[i].slot);
        lua_rawget(lua, index);
        append_rendering(sink, lua, -1, depth - 1);
        lua_pop(lua, 1);
    }
    if (total > render_items) sink.append(fmt::format(", ... {} more", total - render_items));
    lua_pop(lua, 1);
    sink.append(" }");
}

}  // namespace

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The fixed form of the shortest round trip; the widest double needs 309 digits before the
    // point and the smallest 324 after it.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "NaN";
    return std::string(buffer, end);
}

std::string display_text(lua_State* lua, int index) { return display_of(lua, index); }

std::expected<std::string, std::string> render_value(lua_State* lua, int index, int depth) {
    Sink sink(lua);
    append_rendering(sink, lua, index, depth);
    return sink.take();
}

std::expected<std::string, std::string> join_args(lua_State* lua, int first) {
    Sink sink(lua);
    const int top = lua_gettop(lua);
    for (int i = first; i <= top && !sink.full(); ++i) {
        if (i > first) sink.append(" ");
        if (lua_type(lua, i) == LUA_TSTRING)
            append_display(sink, lua, i);
        else
            append_rendering(sink, lua, i, render_depth);
    }
    return sink.take();
}

namespace {

constexpr ReferenceEntry memory_reference[] = {
    {"read32", "zelvo.read32(addr [, region])", "Inspect a little-endian 32-bit value without bus side effects."},
    {"bus_read8", "zelvo.bus_read8(addr [, region])",
     "Execute an 8-bit hardware bus read, including register side effects."},
    {"bus_read16", "zelvo.bus_read16(addr [, region])", "Execute a 16-bit hardware bus read."},
    {"bus_read32", "zelvo.bus_read32(addr [, region])", "Execute a 32-bit hardware bus read."},
    {"write32", "zelvo.write32(addr, value [, region])", "Execute a 32-bit hardware bus write."},
    {"find", "zelvo.find(pattern [, opts])", "Search a region for a string or byte table; returns addresses."},
    {"read8", "zelvo.read8(addr [, region])",
     "Inspect one byte without side effects. Region defaults to the primary CPU address space."},
    {"read16", "zelvo.read16(addr [, region])", "Read a little-endian 16-bit word."},
    {"read24", "zelvo.read24(addr [, region])", "Read a little-endian 24-bit value."},
    {"read", "zelvo.read(addr, len [, region])", "Read len bytes into a 1-based table."},
    {"write8", "zelvo.write8(addr, value [, region])",
     "Execute an 8-bit hardware bus write. Defaults to the primary CPU address space; use zelvo.write for ROM/RAM "
     "patches."},
    {"write16", "zelvo.write16(addr, value [, region])", "Execute a 16-bit hardware bus write."},
    {"write", "zelvo.write(addr, bytes [, region])",
     "Patch backing memory without hardware transactions; returns the count changed."},
    {"regions", "zelvo.regions()", "List the memory regions this core exposes."},
};

constexpr ReferenceEntry cpu_reference[] = {
    {"cpus", "zelvo.cpus()", "List the processor ids of this core."},
    {"pc", "zelvo.pc([cpu])", "Current program counter."},
    {"setpc", "zelvo.setpc(addr [, cpu])", "Move the program counter."},
    {"reg", "zelvo.reg(name [, cpu])", "Read a register by name, e.g. zelvo.reg(\"A\")."},
    {"setreg", "zelvo.setreg(name, value [, cpu])", "Write a register; returns true when the core accepted it."},
    {"registers", "zelvo.registers([cpu])", "All registers as a name to value table."},
    {"flags", "zelvo.flags([cpu])", "All CPU flags as a name to boolean table."},
};

constexpr ReferenceEntry hook_reference[] = {
    {"on_event", "zelvo.on_event(id [, value], fn)", "Run fn(value, detail, pc) on a core event, e.g. \"scanline\"."},
    {"events", "zelvo.events()", "List the event ids this core can report."},
    {"on_exec", "zelvo.on_exec(addr [, last], fn [, opts])", "Run fn(addr, pc) when the CPU executes in the range."},
    {"on_read", "zelvo.on_read(addr [, last], fn [, opts])",
     "Run fn(addr, captured_value, pc, width) on a read overlapping the range."},
    {"on_write", "zelvo.on_write(addr [, last], fn [, opts])",
     "Run fn(addr, captured_value, pc, width) on a write overlapping the range."},
    {"on_frame", "zelvo.on_frame(fn)", "Run fn(frame) once per emulated frame."},
    {"remove", "zelvo.remove(id)", "Detach a hook by the id its registration returned."},
    {"clear_hooks", "zelvo.clear_hooks()", "Detach every hook this script registered."},
};

constexpr ReferenceEntry control_reference[] = {
    {"pause", "zelvo.pause()", "Pause emulation after the callback."},
    {"resume", "zelvo.resume()", "Resume emulation."},
    {"button", "zelvo.button(name, pressed [, player])", "Hold or release a controller button."},
    {"frame", "zelvo.frame()", "Frames emulated since the script started."},
    {"status", "zelvo.status(text)", "Set the one-line status shown above the editor."},
    {"log", "zelvo.log(...)", "Print a line to the script console."},
    {"warn", "zelvo.warn(...)", "Print a warning line."},
    {"error", "zelvo.error(...)", "Print an error line."},
    {"hex", "zelvo.hex(value [, digits])", "Format a value as $-prefixed uppercase hex."},
    {"dump", "zelvo.dump(value)", "Render any value, tables included, as readable text."},
};

}  // namespace

const std::array<ReferenceGroup, 4> REFERENCE = {{
    {"Memory", memory_reference},
    {"CPU", cpu_reference},
    {"Hooks", hook_reference},
    {"Control", control_reference},
}};

}  // namespace zelvo::scripting::api
