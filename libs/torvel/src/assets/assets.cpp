// Lookups in the embedded tables and the registration of the embedded fonts.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

#include "assets/table.hpp"
#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::torvel {
namespace {

// Unsigned byte order, a prefix before any longer path it begins: what std::string_view's compare gives
// through char_traits<char>, whose comparison is of unsigned char.
template <std::size_t N>
std::optional<EmbeddedFile> find_in(const std::array<EmbeddedFile, N>& table, std::string_view path) {
    std::string normalised(path);
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    auto it = std::lower_bound(table.begin(), table.end(), std::string_view(normalised),
                               [](const EmbeddedFile& f, std::string_view p) { return f.path.compare(p) < 0; });
    if (it == table.end() || it->path != normalised) return std::nullopt;
    return *it;
}

template <std::size_t N>
void list_in(const std::array<EmbeddedFile, N>& table, std::string_view prefix, std::vector<SharedString>& out) {
    for (const EmbeddedFile& f : table)
        if (f.path.starts_with(prefix)) out.emplace_back(f.path);
}

}  // namespace

std::optional<std::span<const std::uint8_t>> Assets::load(std::string_view path) const {
    if (auto f = assets::find_titlebar_icon(path)) return f->data;
    if (auto f = assets::find_embedded(path)) return f->data;
    return std::nullopt;
}

std::vector<SharedString> Assets::list(std::string_view prefix) {
    std::vector<SharedString> out;
    list_in(assets::detail::titlebar_table, prefix, out);
    list_in(assets::detail::main_table, prefix, out);
    return out;
}

namespace assets {

std::optional<EmbeddedFile> find_titlebar_icon(std::string_view path) { return find_in(detail::titlebar_table, path); }

std::optional<EmbeddedFile> find_embedded(std::string_view path) { return find_in(detail::main_table, path); }

std::expected<void, ui::FontError> register_fonts(ui::TextSystem& text_system) {
    Assets source;
    for (const SharedString& path : Assets::list("fonts")) {
        if (!path.view().ends_with(".ttf")) continue;
        auto data = source.load(path);
        if (!data) continue;
        if (auto added = text_system.add_font(*data); !added) return std::unexpected(added.error());
    }
    // Text that names no family, or one the toolkit does not carry, is drawn in the interface face.
    text_system.set_default_family(Theme::dark().ui_font.view());
    return {};
}

void register_fonts_at_start(ui::TextSystem& text_system) {
    if (auto r = register_fonts(text_system); !r) spdlog::error("font load failed: {}", r.error().message);
}

}  // namespace assets
}  // namespace zelvo::torvel
