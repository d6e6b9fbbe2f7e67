// Input dispatch against the last drawn frame: hit testing with occlusion, mouse listeners in the capture and
// bubble phases, clicks and click counts, hover and cursor tracking, wheel scrolling, focus and tab order,
// key listeners and the keymap along the focused element's path, and typed text to the input handler.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "zelvo/ui/window.hpp"

namespace zelvo::ui {

namespace {
std::atomic<FocusId> next_focus_id{1};

// Anywhere ignores the pointer; Inside needs the element hovered, and the remaining case needs it
// not hovered.
bool hit_matches(Hit hit, bool hovered) { return hit == Hit::Anywhere || (hit == Hit::Inside) == hovered; }

// The button a listener filters on, for each event type.
template <class E>
std::optional<MouseButton> event_button(const E& e) {
    // Chosen at compile time from the fields the event type has, so one dispatch template serves
    // them all.
    if constexpr (requires { e.button; }) {
        return e.button;
    } else if constexpr (requires { e.pressed_button; }) {
        return e.pressed_button;
    } else {
        return std::nullopt;
    }
}
}  // namespace

// The shared state is the handle's identity: the window compares state pointers, and holds the
// focused one weakly, so focus lapses when its last owner goes.
FocusHandle::FocusHandle() : state_(std::make_shared<State>()) { state_->id = next_focus_id++; }

void FocusHandle::focus(Window& window) const { window.focus(*this); }
bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(*this); }
bool FocusHandle::contains_focused(const Window& window) const { return window.contains_focused(*this); }

// --- hit testing ---------------------------------------------------------------------------------------

void Window::hit_test() {
    // Walks the hit areas from the last inserted to the first, so hovered_ runs topmost first and
    // other code relies on that order. A blocking area is itself hovered but ends the walk: with
    // areas 0, 1 and 2 all under the pointer and 1 blocking, the result is 2, 1.
    hovered_.clear();
    if (mouse_) {
        for (std::size_t i = hitboxes_.size(); i-- > 0;) {
            const Hitbox& h = hitboxes_[i];
            if (!h.bounds.contains(*mouse_)) continue;
            hovered_.push_back(static_cast<HitboxId>(i));
            if (h.blocks) break;
        }
    }
    // All flags are cleared before any is set, since several hit areas may share an element and
    // one hit is enough to make it hovered.
    for (Hitbox& h : hitboxes_) h.element->hovered_ = false;
    for (HitboxId i : hovered_) hitboxes_[i].element->hovered_ = true;
}

bool Window::is_hovered(HitboxId id) const { return std::find(hovered_.begin(), hovered_.end(), id) != hovered_.end(); }

// The id is the index in hitboxes_, so insertion order is also stacking order. Bounds are cut to
// the current clip, so a part scrolled out of view cannot be hit.
HitboxId Window::insert_hitbox(const Bounds& bounds, bool blocks_mouse) {
    if (!current_element_) fatal("a hit area was inserted outside prepaint");
    hitboxes_.push_back({bounds.intersect(clip_), current_element_, std::nullopt, blocks_mouse, false});
    return static_cast<HitboxId>(hitboxes_.size() - 1);
}

// Elements with hover listeners are told when the pointer enters or leaves them (only on pointer events, never
// while a frame is drawn).
void Window::update_hover(bool call_listeners) {
    // Compares the hovered set with the previous one by key rather than by pointer, because the
    // previous elements may belong to a frame that has been replaced. An element with several hit
    // areas under the pointer is entered once.
    std::vector<std::uint64_t> now_hovered;
    std::vector<Element*> hovered_elements;
    for (HitboxId i : hovered_) {
        Element* e = hitboxes_[i].element;
        if (e->interactive_ && !e->interactive_->hover.empty() &&
            std::find(now_hovered.begin(), now_hovered.end(), e->key_) == now_hovered.end()) {
            now_hovered.push_back(e->key_);
            hovered_elements.push_back(e);
        }
    }
    if (call_listeners) {
        // Leave calls come before enter calls. A key no longer found among the hit areas gets no
        // leave call, as there is no element left to ask.
        for (std::uint64_t key : hovered_keys_) {
            if (std::find(now_hovered.begin(), now_hovered.end(), key) != now_hovered.end()) continue;
            if (Element* e = find_by_key(key); e && e->interactive_)
                for (auto& f : e->interactive_->hover) f(false, *this, app());
        }
        for (Element* e : hovered_elements) {
            if (std::find(hovered_keys_.begin(), hovered_keys_.end(), e->key_) != hovered_keys_.end()) continue;
            for (auto& f : e->interactive_->hover) f(true, *this, app());
        }
    }
    // Stored even when the listeners were not called, so a later call does not report these
    // elements as newly entered.
    hovered_keys_ = std::move(now_hovered);
}

