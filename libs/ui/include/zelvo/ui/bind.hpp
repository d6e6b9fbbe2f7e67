#pragma once
// The command binder: the listener most views attach, which updates an entity through its weak handle, calls one
// of its methods and asks for a redraw. Once the entity is gone the listener does nothing, so an element built
// from a closed view's last frame can still be clicked safely.
//
//     button.on_click(ui::bind(cx.weak_entity(), &Breakpoints::remove, row.key));
//
// A listener is called with the event's values, then the window and the app: `(const ClickEvent&, Window&, App&)`,
// `(std::uint64_t row, Window&, App&)`, `(float x, float y, Window&, App&)`. The method takes the bound arguments,
// then the event's values if it wants them, then optionally the entity's context:
//
//     table.on_select = ui::bind(weak, &Debugger::select_row, panel_id);  // select_row(SharedString id, std::uint64_t
//     row)
//
// that is `void T::m(Args..., Values..., Context<T>&)`, `void T::m(Args..., Values...)`, `void T::m(Args...,
// Context<T>&)` or `void T::m(Args...)`, tried in that order. The window and app are not passed on; a method that
// needs them is written as a plain listener. A method that returns a bool instead of void (a hover or a drag,
// which often changes nothing) asks for the redraw only when it returns true.

#include <cstddef>
#include <functional>
#include <memory>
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

    // One call operator for every listener's shape, so the same command serves as a click, key, mouse, row or
    // action listener. The window the event came to is redrawn too, whether or not its last frame read the entity.
    template <class... Call>
    void operator()(Call&&... call) const {
        static_assert(sizeof...(Call) >= 2, "a listener is called with the event's values, the window and the app");
        call_with(std::forward_as_tuple(std::forward<Call>(call)...), std::make_index_sequence<sizeof...(Call) - 2>{});
    }

    // As the widgets hold their listeners: one copy shared by the frames that draw it.
    template <class... Call>
    operator std::shared_ptr<const std::function<void(Call...)>>() const {  // NOLINT(google-explicit-constructor)
        return std::make_shared<const std::function<void(Call...)>>(*this);
    }

    // True when the entity was still there to run the method on and the method asked for a redraw: a method
    // that returns a bool (a hover, a drag) says whether what it changed is seen; any other method always is.
    template <class... Values>
    bool run(App& app, const Values&... values) const {
        bool redraw = false;
        const bool ran = entity_.update(app, [&](T& value, Context<T>& cx) {
            redraw = std::apply(
                [&](const Args&... args) -> bool {
                    if constexpr (std::is_invocable_v<Method, T&, const Args&..., const Values&..., Context<T>&>) {
                        return invoke_changed(value, args..., values..., cx);
                    } else if constexpr (std::is_invocable_v<Method, T&, const Args&..., const Values&...>) {
                        return invoke_changed(value, args..., values...);
                    } else if constexpr (std::is_invocable_v<Method, T&, const Args&..., Context<T>&>) {
                        return invoke_changed(value, args..., cx);
                    } else {
                        static_assert(std::is_invocable_v<Method, T&, const Args&...>,
                                      "the method takes the bound arguments, then optionally the event's values, "
                                      "then optionally Context<T>&");
                        return invoke_changed(value, args...);
                    }
                },
                args_);
            if (redraw) cx.notify();
        });
        return ran && redraw;
    }

private:
    template <class... Call>
    bool invoke_changed(T& value, Call&&... call) const {
        if constexpr (std::is_same_v<std::invoke_result_t<Method, T&, Call...>, bool>) {
            return std::invoke(method_, value, std::forward<Call>(call)...);
        } else {
            std::invoke(method_, value, std::forward<Call>(call)...);
            return true;
        }
    }

    template <class Tuple, std::size_t... I>
    void call_with(Tuple call, std::index_sequence<I...>) const {
        constexpr std::size_t n = std::tuple_size_v<Tuple>;
        if (run(std::get<n - 1>(call), std::get<I>(call)...)) std::get<n - 2>(call).refresh();
    }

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
