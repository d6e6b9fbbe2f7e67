#pragma once
// The frame around every docked panel: a bordered box with a 36 px header bar (icon, title in capitals,
// detail, actions or the header options menu, and the collapse chevron) above an optional body.

#include <cstdint>
#include <functional>
#include <optional>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/components/header_options.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel {

class Panel {
public:
    static Panel make(SharedString id, SharedString title) { return Panel(std::move(id), std::move(title)); }
    Panel icon(SharedString path) && {
        icon_ = std::move(path);
        return std::move(*this);
    }
    Panel detail(SharedString text) && {
        detail_ = std::move(text);
        return std::move(*this);
    }
    Panel actions(ui::Element e) && {
        actions_.emplace(std::move(e));
        return std::move(*this);
    }
    Panel options(header_options::OptionsBuilder builder) && {
        options_ = std::move(builder);
        return std::move(*this);
    }
    Panel on_toggle(ui::ClickListener handler) && {
        on_toggle_ = std::move(handler);
        return std::move(*this);
    }
    Panel body(ui::Element e) && {
        body_.emplace(std::move(e));
        return std::move(*this);
    }
    Panel fill(std::uint8_t mode) && {
        fill_ = mode;
        return std::move(*this);
    }
    Panel collapsed(bool c) && {
        collapsed_ = c;
        return std::move(*this);
    }
    // A header with options as a memo too: `key` holds what the options and the actions show (their listeners
    // stand for the latest ones through forwarders that stay the same), and `actions` builds the actions when
    // the header renders again. Given instead of `actions`.
    Panel kept_header(ui::MemoKey key, std::function<ui::Element()> actions) && {
        kept_key_ = std::move(key);
        kept_actions_ = std::move(actions);
        return std::move(*this);
    }

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;

    static constexpr float header_height = 36;
    // What an open panel adds around its body's content: the header, the frame's borders and the body's
    // padding, in a window of that rem size.
    static float chrome_height(float rem) { return header_height + 2 * frame_border + 2 * body_padding_rems * rem; }
    static float chrome_width(float rem) { return 2 * frame_border + 2 * body_padding_rems * rem; }

private:
    static constexpr float frame_border = 1;
    static constexpr float body_padding_rems = 0.5f;
    Panel(SharedString id, SharedString title) : id_(std::move(id)), title_(std::move(title)) {}
    std::optional<ui::ClickListener> on_toggle_;
    header_options::OptionsBuilder options_;
    std::optional<ui::Element> actions_;
    std::optional<ui::MemoKey> kept_key_;
    std::function<ui::Element()> kept_actions_;
    std::optional<ui::Element> body_;
    std::optional<SharedString> detail_;
    std::optional<SharedString> icon_;
    SharedString id_;
    SharedString title_;
    std::uint8_t fill_ = 0;
    bool collapsed_ = false;
};

}  // namespace zelvo::torvel