void Window::update_cursor() {
    // The topmost hovered area that names a cursor decides; areas without one let those below
    // speak, and the arrow is the fallback.
    CursorStyle c = CursorStyle::Arrow;
    for (HitboxId i : hovered_)
        if (hitboxes_[i].cursor) {
            c = *hitboxes_[i].cursor;
            break;
        }
    cursor_ = c;
    // The platform is called only when the shape differs from the one last shown.
    if (platform_window_ && shown_cursor_ != c) {
        platform_window_->set_cursor(c);
        shown_cursor_ = c;
    }
}

// Searches the hit areas, so an element without one is not found even if it is in the tree.
Element* Window::find_by_key(std::uint64_t key) const {
    for (const Hitbox& h : hitboxes_)
        if (h.element->key_ == key) return h.element;
    return nullptr;
}

// --- mouse ---------------------------------------------------------------------------------------------

template <class E>
void Window::dispatch_mouse(const E& event, std::vector<MouseListener<E>> Interactivity::*list) {
    // Capture runs through mouse_elements_ forwards and bubble runs backwards. Once a listener
    // clears propagate_, everything after it is skipped, including later listeners of the same
    // element. The caller sets propagate_ before the call and reads it afterwards to learn whether
    // default behaviour may follow.
    const auto button = event_button(event);
    auto run = [&](Element* el, DispatchPhase phase) {
        if (!el->interactive_) return;
        for (const MouseListener<E>& l : (*el->interactive_).*list) {
            if (l.phase != phase || !hit_matches(l.hit, el->hovered_)) continue;
            // A listener that filters on a button is also skipped when the event carries none,
            // such as a move with nothing pressed.
            if (l.button && (!button || *l.button != *button)) continue;
            l.handler(event, *this, app());
            if (!propagate_) return;
        }
    };
    for (Element* el : mouse_elements_) {
        run(el, DispatchPhase::Capture);
        if (!propagate_) return;
    }
    for (auto it = mouse_elements_.rbegin(); it != mouse_elements_.rend(); ++it) {
        run(*it, DispatchPhase::Bubble);
        if (!propagate_) return;
    }
}

void Window::mouse_down(Point position, MouseButton button, Modifiers modifiers) {
    const Instant t = app().now();
    Platform& p = app().platform();
    // Each press is compared with the one just before it, not with the first of the series. Three
    // quick presses in place count 1, 2, 3; another button, a longer pause or too great a distance
    // starts again at 1.
    std::uint32_t count = 1;
    if (last_press_ && last_press_->button == button && t - last_press_->time <= p.double_click_interval() &&
        std::hypot(position.x - last_press_->position.x, position.y - last_press_->position.y) <=
            p.double_click_distance())
        count = last_press_->count + 1;
    last_press_ = LastPress{t, position, button, count};
    dispatch(MouseDownEvent{position, button, modifiers, count});
}

void Window::mouse_up(Point position, MouseButton button, Modifiers modifiers) {
    // The release repeats the count of its press, so both halves of a double click say 2. If
    // another button was pressed last, it says 1.
    const std::uint32_t count = last_press_ && last_press_->button == button ? last_press_->count : 1;
    dispatch(MouseUpEvent{position, button, modifiers, count});
}

void Window::mouse_move(Point position, std::optional<MouseButton> pressed, Modifiers modifiers) {
    dispatch(MouseMoveEvent{position, pressed, modifiers});
}

