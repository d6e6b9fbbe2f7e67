#pragma once
// The embedded box and cartridge models: seven GLB documents compiled into the program, parsed once
// into flat lists of parts whose material names say how each part is shaded.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tinygltf {
class Node;
class Model;
}  // namespace tinygltf

namespace zelvo::launcher::models {

// Index of a model in the embedded table: 0 to 3 are boxes, 4 to 6 cartridges.
enum class ModelKind : std::uint8_t {
    western_box = 0,
    japanese_box_proxy = 1,
    gba_box = 2,
    gba_japanese_box = 3,
    ntsc_cartridge = 4,
    pal_cartridge = 5,
    gba_cartridge = 6,
};
inline constexpr std::size_t model_kind_count = 7;
inline constexpr bool is_box_kind(std::uint8_t kind) noexcept { return kind <= 3; }
inline constexpr bool is_cartridge_kind(std::uint8_t kind) noexcept { return kind >= 4 && kind <= 6; }

enum class SurfaceRole : std::uint8_t {
    box_front = 0,
    box_back = 1,
    box_spine = 2,
    box_edges = 3,
    label = 4,
    shell = 5,
    hardware = 6,
    rear_label = 7,
    circuit_board = 8,
};

// Exact, case-sensitive material name lookup; none for a name outside the table.
std::optional<SurfaceRole> role_for_material(std::string_view name) noexcept;

// 32 bytes, the layout of the model vertex buffers.
struct ModelVertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    std::array<float, 2> uv;
};
static_assert(sizeof(ModelVertex) == 32);

struct ModelPart {
    std::vector<ModelVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::array<float, 4> base_color{1, 1, 1, 1};
    float roughness = 1.0f;
    SurfaceRole role = SurfaceRole::box_front;
};

struct ModelMesh {
    std::vector<ModelPart> parts;
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};
};

// Column-major 4x4, as glTF stores matrices.
using Mat4 = std::array<double, 16>;

// Loads one of the embedded models.
std::expected<ModelMesh, Error> load_model_mesh(ModelKind kind);

// Loads a model from GLB bytes, with the checks of the embedded ones (tests feed replaced assets).
std::expected<ModelMesh, Error> load_model_mesh_from_glb(std::span<const std::uint8_t> glb);

// Appends the parts of `node` and its descendants, depth first, with `parent` as the parent's world
// transform; the binary chunk is the document's one buffer.
std::expected<void, Error> extract_model_mesh(const tinygltf::Model& model, const tinygltf::Node& node,
                                              const Mat4& parent, std::span<const std::uint8_t> binary_chunk,
                                              std::vector<ModelPart>& parts);

// The embedded GLB bytes of a model.
std::span<const std::uint8_t> embedded_model_bytes(ModelKind kind) noexcept;

}  // namespace zelvo::launcher::models
