#pragma once
// The call stack of one processor: one row per frame as the core reports it, with a copyable address.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct CallStackRow {
    SharedString label;
    SharedString address;
    SharedString detail;
    SharedString origin;
    friend bool operator==(const CallStackRow&, const CallStackRow&) = default;
};

struct CallStackWidget {
    PanelHeader header = PanelHeader::of(widgets::info::callstack);
    std::shared_ptr<const std::vector<CallStackRow>> rows;
    ui::ScrollHandle scroll_handle = std::make_shared<ui::ScrollState>();

    static CallStackWidget make(std::shared_ptr<const std::vector<CallStackRow>> rows) {
        CallStackWidget w;
        w.rows = std::move(rows);
        return w;
    }
    CallStackWidget track_scroll(ui::ScrollHandle handle) && {
        scroll_handle = std::move(handle);
        return std::move(*this);
    }
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace callstack {
std::vector<CallStackRow> rows_from_core(std::span<const CallFrame> frames);
// The listed frames: one less than the rows (the current position leads), never below 0.
std::size_t frame_count(std::size_t rows);
}  // namespace callstack

}  // namespace zelvo::torvel