// The pointer's new place (none when it left the window): hit-tested again, hover listeners and the
// cursor told when asked, and a redraw when it changed what lies under the pointer.
void Window::move_pointer(std::optional<Point> at, bool track_hover) {
    mouse_ = at;
    ++pointer_events_;
    // The comparison covers order as well as content, so moving within the same stack of areas
    // costs no redraw.
    const auto before = hovered_;
    hit_test();
    if (track_hover) {
        update_hover(true);
        update_cursor();
    }
    if (before != hovered_) refresh();
}

void Window::mouse_exit() {
    // Without a point the hit test leaves hovered_ empty, so the hovered elements get their leave
    // calls and the cursor falls back to the arrow.
    app().update([&](App&) { move_pointer(std::nullopt, true); });
}

// Marks the window as busy for one scope. The destructor clears the flag on early returns and
// exceptions too; otherwise the next event would end in the fatal error.
struct DispatchGuard {
    explicit DispatchGuard(bool& f) : flag(f) {
        if (flag) fatal("an event was dispatched while another was being handled");
        flag = true;
    }
    ~DispatchGuard() { flag = false; }
    bool& flag;
};

void Window::dispatch(const MouseDownEvent& event) {
    app().update([&](App&) {
        DispatchGuard guard(dispatching_);
        // The hit test must come first, since focus, listeners, clicks and window dragging below
        // all read hovered_. Hover listeners are not called for a press.
        move_pointer(event.position, false);
        // First, so that a listener may still hand the focus elsewhere (an editor's inner field).
        for (HitboxId i : hovered_) {
            Element* e = hitboxes_[i].element;
            if (e->interactive_ && e->interactive_->focus) {
                // Only the topmost hovered element with a focus handle takes the focus; those
                // beneath it are not asked.
                focus(*e->interactive_->focus);
                // A press turns the visible focus mark off. The redraw is asked for here because
                // focus() returns early when the element already has the focus.
                if (std::exchange(focus_visible_, false)) refresh();
                break;
            }
        }
        propagate_ = true;
        dispatch_mouse(event, &Interactivity::mouse_down);
        // A click needs the release over the same element; remember the pressed ones that listen for clicks.
        pending_clicks_.clear();
        // Recorded even if a listener stopped the press, so stopping mouse_down does not cancel
        // the click. The press event is kept to be passed on with it.
        if (event.button == MouseButton::Left)
            for (HitboxId i : hovered_) {
                Element* e = hitboxes_[i].element;
                if (e->interactive_ && !e->interactive_->click.empty()) pending_clicks_.push_back({e->key_, event});
            }
        // A listener that stops the press keeps the window still, which lets a control sit inside
        // a draggable title area.
        if (propagate_ && event.button == MouseButton::Left)
            for (HitboxId i : hovered_)
                if (hitboxes_[i].drag) {
                    start_window_move();
                    break;
                }
        propagate_ = true;
    });
}

void Window::dispatch(const MouseUpEvent& event) {
    app().update([&](App&) {
        DispatchGuard guard(dispatching_);
        move_pointer(event.position, false);
        propagate_ = true;
        dispatch_mouse(event, &Interactivity::mouse_up);
        // Stopping mouse_up, unlike stopping mouse_down, suppresses the click.
        if (propagate_ && event.button == MouseButton::Left && !pending_clicks_.empty()) {
            // Topmost first, as a bubble.
            std::vector<PendingClick> pending = std::move(pending_clicks_);
            pending_clicks_.clear();
            for (HitboxId i : hovered_) {
                Element* e = hitboxes_[i].element;
                if (!e->interactive_ || e->interactive_->click.empty()) continue;
                // Matched by key, because a redraw between press and release may have replaced the
                // element object.
                auto it = std::find_if(pending.begin(), pending.end(),
                                       [&](const PendingClick& p) { return p.key == e->key_; });
                if (it == pending.end()) continue;
                const ClickEvent click{it->down, event};
                pending.erase(it);
                // All click listeners of one element run; stopping propagation only keeps the
                // click from elements further down.
                for (auto& f : e->interactive_->click) f(click, *this, app());
                if (!propagate_) break;
            }
        }
        if (event.button == MouseButton::Left) pending_clicks_.clear();
        propagate_ = true;
    });
}

