// The kinds of panel still drawn by the Debugger's shared render passes, until each has a home of its own.

#include <algorithm>

#include "app/debugger.hpp"
#include "panels/home.hpp"

namespace zelvo::debugger::app::legacy {

using models::workspace::PanelDecl;
using Id = models::workspace::PanelKind::Id;

// Refreshes, keys and draws several kinds of dock panel through one PanelHome, each function but
// the last choosing its work by the declared kind. Refresh asks the core at once for a table or
// the channel scopes, but for processors, grids and structured panels it only marks the pass,
// which does the shared work later. What arrives is stored in the Debugger, where key picks up the
// values that decide whether the panel is drawn again. Render hands the panel's id on to the
// Debugger.
void refresh(Debugger& d, const PanelDecl& decl, RefreshPass& pass) {
    switch (decl.kind.id) {
        // The call stack's rows come with the registers or the disassembly, never on their own.
        case Id::Registers:
        case Id::Disassembly:
            // The loop doesn't stop at a match, so every view of this processor is marked. The
            // registers and the disassembly of one processor mark the same index, which
            // refresh_cpu keeps once.
            for (std::size_t i = 0; i < d.cpu_views.size(); ++i)
                if (d.cpu_views[i].cpu_id == decl.kind.cpu) pass.refresh_cpu(i);
            break;
        case Id::Framebuffer: d.refresh_framebuffer(); break;
        case Id::Palette: pass.graphics.palette = true; break;
        case Id::Tileset: pass.graphics.tileset = true; break;
        case Id::Tilemap: pass.graphics.tilemap = true; break;
        case Id::Sprites: pass.graphics.sprites = true; break;
        case Id::Bitmap: pass.graphics.bitmap = true; break;
        case Id::Table:
            // A hidden table isn't asked for, and its last answer stays in table_data.
            if (!d.is_hidden(decl.id.view()))
                share_answer(d.panels.table_data, decl.id.view(), d.core->table(decl.id.view()));
            break;
        case Id::Structured:
            // The linked selection is read when the lambda runs, after the shared work has
            // reconciled the grids, and not here, where it could still be stale. The lambda
            // captures nothing because it's stored as a plain function pointer. The pass keeps the
            // address of decl, so the declaration must stay in place until the pass has finished.
            if (!d.is_hidden(decl.id.view()))
                pass.after_shared.emplace_back(
                    [](Debugger& self, const PanelDecl& linked) {
                        share_answer(self.panels.structured_data, linked.id.view(),
                                     self.core->structured_panel(linked.id.view(), self.linked_selection(linked)));
                    },
                    &decl);
            break;
        case Id::ChannelScopes:
            if (!d.is_hidden(decl.id.view()))
                d.panels.channel_scopes.insert_or_assign(std::string(decl.id.view()),
                                                         d.core->channel_scopes(decl.id.view()));
            break;
        default: break;
    }
}

void key(const Debugger& d, const PanelDecl& decl, Clock::time_point now, ui::MemoKey& key) {
    const std::string_view id = decl.id.view();
    // Added for every kind, which is why the panels changed by commands alone need nothing more
    // below.
    key.add(d.command_notified_at);
    const auto from = [&](const auto& answers) {
        // An id without an answer adds a null pointer, so the first answer to arrive changes the
        // key.
        const auto found = answers.find(std::string(id));
        key.add(found == answers.end() ? nullptr : std::shared_ptr<const void>(found->second));
    };
    switch (decl.kind.id) {
        // Changed by commands alone.
        case Id::Controls:
        case Id::Savestates:
        case Id::Breakpoints:
        case Id::ScriptBuiltins: break;
        case Id::Cartridge: key.add(d.cover.panel).add(d.cartridge_cover.second); break;
        case Id::Framebuffer:
            // The cell can stay the same while its picture changes, so the upload count and the
            // dirty flag are added beside it. Without an image nothing is added.
            if (d.framebuffer_image) {
                const auto cell = d.framebuffer_image->borrow();
                key.add(d.framebuffer_image->cell())
                    .add(cell->texture ? cell->texture->uploads : 0)
                    .add(std::uint64_t{cell->dirty});
            }
            break;
        case Id::Disassembly:
            for (const CpuView& view : d.cpu_views) {
                if (view.cpu_id.view() != decl.kind.cpu.view()) continue;
                key.add(view.listing)
                    .add(view.breakpoint_marks)
                    .add(view.pc_annotation.value_or(SharedString()).view());
                key.add(view.pc_line ? *view.pc_line + 1 : 0).add(view.fetch_pc_line ? *view.fetch_pc_line + 1 : 0);
                // A pan animation moves the graph with the clock.
                if (view.pan_started) key.add(static_cast<std::uint64_t>(now.time_since_epoch().count()));
            }
            break;
        case Id::Registers:
        case Id::CallStack:
            for (const CpuView& view : d.cpu_views) {
                if (view.cpu_id.view() != decl.kind.cpu.view()) continue;
                if (decl.kind.id == Id::Registers)
                    key.add(view.register_view);
                else
                    key.add(view.call_stack_rows);
            }
            break;
        case Id::Structured: from(d.panels.structured_data); break;
        case Id::Table: from(d.panels.table_data); break;
        case Id::ScriptConsole: key.add(d.script.console); break;
        // What a running frame refreshes in place or anew each time: drawn again for every frame of the run.
        case Id::Palette:
        case Id::Tileset:
        case Id::Tilemap:
        case Id::Sprites:
        case Id::Bitmap:
        case Id::ChannelScopes:
        case Id::AudioScope:
        case Id::ScriptEditor: key.add(d.run.ticks); break;
        // The kinds with a home of their own are never keyed here.
        default: break;
    }
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window& window, Debugger::Cx& cx) {
    return d.render_panel_by_passes(decl.id, window, cx);
}

// A const at namespace scope is local to its file by default; this declaration gives the
// definition below external linkage.
extern const PanelHome home;
// Popups stay null and waits_while_hidden stays false, so refresh is not held back for a hidden
// panel and the cases that should skip one test is_hidden themselves.
const PanelHome home{&refresh, &key, &render};

}  // namespace zelvo::debugger::app::legacy
