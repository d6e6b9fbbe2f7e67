#pragma once
// The files the debugger's interface needs at run time (fonts, icons, title-bar glyphs and the carried
// prompt glyphs, models and sounds), embedded in the program as tables sorted by path; nothing is read
// from disk.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct EmbeddedFile {
    std::string_view path;
    std::optional<std::uint64_t> last_modified;
    std::optional<std::uint64_t> created;
    std::array<std::uint8_t, 32> hash;
    std::span<const std::uint8_t> data;  // borrowed from the program image
};

// The asset source the UI framework asks for icon bytes; stateless.
class Assets final : public ui::AssetSource {
public:
    std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override;
    // Every title-bar path, then every main path, that begins with the prefix (byte for byte), in table order.
    static std::vector<SharedString> list(std::string_view prefix);
};

namespace assets {

std::optional<EmbeddedFile> find_titlebar_icon(std::string_view path);
std::optional<EmbeddedFile> find_embedded(std::string_view path);
// Hands every embedded ".ttf" under "fonts" to the text system in one call, and makes the interface face
// the default for text that names no family.
std::expected<void, ui::FontError> register_fonts(ui::TextSystem& text_system);
// What start-up does: registers the fonts and, when the text system refuses them, logs "font load failed: {}"
// and carries on.
void register_fonts_at_start(ui::TextSystem& text_system);

}  // namespace assets
}  // namespace zelvo::torvel
