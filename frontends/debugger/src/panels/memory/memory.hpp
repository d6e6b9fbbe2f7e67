#pragma once
// The memory panel's state: the view over the core's regions (window, page cache, selection, menus), the dump
// being read and the address following accesses last scrolled to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panels/memory/memory_view.hpp"
#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::debugger::app {

class Debugger;
struct PanelHome;
extern const PanelHome memory_home;

// A memory dump being read: the range, the bytes read so far and the pending read of the next chunk.
struct MemoryDump {
    SharedString region;
    std::uint32_t first = 0;
    std::uint64_t length = 0;
    std::string name;  // the save dialog's suggestion
    std::vector<std::uint8_t> bytes;
    std::optional<ui::Task> next;
};
// The most a dump reads in one pass of the frame loop.
inline constexpr std::size_t memory_dump_chunk = std::size_t{4} << 20;

struct MemoryPanel {
    MemoryView view;
    std::optional<MemoryDump> dump;
    // Where following accesses last scrolled the list, while Follow access is on.
    std::optional<std::uint32_t> followed;
};

}  // namespace zelvo::debugger::app
