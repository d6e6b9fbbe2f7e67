#pragma once
// The model draw list: every part of every visible box and cartridge becomes one draw with its own
// object record (in a 256-byte slot of the "visible objects" buffer), its artwork textures and an
// optional scissor rectangle.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "models/meshes/profiles.hpp"
#include "renderer/artwork.hpp"
#include "renderer/uniforms.hpp"

namespace zelvo::launcher::renderer {

struct GpuMeshPart;

// The plastic colour and roughness chosen for a game's cartridge.
struct CartridgeFinish {
    std::array<float, 3> color{};
    float roughness = 0;
};

struct ModelInstance {
    std::optional<ArtworkKey> artwork_key;
    Mat4f transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Vec4 tint{1, 1, 1, 1};
    std::optional<CartridgeFinish> finish;
    std::optional<std::array<float, 4>> clip;  // x, y, width, height as fractions of the surface
    std::uint8_t system = 0;
    bool without_artwork = false;
    std::uint8_t market = 0;
    std::uint8_t kind = 0;
};

// The lit-models program of a draw: the general one, or one of the unlit box-surface programs, each
// of which gives exactly the general program's colours for the draws it is chosen for while
// evaluating only what they show (the software rasteriser runs both sides of every branch, so the
// general program costs its lighting, checker and second scan on every box pixel).
enum class ModelProgram : std::uint8_t {
    general,
    box_scan,   // a box face showing its own scan
    box_edge,   // a narrow box face printed from the front and back scans
    box_plain,  // a box face without a scan (tint, optionally the quiet checker)
};
ModelProgram model_program_for(const Object& object) noexcept;

struct ModelDraw {
    std::uint32_t part_index = 0;
    const ArtworkTexture* artwork = nullptr;  // group 2; the placeholder when null
    const ArtworkTexture* top = nullptr;      // group 3; the placeholder when null
    std::uint8_t kind = 0;
    std::optional<std::array<float, 4>> clip;
    ModelProgram program = ModelProgram::general;
    // Every program writes the object's tint alpha; at 1 the blend gives the source colour, so the
    // draw is recorded without blending and the target's samples are not read back.
    bool opaque = false;
    std::uint32_t instance = 0;  // index of the instance the part belongs to
};

inline constexpr std::size_t draw_budget = object_slot_count;  // 384

struct DrawListInputs {
    const std::map<std::uint8_t, std::vector<GpuMeshPart>>& meshes;
    std::span<const models::PackagingProfile> profiles;
    std::unordered_map<ArtworkKey, ResidentArtwork, ArtworkKeyHash>& resident;
    std::uint64_t frame_counter;
};

struct DrawListResult {
    std::size_t draws = 0;
    std::size_t dropped = 0;  // parts beyond the budget, not drawn
};

// Stamps the resident artwork of every instance with the frame counter, then (when the scene is
// visible) fills `draws` and writes the object records into `staging` (slot i at i × 256).
DrawListResult build_model_draws(const DrawListInputs& inputs, std::span<const ModelInstance> instances,
                                 bool scene_visible, std::span<std::uint8_t> staging, std::vector<ModelDraw>& draws);

// The model matrix's alignment part: model points relative to the anchor, in the profile's
// (right, up, front) frame.
Mat4f alignment_matrix(const models::PackagingProfile& profile, bool box);
Mat4f multiply(const Mat4f& a, const Mat4f& b);

// Scissor of a clip rectangle on a W × H surface: x, y, width, height; none when the draw is skipped.
std::optional<std::array<std::uint32_t, 4>> clip_scissor(const std::optional<std::array<float, 4>>& clip,
                                                         std::uint32_t width, std::uint32_t height);

// The pixels of a W × H target (x, y from the top row, width, height) that a box with these local
// bounds can cover once drawn through `clip_from_local`, a pixel wider on every side; the whole target
// when a corner lies at or behind the eye plane, none when the box is outside the view.
std::optional<std::array<std::uint32_t, 4>> projected_area(const Mat4f& clip_from_local,
                                                           const std::array<float, 3>& bounds_min,
                                                           const std::array<float, 3>& bounds_max, std::uint32_t width,
                                                           std::uint32_t height);

}  // namespace zelvo::launcher::renderer