void Window::dispatch(const MouseMoveEvent& event) {
    app().update([&](App&) {
        DispatchGuard guard(dispatching_);
        // Hover listeners and the cursor are updated before the move listeners run, so those
        // already see the new hovered flags.
        move_pointer(event.position, true);
        propagate_ = true;
        dispatch_mouse(event, &Interactivity::mouse_move);
        propagate_ = true;
    });
}

void Window::dispatch(const ScrollWheelEvent& event) {
    app().update([&](App&) {
        DispatchGuard guard(dispatching_);
        mouse_ = event.position;
        ++pointer_events_;
        hit_test();
        propagate_ = true;
        // A wheel listener that stops propagation also prevents the built-in scrolling below.
        dispatch_mouse(event, &Interactivity::wheel);
        // The innermost hovered scrolling box that can still move that way takes the turn.
        for (auto it = mouse_elements_.rbegin(); propagate_ && it != mouse_elements_.rend(); ++it) {
            Element* e = *it;
            if (!e->hovered_ || !e->scroll_handle_) continue;
            ScrollState& s = *e->scroll_handle_;
            const Point before = s.offset;
            // Only axes set to Scroll take their part of the delta: with vertical scrolling alone,
            // a delta of (5, -20) asks for a change of (0, -20).
            s.set_offset({e->style_.overflow_x == Overflow::Scroll ? s.offset.x + event.delta.x : s.offset.x,
                          e->style_.overflow_y == Overflow::Scroll ? s.offset.y + event.delta.y : s.offset.y});
            // A box whose offset did not change passes the turn outwards, so an inner list at its
            // end lets the page around it scroll.
            if (s.offset != before) {
                refresh();
                break;
            }
        }
        propagate_ = true;
    });
}

// --- focus ---------------------------------------------------------------------------------------------

void Window::focus(const FocusHandle& handle) {
    // Focusing the handle that already has the focus changes nothing, so it neither notifies
    // observers nor drops a pending return.
    if (focused_.lock() == handle.state_) return;
    // An ordinary move makes the remembered return target obsolete.
    focus_returns_ = false;
    return_focus_.reset();
    focused_ = handle.state_;
    // This may be null when no focusable element carries the handle at the moment; focused_ still
    // records the choice.
    focused_element_ = focus_element(handle);
    refresh();
    focus_moved();
}

void Window::focus_returning(const FocusHandle& handle) {
    // The old focus is read before the move, and the return fields are set after it, because
    // focus() clears them.
    std::weak_ptr<FocusHandle::State> before = focused_;
    focus(handle);
    return_focus_ = std::move(before);
    focus_returns_ = true;
}

void Window::return_focus_if_dropped() {
    // Acts only once the last owner of the focused handle is gone, as when a popup that took the
    // focus is destroyed. A focus still alive is left alone.
    if (!focus_returns_ || !focused_.expired()) return;
    focus_returns_ = false;
    // If the earlier holder is gone too, the window stays without focus.
    if (auto back = return_focus_.lock()) {
        focused_ = back;
        focused_element_ = nullptr;
        for (Element* e : focusables_)
            if (e->interactive_->focus->state_ == back) focused_element_ = e;
        refresh();
        focus_moved();
    }
    return_focus_.reset();
}

bool Window::scrolled_since_frame() const {
    // Either the offset differs from the one recorded, or a request to scroll to a child or item
    // is still waiting to be carried out.
    for (const SeenScroll& s : seen_scrolls_)
        if (s.handle->offset != s.offset || s.handle->pending_child) return true;
    for (const UniformListScrollHandle& l : seen_lists_)
        if (l->pending_item) return true;
    return false;
}

void Window::blur() {
    focus_returns_ = false;
    return_focus_.reset();
    if (focused_.expired() && !focused_element_) return;
    // Observers hear of a blur only if a live handle had the focus. When the handle has already
    // expired, just the leftover element pointer is cleared.
    const bool had = !focused_.expired();
    focused_.reset();
    focused_element_ = nullptr;
    refresh();
    if (had) focus_moved();
}

