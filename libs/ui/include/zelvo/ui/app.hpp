#pragma once
// The application model: entities (views among them) that notify to be redrawn and emit typed events to their
// subscribers, globals keyed by type with observers, work deferred to the end of an update, foreground tasks
// and timers on the UI thread, and the frame loop that redraws the windows that need it.
//
// Effects (notifications, events, global changes, deferred calls) are queued during an update and delivered
// when the outermost update ends, so a handler never runs in the middle of another entity's update.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvo/common/fatal.hpp"
#include "zelvo/ui/action.hpp"
#include "zelvo/ui/platform.hpp"

namespace zelvo::ui {

class App;
class Window;
template <class T>
class Context;
template <class T>
class WeakEntity;

using EntityId = std::uint64_t;

// Dropping a subscription ends it; detach keeps it for as long as the application and the entity live.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void detach() { cancel_ = nullptr; }
    void reset() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }

private:
    std::function<void()> cancel_;
};

namespace detail {
struct EntitySlotBase {
    EntityId id = 0;
    std::weak_ptr<App*> app;
    bool updating = false;
    virtual ~EntitySlotBase();
};
template <class T>
struct EntitySlot final : EntitySlotBase {
    std::optional<T> value;
};
struct TaskState {
    std::function<void(App&)> run;
    Instant due;
    std::uint64_t order = 0;
    bool cancelled = false;
    bool done = false;
};
// A job of the background executor. The worker reads only `cancelled`; `deliver` belongs to the UI
// thread, which alone runs and releases it.
struct BackgroundState {
    std::atomic<bool> cancelled{false};
    std::move_only_function<void(App*)> deliver;  // (a pointer: App is incomplete here)
};
class BackgroundPool;
// While a frame renders, the entities it reads are written here, so the framework knows what a window or a
// view shows without being told.
inline thread_local std::vector<EntityId>* read_log = nullptr;
inline void note_read(EntityId id) {
    if (read_log) read_log->push_back(id);
}
struct PoolDeleter {
    void operator()(BackgroundPool* pool) const noexcept;
};
}  // namespace detail

// A strong handle: the entity lives while a handle does.
template <class T>
class Entity {
public:
    EntityId id() const { return slot_->id; }
    const T& read() const {
        detail::note_read(slot_->id);
        return *slot_->value;
    }
    // Runs f(T&, Context<T>&) as an update of the entity; an entity must not be updated from inside its own update.
    template <class F>
    decltype(auto) update(App& app, F&& f) const;
    WeakEntity<T> downgrade() const;
    friend bool operator==(const Entity& a, const Entity& b) { return a.slot_ == b.slot_; }

private:
    friend class App;
    template <class>
    friend class WeakEntity;
    explicit Entity(std::shared_ptr<detail::EntitySlot<T>> s) : slot_(std::move(s)) {}
    std::shared_ptr<detail::EntitySlot<T>> slot_;
};

template <class T>
class WeakEntity {
public:
    WeakEntity() = default;
    std::optional<Entity<T>> upgrade() const {
        if (auto s = slot_.lock()) return Entity<T>(std::move(s));
        return std::nullopt;
    }
    // False when the entity is gone.
    template <class F>
    bool update(App& app, F&& f) const {
        auto e = upgrade();
        if (!e) return false;
        e->update(app, std::forward<F>(f));
        return true;
    }

private:
    friend class Entity<T>;
    std::weak_ptr<detail::EntitySlot<T>> slot_;
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
    WeakEntity<T> w;
    w.slot_ = slot_;
    return w;
}

// A foreground task or timer. Dropping the handle cancels it unless it was detached.
class Task {
public:
    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState> s) : state_(std::move(s)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            cancel();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Task() { cancel(); }
    void detach() { state_.reset(); }
    void cancel() {
        if (state_) state_->cancelled = true;
        state_.reset();
    }
    bool is_pending() const { return state_ && !state_->done && !state_->cancelled; }

private:
    std::shared_ptr<detail::TaskState> state_;
};

