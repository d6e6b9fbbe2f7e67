#pragma once
// A view: the element that renders one entity, inside the frame. The window keeps what a view built — its
// element tree with listeners, focus handles and per-element state, its layout and its share of the paint list
// and hit areas — for as long as nothing it read changed: no entity it read (its own, and every other one its
// render read or updated) was notified or dropped since, no global changed, and its place (bounds, inherited
// text style, clip) is the same. The pointer over it, the focus inside it, a scroll moved inside it, a
// deferred or anchored layer, a custom element or a uniform list inside it, or an animation frame asked by
// its render make it render again each frame, so nothing stale is shown.
//
// What the render shows must therefore come from entities (read through `Entity::read`, `update` or a weak
// handle), globals and the window's own state; data reached around them is not seen change.

#include <concepts>
#include <memory>
#include <utility>

#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::ui {

// render(const T&, Window&, App&) -> Element; the element it returns takes the view's place (and its id
// when it has none).
template <class T, class F>
requires std::invocable<F&, const T&, Window&, App&> Element view(const Entity<T>& entity, F render) {
    struct Source final : ViewSourceBase {
        Source(const Entity<T>& e, F f) : entity_(e), render_(std::move(f)) {}
        std::uint64_t entity() const override { return entity_.id(); }
        Element render(Window& w, App& a) override { return render_(entity_.read(), w, a); }
        Entity<T> entity_;
        F render_;
    };
    return view_element(std::make_unique<Source>(entity, std::move(render)));
}

// A memo: a view of the part of an entity that its key stands for. It renders, inside the entity's update,
// `render(T&, Context<T>&, Window&)` again when the key differs from the last frame's, when another entity the
// render read was notified, or for the reasons any view renders again (pointer, focus, a scroll, its place);
// a notification of the entity itself does not count. Uniform lists and custom elements inside are kept with
// it, so what their rows and paint read must be in the key as well. Deferred and anchored layers and
// animations still render it each frame.
template <class T, class F>
Element memo(const WeakEntity<T>& owner, MemoKey key, F render) {
    static_assert(std::invocable<F&, T&, Context<T>&, Window&>, "render(T&, Context<T>&, Window&) -> Element");
    // The memo holds its entity weakly: a memo element the entity keeps (one not drawn) makes no cycle.
    struct Source final : ViewSourceBase {
        Source(WeakEntity<T> w, EntityId id, MemoKey k, F f)
            : owner_(std::move(w)), id_(id), key_(std::move(k)), render_(std::move(f)) {}
        std::uint64_t entity() const override { return id_; }
        MemoKey* key() override { return &key_; }
        Element render(Window& w, App& a) override {
            std::optional<Entity<T>> e = owner_.upgrade();
            if (!e) return div();
            return e->update(a, [&](T& value, Context<T>& cx) -> Element { return render_(value, cx, w); });
        }
        WeakEntity<T> owner_;
        EntityId id_;
        MemoKey key_;
        F render_;
    };
    std::optional<Entity<T>> e = owner.upgrade();
    if (!e) return div();
    return view_element(std::make_unique<Source>(owner, e->id(), std::move(key), std::move(render)));
}

// A memo of plain values, of no entity: `render(Window&, App&)` renders again only when the key differs from
// the last frame's, or for the reasons any view renders again. Everything it shows must be in the key. The rows
// a uniform list builds may be such memos: a row that shows what it showed is kept with its layout and paint.
template <class F>
requires std::invocable<F&, Window&, App&> Element memo(MemoKey key, F render) {
    struct Source final : ViewSourceBase {
        Source(MemoKey k, F f) : key_(std::move(k)), render_(std::move(f)) {}
        std::uint64_t entity() const override { return 0; }
        MemoKey* key() override { return &key_; }
        Element render(Window& w, App& a) override { return render_(w, a); }
        MemoKey key_;
        F render_;
    };
    return view_element(std::make_unique<Source>(std::move(key), std::move(render)));
}

}  // namespace zelvo::ui