Subscription Window::observe_focus(std::function<void(Window&, App&)> handler) {
    const std::uint64_t id = next_focus_observer_++;
    focus_observers_.emplace_back(id, std::move(handler));
    std::weak_ptr<Window*> self = self_;
    // The subscription holds the window weakly and erases by id, so it may outlive the window and
    // is not upset by other observers being removed.
    return Subscription([self, id] {
        if (auto w = self.lock()) std::erase_if((*w)->focus_observers_, [&](const auto& o) { return o.first == id; });
    });
}

void Window::focus_moved() {
    // Several moves in one update are one change: the handlers see where the focus ended.
    if (focus_observers_.empty() || !app_ || std::exchange(focus_move_pending_, true)) return;
    app_->defer([self = std::weak_ptr<Window*>(self_)](App& app) {
        auto w = self.lock();
        if (!w) return;
        Window& window = **w;
        // Cleared before the handlers run, so a handler that moves the focus again schedules a new
        // round.
        window.focus_move_pending_ = false;
        // A copy: a handler may cancel its own or another's subscription.
        const auto observers = window.focus_observers_;
        for (const auto& [id, handler] : observers) handler(window, app);
    });
}

std::optional<FocusId> Window::focused() const {
    if (auto s = focused_.lock()) return s->id;
    return std::nullopt;
}

bool Window::is_focused(const FocusHandle& handle) const { return focused_.lock() == handle.state_; }

Element* Window::focus_element(const FocusHandle& handle) const {
    for (Element* e : focusables_)
        if (e->interactive_->focus->state_ == handle.state_) return e;
    return nullptr;
}

bool Window::contains_focused(const FocusHandle& handle) const {
    // True for the focused handle itself, even when no element carries it. Otherwise both elements
    // are needed, and the parents of the focused one are searched for the handle's element.
    if (is_focused(handle)) return true;
    Element* target = focus_element(handle);
    if (!target || focused_.expired()) return false;
    for (Element* e = focused_element_; e; e = e->parent_)
        if (e == target) return true;
    return false;
}

bool Window::focus_inert(const Element& e) {
    // Inertness is inherited: the element itself or any ancestor can set it.
    for (const Element* p = &e; p; p = p->parent_)
        if (p->rare().focus_inert_) return true;
    return false;
}

std::vector<Element*> Window::tab_stops() const {
    // The trap is found through the focusables, so one inside a view replayed from the last frame counts too.
    const Element* trap = nullptr;
    // The break leaves only the inner loop, so a later focusable's trap replaces an earlier one.
    // With two trapping dialogs, the one whose focusables come last in focusables_ wins. For a
    // single focusable the nearest trapping ancestor counts.
    for (const Element* e : focusables_)
        for (const Element* p = e; p; p = p->parent_)
            if (p->rare().focus_trap_) {
                trap = p;
                break;
            }
    const auto inside = [trap](const Element* e) {
        for (const Element* p = e; p; p = p->parent_)
            if (p == trap) return true;
        return false;
    };
    std::vector<Element*> stops;
    for (Element* e : focusables_)
        if (e->interactive_->focus->is_tab_stop() && (!trap || inside(e))) stops.push_back(e);
    // Stable, so stops with equal indexes keep their order in focusables_: A, B, C with indexes 0,
    // 1, 0 become A, C, B.
    std::stable_sort(stops.begin(), stops.end(), [](Element* a, Element* b) {
        return a->interactive_->focus->get_tab_index() < b->interactive_->focus->get_tab_index();
    });
    return stops;
}

void Window::focus_next() {
    const std::vector<Element*> stops = tab_stops();
    if (stops.empty()) return;
    // With nothing focused, or with the focus outside the trap, the search fails and the first
    // stop is taken; after the last stop it wraps round to the first as well.
    auto it = std::find(stops.begin(), stops.end(), focused_element_);
    Element* next = (it == stops.end() || it + 1 == stops.end()) ? stops.front() : *(it + 1);
    focus(*next->interactive_->focus);
    focus_visible_ = true;
    // Needed besides the redraw in focus(), which returns early when the only stop already has the
    // focus, though its visible mark may have just been turned on.
    refresh();
}