// A job on the background executor. Dropping the handle cancels the delivery of its result (and the
// work itself when it has not started); detach lets it deliver without a handle.
class BackgroundTask {
public:
    BackgroundTask() = default;
    explicit BackgroundTask(std::shared_ptr<detail::BackgroundState> s) : state_(std::move(s)) {}
    BackgroundTask(BackgroundTask&&) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&& o) noexcept {
        if (this != &o) {
            cancel();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~BackgroundTask() { cancel(); }
    void detach() { state_.reset(); }
    // On the UI thread only: the continuation is released here.
    void cancel() {
        if (!state_) return;
        state_->cancelled.store(true, std::memory_order_release);
        state_->deliver = nullptr;
        state_.reset();
    }
    bool is_pending() const { return state_ && static_cast<bool>(state_->deliver); }

private:
    std::shared_ptr<detail::BackgroundState> state_;
};

// A window that may have been closed: tasks and timers keep these, not the window itself.
class WindowHandle {
public:
    WindowHandle() = default;
    bool is_open() const { return !window_.expired(); }
    // Runs f(Window&, App&) inside an update; false when the window is closed.
    bool update(App& app, const std::function<void(Window&, App&)>& f) const;

private:
    friend class Window;
    explicit WindowHandle(std::weak_ptr<Window*> w) : window_(std::move(w)) {}
    std::weak_ptr<Window*> window_;
};

class App {
public:
    explicit App(Platform& platform);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Platform& platform() { return platform_; }
    Instant now() const { return platform_.now(); }

    // A new entity built by f(Context<T>&) -> T.
    template <class T, class F>
    Entity<T> make(F&& build);

    // Marks a redraw of the windows whose last frame read the entity and, after the update, calls the entity's
    // observers.
    void notify(EntityId id);
    // Notifications and global changes so far, counted: a view built at one count is unchanged while none of
    // the entities it read was notified after it (and no global changed).
    std::uint64_t notify_sequence() const { return notify_sequence_; }
    bool notified_after(std::span<const EntityId> entities, std::uint64_t sequence) const;
    // The count at the entity's last notification; 0 when it was never notified.
    std::uint64_t notified_at(EntityId id) const;
    template <class T, class E>
    Subscription subscribe(const Entity<T>& emitter, std::function<void(const Entity<T>&, const E&, App&)> handler);
    template <class T>
    Subscription observe(const Entity<T>& entity, std::function<void(const Entity<T>&, App&)> handler);

    template <class T>
    void set_global(T value) {
        globals_[typeid(T)] = std::make_shared<T>(std::move(value));
        update([](App& app) { app.queue_global_change(typeid(T)); });
    }
    template <class T>
    bool has_global() const {
        return globals_.contains(typeid(T));
    }
    template <class T>
    const T& global() const {
        auto it = globals_.find(typeid(T));
        if (it == globals_.end()) fatal("global read before it was set");
        return *static_cast<const T*>(it->second.get());
    }
    template <class T>
    T* try_global() {
        auto it = globals_.find(typeid(T));
        return it == globals_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // f(T&, App&), then the global's observers run after the update.
    template <class T, class F>
    decltype(auto) update_global(F&& f) {
        auto it = globals_.find(typeid(T));
        if (it == globals_.end()) fatal("global updated before it was set");
        std::shared_ptr<void> keep = it->second;
        return update([&](App& app) -> decltype(auto) {
            app.queue_global_change(typeid(T));
            return f(*static_cast<T*>(keep.get()), app);
        });
    }
    template <class T>
    Subscription observe_global(std::function<void(App&)> handler) {
        return observe_global_type(typeid(T), std::move(handler));
    }

    // Runs f(App&) as one update: effects queued inside it are delivered when the outermost update ends.
    template <class F>
    decltype(auto) update(F&& f) {
        UpdateScope scope(*this);
        return f(*this);
    }
    // Called at the end of the current update (at once, in an update of its own, outside any).
    void defer(std::function<void(App&)> f);

    // Foreground work on the UI thread: run on the next pass of the frame loop, or after a delay.
    Task spawn(std::function<void(App&)> f) { return spawn_after(Duration::zero(), std::move(f)); }
    Task spawn_after(Duration delay, std::function<void(App&)> f);

    // Runs work() on a small pool of worker threads, then then(result, App&) on the UI thread in an update
    // of its own. The work must not touch entities, windows or the application: it gets only what it
    // captured. Its result is moved to the UI thread; the continuation never leaves it.
    template <class W, class Then>
    BackgroundTask spawn_background(W work, Then then);
    // Blocks until every background job started so far has finished (its result waits for the frame loop);
    // false when the timeout passed first. For tests and shutdown.
    bool wait_for_background(Duration timeout);

    ActionRegistry& actions() { return actions_; }
    const Keymap& keymap() const { return keymap_; }
    void bind_keys(std::vector<KeyBinding> bindings) { keymap_.add(std::move(bindings)); }
    // Binds a keymap table at start-up; a table that does not build is a programming error and ends the program
    // with the row at fault (the table's actions must be registered first).
    void bind_keymap(std::span<const KeymapRow> rows, std::string_view owner);

    std::optional<ClipboardItem> read_from_clipboard() { return platform_.read_clipboard(); }
    void write_to_clipboard(const ClipboardItem& item) { platform_.write_clipboard(item); }
    void quit() { platform_.quit(); }

    // The frame loop: runs the tasks that are due, delivers effects and redraws the marked windows until nothing
    // is left to do now; tasks spawned meanwhile wait for the next call. The platform is woken for what is next.
    void run_until_idle();
    std::optional<Instant> next_wake() const;
    // Windows attach themselves; a notification marks the attached windows that read the entity for redraw,
    // a global change every one.
    void attach_window(Window& w);
    void detach_window(Window& w);
    void refresh_windows();
    void wake();

private:
    struct UpdateScope {
        explicit UpdateScope(App& a) : app(a) { ++app.depth_; }
        ~UpdateScope() {
            if (--app.depth_ == 0) app.flush_effects();
        }
        App& app;
    };
    struct Handler {
        std::uint64_t id;
        std::type_index event;
        std::function<void(const void*, App&)> call;
    };
    struct Effect {
        enum class Kind : std::uint8_t { Notify, Emit, Global, Defer } kind;
        EntityId entity = 0;
        std::type_index type = typeid(void);
        std::shared_ptr<const void> payload;
        std::function<void(App&)> deferred;
    };
    template <class>
    friend class Context;
    friend struct detail::EntitySlotBase;
    void emit_event(EntityId id, std::type_index type, std::shared_ptr<const void> event);
    void queue_global_change(std::type_index type);
    Subscription observe_global_type(std::type_index type, std::function<void(App&)> handler);
    Subscription add_handler(std::unordered_map<EntityId, std::vector<Handler>>& table, EntityId id,
                             std::type_index type, std::function<void(const void*, App&)> call);
    void flush_effects();
    void entity_dropped(EntityId id);
    BackgroundTask spawn_background_job(std::move_only_function<void()> work,
                                        std::move_only_function<void(App*)> deliver);
    // Runs the continuations of the jobs that finished; true when there were any.
    bool deliver_background();

    Platform& platform_;
    std::shared_ptr<App*> self_;
    int depth_ = 0;
    bool flushing_ = false;
    EntityId next_entity_ = 1;
    std::uint64_t next_handler_ = 1;
    std::uint64_t next_task_ = 1;
    std::deque<Effect> effects_;
    std::unordered_map<EntityId, std::vector<Handler>> subscribers_;
    std::unordered_map<EntityId, std::vector<Handler>> observers_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> globals_;
    std::unordered_map<std::type_index, std::vector<std::pair<std::uint64_t, std::function<void(App&)>>>>
        global_observers_;
    std::vector<std::shared_ptr<detail::TaskState>> tasks_;
    std::vector<Window*> windows_;
    std::uint64_t notify_sequence_ = 0;
    std::uint64_t global_changed_at_ = 0;
    std::unordered_map<EntityId, std::uint64_t> notified_at_;  // dropped entities count as notified
    std::unique_ptr<detail::BackgroundPool, detail::PoolDeleter> pool_;
    std::vector<std::shared_ptr<detail::BackgroundState>> background_;
    ActionRegistry actions_;
    Keymap keymap_;
};

// What an entity's update sees: the application, its own handle, notify and emit_event.
template <class T>
class Context {
public:
    Context(App& app, Entity<T> entity) : app_(app), entity_(std::move(entity)) {}
    App& app() const { return app_; }
    operator App&() const { return app_; }  // NOLINT(google-explicit-constructor)
    const Entity<T>& entity() const { return entity_; }
    WeakEntity<T> weak_entity() const { return entity_.downgrade(); }
    void notify() { app_.notify(entity_.id()); }
    // (Not called emit: Qt defines that word as a macro.)
    template <class E>
    void emit_event(E event) {
        app_.emit_event(entity_.id(), typeid(E), std::make_shared<const E>(std::move(event)));
    }
    void defer(std::function<void(App&)> f) { app_.defer(std::move(f)); }
    // As App::spawn_background, with then(T&, result, Context<T>&) run as an update of this entity; nothing
    // runs when the entity is gone by then.
    template <class W, class Then>
    BackgroundTask spawn_background(W work, Then then) {
        using R = std::invoke_result_t<W&>;
        return app_.spawn_background(
            std::move(work), [weak = weak_entity(), t = std::move(then)](R result, App& app) mutable {
                weak.update(app, [&](T& self, Context<T>& cx) { t(self, std::move(result), cx); });
            });
    }

private:
    App& app_;
    Entity<T> entity_;
};

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
    detail::EntitySlot<T>& s = *slot_;
    if (s.updating) fatal("an entity was updated from inside its own update");
    detail::note_read(s.id);
    return app.update([&](App& a) -> decltype(auto) {
        s.updating = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{s.updating};
        Context<T> cx(a, *this);
        return f(*s.value, cx);
    });
}

template <class W, class Then>
BackgroundTask App::spawn_background(W work, Then then) {
    using R = std::invoke_result_t<W&>;
    static_assert(!std::is_void_v<R>, "background work answers a value");
    auto result = std::make_shared<std::optional<R>>();
    return spawn_background_job([w = std::move(work), result]() mutable { result->emplace(w()); },
                                [t = std::move(then), result](App* app) mutable { t(std::move(**result), *app); });
}

template <class T, class F>
Entity<T> App::make(F&& build) {
    auto slot = std::make_shared<detail::EntitySlot<T>>();
    slot->id = next_entity_++;
    slot->app = self_;
    Entity<T> e(slot);
    update([&](App& a) {
        slot->updating = true;
        Context<T> cx(a, e);
        slot->value.emplace(build(cx));
        slot->updating = false;
    });
    return e;
}

template <class T, class E>
Subscription App::subscribe(const Entity<T>& emitter, std::function<void(const Entity<T>&, const E&, App&)> handler) {
    WeakEntity<T> weak = emitter.downgrade();
    return add_handler(subscribers_, emitter.id(), typeid(E),
                       [weak, h = std::move(handler)](const void* event, App& app) {
                           if (auto e = weak.upgrade()) h(*e, *static_cast<const E*>(event), app);
                       });
}

template <class T>
Subscription App::observe(const Entity<T>& entity, std::function<void(const Entity<T>&, App&)> handler) {
    WeakEntity<T> weak = entity.downgrade();
    return add_handler(observers_, entity.id(), typeid(void), [weak, h = std::move(handler)](const void*, App& app) {
        if (auto e = weak.upgrade()) h(*e, app);
    });
}

}  // namespace zelvo::ui
