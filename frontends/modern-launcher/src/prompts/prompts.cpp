/*
 * Turns a prompt label into draw commands on a frame, and key names into a readable list. A label
 * is split into pieces; each piece is looked up in the glyph table for the given device and
 * becomes an icon, or a drawn key cap with a caption when no glyph matches. Measuring and drawing
 * use the same piece widths, so the measured label width is exactly where the action text can
 * start.
 */
#include "prompts/prompts.hpp"

#include <algorithm>
#include <cmath>

namespace zelvo::launcher::prompts {

namespace {

constexpr std::uint32_t ink_rgba = draw::pack_rgba(43, 39, 49);

}  // namespace

// Scans in table order, so the first entry of the device with that name wins. The comparison is
// exact and case-sensitive.
std::optional<std::uint16_t> find_glyph(std::string_view name, InputDevice device) {
    for (std::size_t id = 0; id < PROMPT_GLYPHS.size(); ++id) {
        const auto& glyph = PROMPT_GLYPHS[id];
        if (glyph.device != device) {
            continue;
        }
        for (const auto candidate : glyph.names) {
            // Entries with one name leave the second slot empty; without this check an empty
            // piece, as from "A / ", would match id 0 on the keyboard.
            if (!candidate.empty() && candidate == name) {
                return static_cast<std::uint16_t>(id);
            }
        }
    }
    return std::nullopt;
}

ContentRect glyph_content(std::uint16_t id) {
    const auto& glyph = PROMPT_GLYPHS.at(id);
    constexpr auto size = static_cast<float>(glyph_size);
    return {16.0F / size, static_cast<float>(glyph.first_row) / size, 112.0F / size,
            static_cast<float>(glyph.end_row) / size};
}

std::vector<std::string> label_pieces(std::string_view label) {
    if (label == "Vertical arrows") {
        label = "ArrowUp / ArrowDown";
    } else if (label == "Arrows") {
        label = "ArrowLeft / ArrowRight";
    }
    std::vector<std::string> pieces;
    constexpr std::string_view separator = " / ";
    for (;;) {
        const auto at = label.find(separator);
        pieces.emplace_back(label.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        label.remove_prefix(at + separator.size());
    }
}

std::string_view cap_caption(std::string_view piece) {
    if (piece == "Backspace") return "Bksp";
    if (piece == "Delete") return "Del";
    if (piece == "Slash") return "/";
    return piece;
}

namespace {

// Width at scale 1. A cap is sized from its shortened caption, not the key name: "Backspace"
// without a glyph counts 4 characters, 6 * 4 + 14 = 38.
float piece_width(std::string_view piece, InputDevice device) {
    if (find_glyph(piece, device)) {
        return 28;
    }
    const auto c = static_cast<float>(draw::character_count(cap_caption(piece)));
    return std::max(6 * c + 14, 26.0F);
}

}  // namespace

float key_label_width(std::string_view label, float scale, InputDevice device) {
    float sum = 0;
    for (const auto& piece : label_pieces(label)) {
        sum += piece_width(piece, device);
    }
    return sum * scale;
}

void push_prompt(draw::UiFrame& frame, float x, float y, float height, std::string_view label, std::string_view action,
                 InputDevice device) {
    const float b = frame.text_scale;
    const float t = frame.scale_factor;
    const float k = key_label_width(label, b, device);
    const float e = 28 * b;
    // Negative offset when the cell is taller than the row: height 36 with a cell of 42 starts 3
    // above y.
    const float cell_top = y + (height - e) / 2;
    const float x_start = x;
    for (const auto& piece : label_pieces(label)) {
        const float p = piece_width(piece, device) * b;
        if (const auto id = find_glyph(piece, device)) {
            const auto content = glyph_content(*id);
            // Sizes are rounded up to whole physical pixels, then divided back to layout units;
            // the position below is rounded the same way.
            const float width = std::ceil((content.right - content.left) * e * t) / t;
            const float glyph_height = std::ceil((content.bottom - content.top) * e * t) / t;
            frame.icons.push_back({.colour = std::nullopt,
                                   .metadata = 0,
                                   .left = std::round((x + (e - width) / 2) * t) / t,
                                   .top = std::round((cell_top + (e - glyph_height) / 2) * t) / t,
                                   .width = width,
                                   .height = glyph_height,
                                   .id = *id,
                                   .snap = true});
        } else {
            frame.rects.push_back(draw::RectCommand::plain(x, cell_top + 3 * b, p, e - 6 * b, ink_rgba, 4 * b));
            // Position and width are scaled here, but the size 10 is passed unscaled because
            // push_text applies the text scale.
            auto& caption =
                frame.push_text(x + 3 * b, cell_top + 3 * b, p - 6 * b, 10, cap_caption(piece), draw::colours::on_ink);
            caption.box_height = e - 6 * b;
            caption.v_centre = true;
            caption.style = draw::TextStyle::Strong;
            caption.align = draw::TextAlign::Centre;
        }
        x += p;
    }
    const auto n = static_cast<float>(draw::character_count(action));
    auto& text = frame.push_text(x_start + k + 4 * b, y, (7 * n + 8) * b, 14, action, ink_rgba);
    text.box_height = height;
    text.v_centre = true;
}

std::string key_list_text(std::span<const std::string> names) {
    if (names.empty()) {
        return "Unbound";
    }
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += name.starts_with("Key") ? name.substr(3) : name;
    }
    return text;
}

}  // namespace zelvo::launcher::prompts