void Window::focus_previous() {
    const std::vector<Element*> stops = tab_stops();
    if (stops.empty()) return;
    auto it = std::find(stops.begin(), stops.end(), focused_element_);
    // The mirror of focus_next(): from the first stop, or from no stop at all, it goes to the
    // last.
    Element* prev = (it == stops.end() || it == stops.begin()) ? stops.back() : *(it - 1);
    focus(*prev->interactive_->focus);
    focus_visible_ = true;
    refresh();
}

std::vector<Element*> Window::focus_path() const {
    std::vector<Element*> path;
    // The path runs from the root to the focused element. Without a focused element it holds the
    // root alone, so listeners and key contexts there still work; without a root it is empty.
    Element* leaf = focused_.expired() ? nullptr : focused_element_;
    for (Element* e = leaf; e; e = e->parent_) path.push_back(e);
    if (path.empty() && root_) path.push_back(const_cast<Element*>(&*root_));
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<SharedString> Window::key_context_path() const {
    // Ordered from outermost to innermost, leaving out elements with an empty context.
    std::vector<SharedString> out;
    for (Element* e : focus_path())
        if (e->interactive_ && !e->interactive_->key_context.empty()) out.push_back(e->interactive_->key_context);
    return out;
}

void Window::handle_input(const FocusHandle& handle, std::unique_ptr<InputHandler> handler) {
    // A handler offered for a handle without the focus is destroyed on return, and the current one
    // stays in place.
    if (is_focused(handle)) input_handler_ = std::move(handler);
}

// --- keys and actions ----------------------------------------------------------------------------------

namespace {
bool run_action(const std::vector<Element*>& path, const Action& action, Window& window, App& app) {
    // Searches from the focused end outwards and runs just the first listener of the action's
    // type. False means that nobody on the path listens for it, which lets a key press try its
    // next binding.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Interactivity* in = (*it)->interactive();
        if (!in) continue;
        for (const ActionListener& l : in->actions)
            if (l.type == action.type()) {
                l.handler(action, window, app);
                return true;
            }
    }
    return false;
}
}  // namespace

bool Window::dispatch_action(const Action& action) {
    // Allowed from inside another event's listener (a menu row running a command); it leaves the event's
    // propagation alone.
    return app().update([&](App& a) { return run_action(focus_path(), action, *this, a); });
}

