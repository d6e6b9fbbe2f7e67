/*
 * Feeds text to a code editor one character per edit, with the changes run inside an entity
 * update, and appends the events it emits to a list, so that tests can compare state and event
 * counts between edits.
 */
#pragma once
// A code editor view on a headless window, its events counted, with a short way to run one of its operations.

#include <string_view>
#include <vector>

#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel::testing {

struct EditorFixture {
    explicit EditorFixture(std::string_view initial = "", ui::Size window = {640, 400})
        : h(window), editor(CodeEditor::make(h.app(), initial)) {
        theme::install(h.app(), Theme::dark());
        // The callback captures this, so a fixture has to stay at the address where it was built.
        sub = h.app().subscribe<CodeEditor, CodeEditorEvent>(
            editor, [this](const ui::Entity<CodeEditor>&, const CodeEditorEvent& e, ui::App&) { events.push_back(e); });
    }

    template <class F>
    decltype(auto) with(F&& f) {
        return editor.update(h.app(), [&](CodeEditor& e, CodeEditor::Cx& cx) -> decltype(auto) { return f(e, cx); });
    }
    const CodeEditor& ed() const { return editor.read(); }
    void type(std::string_view s) {
        for (std::size_t i = 0; i < s.size();) {
            // Bytes of the form 10xxxxxx continue a character: for é, C3 A9, n becomes 2 and both
            // bytes go in as one edit.
            std::size_t n = 1;
            while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
            with([&](CodeEditor& e, auto& cx) { e.replace_text(std::nullopt, s.substr(i, n), cx); });
            i += n;
        }
    }
    std::size_t changed() const {
        std::size_t n = 0;
        for (auto e : events) n += e == CodeEditorEvent::Changed;
        return n;
    }

    // Declared before editor, because editor's initialiser already calls h.app().
    ui::HeadlessHarness h;
    ui::Entity<CodeEditor> editor;
    ui::Subscription sub;
    std::vector<CodeEditorEvent> events;
};

}  // namespace zelvo::torvel::testing
