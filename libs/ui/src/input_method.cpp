// Qt's input-method protocol on our text-input handler: a QInputMethodEvent carries a commit string, a preedit
// string with its caret, and a replacement range relative to the caret, all in UTF-16 units.

#include "zelvo/ui/input_method.hpp"

#include <limits>

#include <QtCore/QRectF>
#include <QtCore/QVariant>
#include <QtGui/QInputMethodEvent>

#include "zelvo/ui/window.hpp"

namespace zelvo::ui {

namespace {
// Carries Qt's input-method traffic between a window and its input handler, in both directions.
// Incoming events become replacements of text in the handler, marked as a composition while there
// is a preedit. Queries are answered from the handler's selection, text and bounds. Both
// directions run inside an app update and do without a handler when the window has none.
std::string utf8(const QString& s) { return s.toStdString(); }
// An end beyond any real text, so that a range from 0 to it asks for everything; at half the
// type's maximum, adding a small offset to it cannot wrap.
constexpr std::size_t whole_text = std::numeric_limits<std::size_t>::max() / 2;
}  // namespace

void apply_input_method_event(Window& window, const QInputMethodEvent& event) {
    if (!window.input_handler()) return;
    window.app().update([&](App& app) {
        InputHandler* h = window.input_handler();
        if (!h) return;
        const std::string commit = utf8(event.commitString());
        const std::string preedit = utf8(event.preeditString());
        // Read before any edit: the replacement range and the choice of branch below both depend
        // on the composition as the event found it.
        const auto marked = h->marked_text_range(window, app);
        std::optional<Utf16Range> range;
        if (event.replacementLength() != 0 || event.replacementStart() != 0) {
            // Relative to the caret, which sits at the start of the text being composed.
            std::size_t caret = 0;
            if (marked) {
                caret = marked->start;
            } else if (auto sel = h->selected_text_range(false, window, app)) {
                caret = sel->reversed ? sel->range.start : sel->range.end;
            }
            // Signed, since the start may be negative: caret 1 with start -3 gives -2, which
            // becomes 0 instead of wrapping to a huge offset.
            const long long from = static_cast<long long>(caret) + event.replacementStart();
            const std::size_t start = from < 0 ? 0 : static_cast<std::size_t>(from);
            Utf16Range r{start, start + static_cast<std::size_t>(std::max(0, event.replacementLength()))};
            // Widened to take in the whole composition: marked 5 to 8 with start -2 and length 1
            // gives 3 to 4, then 3 to 8.
            if (marked) r = {std::min(r.start, marked->start), std::max(r.end, marked->end)};
            range = r;
        }
        if (!preedit.empty()) {
            // The commit goes in first and uses up the range, so the preedit after it must not
            // replace that range again. An empty commit with a range deletes the range's text.
            if (!commit.empty() || range) {
                h->replace_text_in_range(range, commit, window, app);
                range.reset();
            }
            // The preedit's caret, in units of the preedit; its end when the event gives none.
            std::size_t caret = static_cast<std::size_t>(event.preeditString().size());
            // The last cursor attribute wins, held between 0 and the preedit's length.
            for (const QInputMethodEvent::Attribute& a : event.attributes())
                if (a.type == QInputMethodEvent::Cursor)
                    caret = static_cast<std::size_t>(std::clamp<int>(a.start, 0, event.preeditString().size()));
            h->replace_and_mark_text_in_range(range, preedit, Utf16Range{caret, caret}, window, app);
        } else if (!commit.empty() || range) {
            h->replace_text_in_range(range, commit, window, app);
        } else if (marked) {
            // An empty event ends the composition and takes its text away.
            h->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt, window, app);
        }
    });
}

QVariant input_method_query(Window& window, int query) {
    InputHandler* h = window.input_handler();
    // Without a handler only the enabled query has an answer; the others get an invalid variant.
    if (!h) return query == Qt::ImEnabled ? QVariant(false) : QVariant();
    return window.app().update([&](App& app) -> QVariant {
        auto sel = h->selected_text_range(false, window, app);
        // The caret is the moving end of the selection: for 2 to 6 reversed, the caret is 2 and
        // the anchor 6. Without a selection both are 0.
        const std::size_t caret = sel ? (sel->reversed ? sel->range.start : sel->range.end) : 0;
        const std::size_t anchor = sel ? (sel->reversed ? sel->range.end : sel->range.start) : 0;
        switch (static_cast<Qt::InputMethodQuery>(query)) {
            case Qt::ImEnabled: return h->accepts_text_input(window, app);
            case Qt::ImCursorRectangle: {
                auto b = h->bounds_for_range({caret, caret}, window, app);
                if (!b) return QVariant();
                return QRectF(b->left(), b->top(), b->size.width, b->size.height);
            }
            case Qt::ImSurroundingText: {
                std::optional<Utf16Range> used;
                // The text is asked for from offset 0, so the caret and anchor positions answered
                // below index straight into it.
                auto t = h->text_for_range({0, whole_text}, used, window, app);
                return t ? QString::fromStdString(*t) : QString();
            }
            case Qt::ImCurrentSelection: {
                if (!sel) return QString();
                std::optional<Utf16Range> used;
                auto t = h->text_for_range(sel->range, used, window, app);
                return t ? QString::fromStdString(*t) : QString();
            }
            case Qt::ImCursorPosition: return static_cast<qlonglong>(caret);
            case Qt::ImAnchorPosition: return static_cast<qlonglong>(anchor);
            case Qt::ImHints: return static_cast<int>(Qt::ImhNone);
            default: return QVariant();
        }
    });
}

}  // namespace zelvo::ui
