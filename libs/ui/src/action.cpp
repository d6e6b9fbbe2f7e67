// The action registry and the keymap.

#include "zelvo/ui/action.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"

namespace zelvo::ui {

// Turns rows of text into key bindings and looks those bindings up in both directions. The
// registry maps a name to a builder; build_keymap has it build the action for a row, hands that
// action to KeyBinding::make together with the keystroke text, and gives back either the whole
// list or the error of the first row that fails. Builders must therefore be registered before a
// keymap that names them is built. Keymap keeps bindings in the order they were added, and its two
// lookups walk them in opposite directions.
void ActionRegistry::register_builder(std::string_view name, std::type_index type, Builder builder) {
    auto [it, inserted] = entries_.try_emplace(std::string(name), Entry{type, std::move(builder)});
    // Two types under one name would make keymaps ambiguous; registering the same type twice is harmless.
    if (!inserted && it->second.type != type) fatal(fmt::format("action name \"{}\" registered twice", name));
}

std::expected<std::unique_ptr<Action>, ActionError> ActionRegistry::build(std::string_view name,
                                                                          const nlohmann::json& argument) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::unexpected(ActionError{fmt::format("unknown action \"{}\"", name)});
    return it->second.builder(argument);
}

bool ActionRegistry::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

// The views point at the keys held in the registry, so they must not outlive it.
std::vector<std::string_view> ActionRegistry::names() const {
    std::vector<std::string_view> out;
    for (const auto& [name, entry] : entries_) out.push_back(name);
    return out;
}

std::expected<KeyBinding, KeystrokeError> KeyBinding::make(std::string_view keystroke, std::unique_ptr<Action> action,
                                                           std::optional<std::string_view> context) {
    auto k = Keystroke::parse(keystroke);
    if (!k) return std::unexpected(k.error());
    KeyBinding b{std::move(*k), std::move(action), std::nullopt};
    if (context) b.context = SharedString(*context);
    return b;
}

std::expected<std::vector<KeyBinding>, ActionError> build_keymap(std::span<const KeymapRow> rows,
                                                                 const ActionRegistry& registry) {
    std::vector<KeyBinding> out;
    out.reserve(rows.size());
    for (const KeymapRow& row : rows) {
        const auto where = [&] {
            return row.context.empty() ? fmt::format("\"{}\"", row.keystroke)
                                       : fmt::format("\"{}\" in {}", row.keystroke, row.context);
        };
        // A row has no argument to pass on, so the builder gets a null JSON value and has to
        // accept it.
        auto action = registry.build(row.action, nlohmann::json());
        if (!action) return std::unexpected(ActionError{fmt::format("{}: {}", where(), action.error().message)});
        auto binding = KeyBinding::make(row.keystroke, std::move(*action),
                                        row.context.empty() ? std::nullopt : std::optional(row.context));
        if (!binding) return std::unexpected(ActionError{fmt::format("{}: {}", where(), binding.error().message)});
        // The check covers the rows of this call and compares keystroke and context together: one
        // keystroke in two different contexts passes, the same pair twice fails.
        for (const KeyBinding& earlier : out) {
            if (earlier.keystroke == binding->keystroke && earlier.context == binding->context)
                return std::unexpected(
                    ActionError{fmt::format("{}: bound twice, also to {}", where(), earlier.action->name())});
        }
        out.push_back(std::move(*binding));
    }
    return out;
}

void Keymap::add(std::vector<KeyBinding> bindings) {
    bindings_.reserve(bindings_.size() + bindings.size());
    for (KeyBinding& b : bindings) bindings_.push_back(std::move(b));
}

std::vector<const KeyBinding*> Keymap::bindings_for(const Keystroke& keystroke) const {
    std::vector<const KeyBinding*> out;
    // Newest first: if A and then B were added for one keystroke, the result is B, A. The pointers
    // lead into bindings_, so a later add may leave them dangling.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->keystroke == keystroke) out.push_back(&*it);
    return out;
}

std::vector<Keystroke> Keymap::keystrokes_for(const Action& action) const {
    std::vector<Keystroke> out;
    for (const KeyBinding& b : bindings_)
        if (b.action->equals(action)) out.push_back(b.keystroke);
    return out;
}

}  // namespace zelvo::ui
