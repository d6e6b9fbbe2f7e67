#pragma once
// The command binder: the listener most views attach, which updates an entity through its weak handle, calls one
// of its methods and asks for a redraw. Once the entity is gone the listener does nothing, so an element built
// from a closed view's last frame can still be clicked safely.
//
//     button.on_click(ui::bind(cx.weak_entity(), &Breakpoints::remove, row.key));
//
// The method takes the bound arguments, optionally followed by the entity's context: `void T::m(Args...)` or
// `void T::m(Args..., Context<T>&)`. The event, window and app of the call are not passed on; a method that needs
// them is written as a plain listener.

#include <tuple>
#include <type_traits>
#include <utility>

#include "zelvo/ui/app.hpp"

namespace zelvo::ui {

template <class T, class Method, class... Args>
class Command {
public:
    Command(WeakEntity<T> entity, Method method, Args... args)
        : entity_(std::move(entity)), method_(method), args_(std::move(args)...) {}

    // One call operator for every event type, so the same command serves as a click, key, mouse or action
    // listener. The window the event came to is redrawn too, whether or not its last frame read the entity.
    template <class Event, class W>
    void operator()(const Event& /*event*/, W& window, App& app) const {
        if (run(app)) window.refresh();
    }

    // True when the entity was still there to run the method on.
    bool run(App& app) const {
        return entity_.update(app, [this](T& value, Context<T>& cx) {
            std::apply(
                [&](const Args&... args) {
                    if constexpr (std::is_invocable_v<Method, T&, const Args&..., Context<T>&>) {
                        std::invoke(method_, value, args..., cx);
                    } else {
                        static_assert(std::is_invocable_v<Method, T&, const Args&...>,
                                      "the method takes the bound arguments, then optionally Context<T>&");
                        std::invoke(method_, value, args...);
                    }
                },
                args_);
            cx.notify();
        });
    }

private:
    WeakEntity<T> entity_;
    Method method_;
    std::tuple<Args...> args_;
};

template <class T, class Method, class... Args>
Command<T, Method, std::decay_t<Args>...> bind(WeakEntity<T> entity, Method method, Args&&... args) {
    static_assert(std::is_member_function_pointer_v<Method>, "bind takes a method of the entity's type");
    return Command<T, Method, std::decay_t<Args>...>(std::move(entity), method, std::forward<Args>(args)...);
}

}  // namespace zelvo::ui
