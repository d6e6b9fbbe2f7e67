#pragma once
// The 3D part of a launcher frame: the camera, the carousel of boxes around the scroll position with
// the selected game's cartridge, the blend of the three library layouts, the transition's effects and
// the running game's picture, built afresh from the launcher state for every redraw.

#include <cstdint>

#include "app/launcher.hpp"
#include "renderer/renderer.hpp"

namespace zelvo::launcher::ui {

// The games drawn on each side of the centre at a render quality: 5, 8 or 10.
std::size_t visible_radius(Quality quality);

// The packaging shown for a game: the user's release choice, else the market its region was sold in.
ReleaseMarket display_market(const Settings& settings, const catalog::GameEntry& game);

// The frame description for a surface of `width` × `height` physical pixels at `scale_factor`;
// `picture_ready` tells that the renderer holds the running game's picture.
renderer::SceneFrame compose_scene(const app::Launcher& launcher, std::uint32_t width, std::uint32_t height,
                                   float scale_factor, bool picture_ready);

}  // namespace zelvo::launcher::ui
