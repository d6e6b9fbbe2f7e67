#pragma once
// Named actions and the keymap. An action is a value of its own type registered under a name ("input::Copy");
// a key binding ties a keystroke to an action, optionally only inside a key context that an element of the
// focused element's ancestor path names.

#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/input.hpp"

namespace zelvo::ui {

class Action {
public:
    virtual ~Action() = default;
    virtual std::string_view name() const = 0;
    virtual std::type_index type() const = 0;
    virtual bool equals(const Action& other) const = 0;
    virtual std::unique_ptr<Action> clone() const = 0;
};

// An action without data: every value equals every other of its type. Derived types give their registered name
// as `static constexpr std::string_view action_name`.
template <class Derived>
class SimpleAction : public Action {
public:
    std::string_view name() const override { return Derived::action_name; }
    std::type_index type() const override { return typeid(Derived); }
    bool equals(const Action& other) const override { return other.type() == type(); }
    std::unique_ptr<Action> clone() const override { return std::make_unique<Derived>(); }
};

struct ActionError {
    std::string message;
};

// Actions by name. Building from a name takes an argument value, as a keymap file would give it; the
// actions here carry no data and ignore it.
class ActionRegistry {
public:
    using Builder = std::function<std::unique_ptr<Action>(const nlohmann::json& argument)>;

    template <class A>
    void register_action() {
        register_builder(A::action_name, typeid(A), [](const nlohmann::json&) { return std::make_unique<A>(); });
    }
    void register_builder(std::string_view name, std::type_index type, Builder builder);
    std::expected<std::unique_ptr<Action>, ActionError> build(std::string_view name,
                                                              const nlohmann::json& argument) const;
    bool contains(std::string_view name) const;
    std::vector<std::string_view> names() const;

private:
    struct Entry {
        std::type_index type;
        Builder builder;
    };
    std::map<std::string, Entry, std::less<>> entries_;
};

struct KeyBinding {
    Keystroke keystroke;
    std::unique_ptr<Action> action;
    // The binding applies only while an element with this key context lies on the focused element's path.
    std::optional<SharedString> context;

    static std::expected<KeyBinding, KeystrokeError> make(std::string_view keystroke, std::unique_ptr<Action> action,
                                                          std::optional<std::string_view> context = std::nullopt);
    template <class A>
    requires std::derived_from<A, Action>
    static std::expected<KeyBinding, KeystrokeError> make(std::string_view keystroke, A action,
                                                          std::optional<std::string_view> context = std::nullopt) {
        return make(keystroke, std::make_unique<A>(std::move(action)), context);
    }
};

// One row of a keymap table: a keystroke, the registered name of its action and the key context it applies in
// (empty: everywhere). A keystroke is written once: "cmd-" names the platform's command key, which is Control
// here, so "cmd-c" is the copy of every platform and "ctrl-c" is the same keystroke.
struct KeymapRow {
    std::string_view keystroke;
    std::string_view action;
    std::string_view context;
};

// The bindings of a table, in its order, with every action built from the registry. An unknown action, a
// malformed keystroke or a keystroke bound twice in one context is an error naming the row.
std::expected<std::vector<KeyBinding>, ActionError> build_keymap(std::span<const KeymapRow> rows,
                                                                 const ActionRegistry& registry);

class Keymap {
public:
    // Adds the bindings in one batch; later bindings win over earlier ones of the same keystroke and context depth.
    void add(std::vector<KeyBinding> bindings);
    std::span<const KeyBinding> bindings() const { return bindings_; }
    // Bindings of a keystroke, the most recently added first.
    std::vector<const KeyBinding*> bindings_for(const Keystroke& keystroke) const;
    // The keystrokes bound to an action (in any context), in the order they were added.
    std::vector<Keystroke> keystrokes_for(const Action& action) const;

private:
    std::vector<KeyBinding> bindings_;
};

}  // namespace zelvo::ui
