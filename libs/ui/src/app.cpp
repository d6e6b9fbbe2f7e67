// The update cycle, the effect queue, tasks and the frame loop.

#include "zelvo/ui/app.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zelvo/ui/window.hpp"

namespace zelvo::ui {

namespace detail {
// Collects what changed during updates as effects in a queue, calls the handlers for them one
// after another, and runs due tasks and window redraws in passes until a pass finds nothing to do.
// Notifications and global changes also mark windows and advance one shared sequence counter,
// which lets a caller ask whether something it read has changed since. Subscriptions and entity
// slots reach the application through a weak pointer to self_, so they do nothing once it is gone.
// When the passes end, the platform is asked to wake the loop at the next due time.
bool pool_has_finished(BackgroundPool* pool);
}  // namespace detail

// No texts gives nullopt, while a single empty text gives an empty string. Pieces are joined with
// no separator: "ab" and "cd" become "abcd".
std::optional<std::string> ClipboardItem::text() const {
    if (texts.empty()) return std::nullopt;
    std::string out;
    for (const std::string& t : texts) out += t;
    return out;
}

detail::EntitySlotBase::~EntitySlotBase() {
    if (auto a = app.lock()) (*a)->entity_dropped(id);
}

bool WindowHandle::update(App& app, const std::function<void(Window&, App&)>& f) const {
    auto w = window_.lock();
    if (!w) return false;
    // The locked pointer w keeps the window alive until f returns, even if f lets go of the other
    // owners.
    app.update([&](App& a) { f(**w, a); });
    return true;
}

App::App(Platform& platform) : platform_(platform), self_(std::make_shared<App*>(this)) {}

App::~App() {
    // Workers first: nothing they finish may reach a half-destroyed application.
    pool_.reset();
    background_.clear();
    // Subscriptions and entity slots released from here on fail to lock their weak pointer, and so
    // stay away from tables that are being destroyed.
    self_.reset();
    for (Window* w : windows_) w->app_ = nullptr;
}

void App::notify(EntityId id) {
    // The sequence moves and the windows are marked at once, but observers wait for the queue to
    // be flushed.
    notified_at_[id] = ++notify_sequence_;
    for (Window* w : windows_)
        if (w->shows_entity(id)) w->refresh();
    effects_.push_back({Effect::Kind::Notify, id, typeid(void), nullptr, nullptr});
}

void App::emit_event(EntityId id, std::type_index type, std::shared_ptr<const void> event) {
    effects_.push_back({Effect::Kind::Emit, id, type, std::move(event), nullptr});
}

// The comparison is strict: an entity last notified at 5 counts as changed for a caller that holds
// 4, but not for one that holds 5. A global change counts for any list of entities, even an empty
// one.
bool App::notified_after(std::span<const EntityId> entities, std::uint64_t sequence) const {
    if (global_changed_at_ > sequence) return true;
    for (EntityId id : entities) {
        auto it = notified_at_.find(id);
        if (it != notified_at_.end() && it->second > sequence) return true;
    }
    return false;
}

std::uint64_t App::notified_at(EntityId id) const {
    auto it = notified_at_.find(id);
    return it == notified_at_.end() ? 0 : it->second;
}

void App::queue_global_change(std::type_index type) {
    global_changed_at_ = ++notify_sequence_;
    refresh_windows();
    effects_.push_back({Effect::Kind::Global, 0, type, nullptr, nullptr});
}

void App::defer(std::function<void(App&)> f) {
    effects_.push_back({Effect::Kind::Defer, 0, typeid(void), nullptr, std::move(f)});
    // Outside an update, an empty one is run so that f does not sit in the queue until something
    // else happens.
    if (depth_ == 0) update([](App&) {});
}

Subscription App::add_handler(std::unordered_map<EntityId, std::vector<Handler>>& table, EntityId id,
                              std::type_index type, std::function<void(const void*, App&)> call) {
    const std::uint64_t hid = next_handler_++;
    table[id].push_back({hid, type, std::move(call)});
    std::weak_ptr<App*> app = self_;
    auto* t = &table;
    return Subscription([app, t, id, hid] {
        // This test must come first, because t points at a table inside the application.
        if (app.expired()) return;
        auto it = t->find(id);
        if (it == t->end()) return;
        std::erase_if(it->second, [&](const Handler& h) { return h.id == hid; });
        if (it->second.empty()) t->erase(it);
    });
}

Subscription App::observe_global_type(std::type_index type, std::function<void(App&)> handler) {
    const std::uint64_t hid = next_handler_++;
    global_observers_[type].emplace_back(hid, std::move(handler));
    std::weak_ptr<App*> app = self_;
    return Subscription([app, type, hid] {
        auto a = app.lock();
        if (!a) return;
        auto& list = (*a)->global_observers_[type];
        std::erase_if(list, [&](const auto& p) { return p.first == hid; });
    });
}

void App::entity_dropped(EntityId id) {
    // What read it may now find it gone.
    notified_at_[id] = ++notify_sequence_;
    // Effects already queued for this id will find no handler list and pass without a call.
    subscribers_.erase(id);
    observers_.erase(id);
}

void App::flush_effects() {
    // A nested call can return at once, since the outer loop goes on until the queue is empty and
    // so reaches effects added meanwhile.
    if (flushing_) return;
    flushing_ = true;
    ++depth_;  // handlers' own updates queue their effects here instead of flushing recursively
    while (!effects_.empty()) {
        // Taken out of the queue before any handler runs, because handlers may push further
        // effects onto it.
        Effect fx = std::move(effects_.front());
        effects_.pop_front();
        auto call_handlers = [&](std::unordered_map<EntityId, std::vector<Handler>>& table) {
            auto it = table.find(fx.entity);
            if (it == table.end()) return;
            // Copied: a handler may subscribe or unsubscribe.
            std::vector<Handler> handlers = it->second;
            for (const Handler& h : handlers)
                if (fx.kind == Effect::Kind::Notify || h.event == fx.type) h.call(fx.payload.get(), *this);
        };
        switch (fx.kind) {
            case Effect::Kind::Notify: call_handlers(observers_); break;
            case Effect::Kind::Emit: call_handlers(subscribers_); break;
            case Effect::Kind::Global: {
                auto it = global_observers_.find(fx.type);
                if (it == global_observers_.end()) break;
                auto list = it->second;
                for (auto& [hid, f] : list) f(*this);
                break;
            }
            case Effect::Kind::Defer: fx.deferred(*this); break;
        }
    }
    --depth_;
    flushing_ = false;
}

void App::bind_keymap(std::span<const KeymapRow> rows, std::string_view owner) {
    auto bindings = build_keymap(rows, actions_);
    if (!bindings) fatal(fmt::format("{} keymap: {}", owner, bindings.error().message));
    keymap_.add(std::move(*bindings));
}

Task App::spawn_after(Duration delay, std::function<void(App&)> f) {
    auto s = std::make_shared<detail::TaskState>();
    s->run = std::move(f);
    s->due = now() + delay;
    s->order = next_task_++;
    tasks_.push_back(s);
    platform_.wake_at(s->due);
    return Task(std::move(s));
}

void App::attach_window(Window& w) {
    if (std::find(windows_.begin(), windows_.end(), &w) == windows_.end()) windows_.push_back(&w);
}

void App::detach_window(Window& w) { std::erase(windows_, &w); }

void App::refresh_windows() {
    for (Window* w : windows_) w->refresh();
}

void App::wake() { platform_.wake_at(now()); }

// Finished background jobs and dirty windows mean now; otherwise the earliest time wins. With
// tasks due at 30 and 50 and an animation at 40, the result is 30.
std::optional<Instant> App::next_wake() const {
    if (detail::pool_has_finished(pool_.get())) return now();
    std::optional<Instant> next;
    for (const auto& t : tasks_)
        if (!t->cancelled && !t->done && (!next || t->due < *next)) next = t->due;
    for (const Window* w : windows_) {
        if (w->dirty_) return now();
        if (w->animation_due_ && (!next || *w->animation_due_ < *next)) next = w->animation_due_;
    }
    return next;
}

void App::run_until_idle() {
    // Only the tasks that exist when the loop begins run in it; those they spawn wait for the next call. A
    // task that is due again as soon as it has run (a run loop behind its schedule) would otherwise keep the
    // passes going and hold the platform's input back until the pass limit.
    const std::uint64_t first_new_task = next_task_;
    for (int pass = 0; pass < 64; ++pass) {
        // One reading serves the whole pass, so tasks and animations are measured against the same
        // instant.
        const Instant t = now();
        const bool delivered = deliver_background();
        std::erase_if(tasks_, [](const auto& s) { return s->cancelled || s->done; });
        // Due tasks in the order of their due time, then of their creation.
        std::vector<std::shared_ptr<detail::TaskState>> due;
        for (const auto& s : tasks_)
            if (s->due <= t && s->order < first_new_task) due.push_back(s);
        // Tasks given as (due, order) of (20, 5), (10, 9), (20, 3) run as (10, 9), (20, 3), (20,
        // 5).
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->order < b->order;
        });
        for (const auto& s : due) {
            // Checked again because a task that ran earlier in this pass may have cancelled this
            // one.
            if (s->cancelled || s->done) continue;
            s->done = true;
            update([&](App& a) { s->run(a); });
        }
        bool drew = false;
        // Redrawing may attach or detach windows, so the loop walks a copy and looks each pointer
        // up in the live list before touching it.
        std::vector<Window*> windows = windows_;
        for (Window* w : windows) {
            if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) continue;
            // Scroll handles are plain state that code moves without telling anyone; the frame that shows the
            // move is due all the same.
            if (!w->dirty_ && w->scrolled_since_frame()) w->dirty_ = true;
            if (w->dirty_ || (w->animation_due_ && *w->animation_due_ <= t)) {
                w->redraw();
                drew = true;
            }
        }
        // A pass that did some work is followed by another, as that work may have dirtied a window
        // or finished a job.
        if (due.empty() && !drew && !delivered) break;
    }
    // Also covers what the loop left behind, such as tasks spawned during it or a window still
    // dirty at the pass limit.
    if (auto next = next_wake()) platform_.wake_at(*next);
}

}  // namespace zelvo::ui