bool Window::dispatch(const KeyDownEvent& event) {
    // A key passes through capture listeners, then bindings, then bubble listeners, then tab
    // movement and finally text input. Each stage sees it only if the earlier ones let it through,
    // so a binding wins over a bubble listener. The result tells whether anything took the key.
    return app().update([&](App& a) {
        bool handled = false;
        {
            DispatchGuard guard(dispatching_);
            // Taken once, so a listener that moves the focus does not redirect the rest of this
            // key's path.
            const std::vector<Element*> path = focus_path();
            propagate_ = true;
            for (Element* e : path) {
                if (!e->interactive_) continue;
                for (const KeyDownListener& l : e->interactive_->key_down)
                    if (l.phase == DispatchPhase::Capture && propagate_) l.handler(event, *this, a);
                if (!propagate_) break;
            }
            if (!propagate_) {
                propagate_ = true;
                return true;
            }
            // Bindings whose context lies deepest on the path first; the latest added first among equals. A
            // binding without a context applies everywhere, below every context.
            struct Candidate {
                const KeyBinding* binding;
                int depth;
            };
            std::vector<Candidate> candidates;
            for (const KeyBinding* b : a.keymap().bindings_for(event.keystroke)) {
                int depth = -1;
                if (b->context) {
                    // Searched from the focused end, so a context that appears twice counts at its
                    // deepest place. A binding whose context is not on the path is left out.
                    for (std::size_t i = path.size(); i-- > 0;) {
                        const Interactivity* in = path[i]->interactive();
                        if (in && in->key_context == *b->context) {
                            depth = static_cast<int>(i);
                            break;
                        }
                    }
                    if (depth < 0) continue;
                }
                candidates.push_back({b, depth});
            }
            // With contexts at path positions 3 and 0 and one binding without a context, the
            // depths are 3, 0 and -1, tried in that order. Equal depths keep the order in which
            // the keymap returned them.
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const Candidate& x, const Candidate& y) { return x.depth > y.depth; });
            // A binding whose action has no listener on the path does not use up the key; the next
            // candidate is tried.
            for (const Candidate& c : candidates)
                if (run_action(path, *c.binding->action, *this, a)) return true;
            for (auto it = path.rbegin(); it != path.rend() && propagate_; ++it) {
                if (!(*it)->interactive_) continue;
                for (const KeyDownListener& l : (*it)->interactive_->key_down)
                    if (l.phase == DispatchPhase::Bubble && propagate_) l.handler(event, *this, a);
            }
            handled = !propagate_;
            propagate_ = true;
        }
        // The guard's scope has ended, so the focus changes and text input below run with
        // dispatching_ false.
        const Modifiers& m = event.keystroke.modifiers;
        // Control characters (Enter's carriage return, Tab, Backspace) are keys, not text.
        const bool printable = std::none_of(event.text.begin(), event.text.end(), [](char ch) {
            // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
            // negative and count as control characters.
            const auto c = static_cast<unsigned char>(ch);
            return c < 0x20 || c == 0x7F;
        });
        if (!handled && event.keystroke.key == "tab" && !m.control && !m.alt && !m.super) {
            // With no tab stop at all, the key is reported as not handled.
            if (std::none_of(focusables_.begin(), focusables_.end(),
                             [](Element* e) { return e->interactive_->focus->is_tab_stop(); }))
                return false;
            if (m.shift)
                focus_previous();
            else
                focus_next();
            return true;
        }
        // Shift is left out of the test, so capitals get through. The check for empty text is
        // separate because printable is true for an empty string.
        if (!handled && !event.text.empty() && printable && !m.control && !m.alt && !m.super && input_handler_) {
            input_handler_->replace_text_in_range(std::nullopt, event.text, *this, a);
            handled = true;
        }
        return handled;
    });
}

bool Window::dispatch(const KeyUpEvent& event) {
    return app().update([&](App& a) {
        DispatchGuard guard(dispatching_);
        const std::vector<Element*> path = focus_path();
        // Releases go through the same two phases as presses, but bindings, tab movement and text
        // input have no part in them.
        propagate_ = true;
        for (auto it = path.begin(); it != path.end() && propagate_; ++it) {
            if (!(*it)->interactive_) continue;
            for (const KeyUpListener& l : (*it)->interactive_->key_up)
                if (l.phase == DispatchPhase::Capture && propagate_) l.handler(event, *this, a);
        }
        for (auto it = path.rbegin(); it != path.rend() && propagate_; ++it) {
            if (!(*it)->interactive_) continue;
            for (const KeyUpListener& l : (*it)->interactive_->key_up)
                if (l.phase == DispatchPhase::Bubble && propagate_) l.handler(event, *this, a);
        }
        const bool handled = !propagate_;
        propagate_ = true;
        return handled;
    });
}

bool Window::dispatch(const FileDropEvent& event) {
    return app().update([&](App& a) {
        DispatchGuard guard(dispatching_);
        move_pointer(event.position, false);
        propagate_ = true;
        bool handled = false;
        // hovered_ runs topmost first and holds every hit area under the point, so this is a bubble.
        for (HitboxId i : hovered_) {
            Element* e = hitboxes_[i].element;
            if (!e->interactive_) continue;
            for (const auto& f : e->interactive_->drop) {
                f(event, *this, a);
                // Running a drop listener is enough to count as handled, whether or not it stops
                // propagation; for key events only stopping counts.
                handled = true;
                if (!propagate_) break;
            }
            if (!propagate_) break;
        }
        propagate_ = true;
        return handled;
    });
}

}  // namespace zelvo::ui
