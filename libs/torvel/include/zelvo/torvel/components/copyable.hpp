#pragma once
// Click-to-copy: wraps any element, puts a given text on the clipboard when clicked and shows "Copied" over
// the content for one second.

#include <chrono>
#include <optional>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

inline constexpr std::chrono::milliseconds copied_duration{1000};

class Copyable {
public:
    static Copyable make(SharedString id, SharedString text) { return Copyable(std::move(id), std::move(text)); }
    Copyable child(ui::Element content) && {
        content_.emplace(std::move(content));
        return std::move(*this);
    }
    Copyable boxed() && {
        boxed_ = true;
        return std::move(*this);
    }
    // Drawn as a component so that its copied flag lives under its id.
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;

    // The per-id flag, kept by the window.
    struct Copied {
        bool copied = false;
    };

private:
    Copyable(SharedString id, SharedString text) : id_(std::move(id)), text_(std::move(text)) {}
    SharedString id_;
    SharedString text_;
    std::optional<ui::Element> content_;
    bool boxed_ = false;
};

}  // namespace zelvo::torvel
