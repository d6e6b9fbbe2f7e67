// Savestates handed to a loaded game and the memory dump.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "save/files.hpp"
#include "save/keys.hpp"
#include "save/tasks.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::debugger::app {

namespace {
const log::Target actions_log("zelvo_debugger::app::actions");
}  // namespace

void Debugger::load_state_file(std::span<const std::uint8_t> bytes, std::string_view name, Cx& cx) {
    if (auto loaded = core->load_state(bytes); loaded) {
        on_state_loaded(name, cx);
    } else {
        set_status("load state failed");
        ZELVO_LOG(actions_log, log::Level::error, "loading state: {}", loaded.error().message());
    }
    cx.notify();
}

void Debugger::dump_memory_to_file(Cx& cx) {
    const MemoryRegion& region = memory.region;
    if (region.size == 0) return;
    if (memory_dump) {
        set_status("dump already being read");
        cx.notify();
        return;
    }
    std::uint32_t first = region.base;
    auto last = static_cast<std::uint32_t>(region.end() - 1);
    if (memory.selection) {
        first = std::min(memory.selection->first, memory.selection->second);
        last = std::max(memory.selection->first, memory.selection->second);
    }
    MemoryDump& dump = memory_dump.emplace();
    dump.region = region.id;
    dump.first = first;
    // Counted in 64 bits, so a dump of all 2^32 addresses is not a dump of none.
    dump.length = std::uint64_t{last} - first + 1;
    dump.name = fmt::format("{}_{:06X}-{:06X}.bin", region.id.view(), first, last);
    dump.bytes.reserve(static_cast<std::size_t>(dump.length));
    read_memory_dump_chunk(cx);
}

void Debugger::read_memory_dump_chunk(Cx& cx) {
    if (!memory_dump) return;
    MemoryDump& dump = *memory_dump;
    const std::uint64_t done = dump.bytes.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(dump.length - done, memory_dump_chunk));
    const auto address = static_cast<std::uint32_t>(dump.first + done);
    std::optional<std::vector<std::uint8_t>> chunk = core->peek_memory(dump.region.view(), address, want);
    if (!chunk || chunk->size() != want) {
        // Nothing is written from a read that failed part way: a short file would pass for the whole range.
        set_status(fmt::format("dump failed: {} could not be read at {}", dump.region.view(),
                               core->format_address(dump.region.view(), address)));
        memory_dump.reset();
        cx.notify();
        return;
    }
    dump.bytes.insert(dump.bytes.end(), chunk->begin(), chunk->end());
    if (dump.bytes.size() < dump.length) {
        // The next chunk on the next pass of the frame loop, so no frame waits for more than one chunk.
        set_status(fmt::format("reading {}: {}%", dump.region.view(), dump.bytes.size() * 100 / dump.length));
        dump.next = cx.app().spawn([weak = cx.weak_entity()](ui::App& app) {
            (void)weak.update(app, [](Debugger& self, Cx& c) { self.read_memory_dump_chunk(c); });
        });
        cx.notify();
        return;
    }
    finish_memory_dump(cx);
}

void Debugger::finish_memory_dump(Cx& cx) {
    MemoryDump dump = std::move(*memory_dump);
    memory_dump.reset();
    set_status(fmt::format("read {} bytes of {}", dump.bytes.size(), dump.region.view()));
    cx.notify();
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::current_path(ignored);
    if (folder.empty()) folder = ".";
    const std::size_t count = dump.bytes.size();
    save::spawn_save_bytes(
        cx.app(), std::move(folder), std::move(dump.name), std::move(dump.bytes),
        [weak = cx.weak_entity(), count](const std::filesystem::path& path, save::WriteResult result, ui::App& app) {
            weak.update(app, [&](Debugger& self, Cx& c) {
                self.set_status(result ? fmt::format("dumped {} bytes to {}", count, save::display_path(path))
                                       : fmt::format("dump failed: {}", result.error()));
                c.notify();
            });
        });
}

void Debugger::dismiss_memory_menu(Cx& cx) {
    if (std::exchange(memory.context_menu, std::nullopt)) cx.notify();
}

}  // namespace zelvo::debugger::app
