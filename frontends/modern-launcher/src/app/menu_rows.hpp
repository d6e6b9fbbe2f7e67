#pragma once
// The rows of the launcher's menus (consoles, settings and its sub-pages, the pause menu) and the
// cartridge finish presets. The row order of each page is what the action handler acts on.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "prompts/input_device.hpp"
#include "settings/settings.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::launcher::catalog {
struct GameEntry;
}  // namespace zelvo::launcher::catalog

namespace zelvo::launcher::app {
struct App;
using catalog::GameEntry;

struct MenuRow {
    std::string label;
    std::string value;
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

enum class SettingsRow : std::uint8_t {
    View,
    Quality,
    ReduceMotion,
    TextSize,
    IntegerScaling,
    Volume,
    Fullscreen,
    DisplayRelease,
    AddLibraryFolder,
    RescanLibrary,
    Controls,
    GameAppearance,
    ArtworkKey,
    GetArtworkKey,
    SaveAndReturn,
};

struct FinishPreset {
    std::string_view id;
    std::string_view label;
    std::optional<std::array<float, 4>> finish;  // linear red, green, blue, roughness of the shell
};

std::span<const FinishPreset> finish_presets(System system);

std::vector<MenuRow> menu_rows(const App& app);

// "SNES" or "GBA".
std::string_view console_name(System system);
// The key list text (or "Unbound") of the keys of one device bound to a game button: the built-in
// table merged with the user's map, the device's menu key ("Escape", "Mode") left out.
std::string game_button_keys(const Controls& controls, prompts::InputDevice device, GameButton button);

// "On" / "Off", and a fraction as a whole percentage.
std::string switch_text(bool on);
std::string percent_text(float fraction);

// "{slug}/{sha1}" with the SHA-1 text's ASCII letters in lower case.
std::string identity_key(System system, std::string_view sha1);
// First letter or digit of a title in upper case, "#" without one.
std::string title_letter(std::string_view title);
// The consoles with games, with their counts: SNES first, then GBA.
std::vector<std::pair<System, std::size_t>> console_counts(const App& app);
const FinishPreset& cartridge_finish_for(const App& app, const GameEntry& game);

}  // namespace zelvo::launcher::app
