// Parses the embedded GLB models into flat part lists: node transforms are applied, triangles of
// mirrored nodes are turned round, and every part is tagged with the role of its material.

#include "models/meshes/model_mesh.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include <tiny_gltf.h>

namespace zelvo::launcher::models {

namespace embedded {
// The extern is needed because a const at namespace scope otherwise has internal linkage and could
// not be defined in another translation unit. The arrays are declared without a length, so sizeof
// does not work on them here and each needs its own size constant.
extern const std::uint8_t western_box[];
extern const std::size_t western_box_size;
extern const std::uint8_t japanese_box_proxy[];
extern const std::size_t japanese_box_proxy_size;
extern const std::uint8_t gba_box[];
extern const std::size_t gba_box_size;
extern const std::uint8_t gba_japanese_box[];
extern const std::size_t gba_japanese_box_size;
extern const std::uint8_t ntsc_cartridge[];
extern const std::size_t ntsc_cartridge_size;
extern const std::uint8_t pal_cartridge[];
extern const std::size_t pal_cartridge_size;
extern const std::uint8_t gba_cartridge[];
extern const std::size_t gba_cartridge_size;
}  // namespace embedded

namespace {

// Pairs one exact material name with its role. Several names may share a role, as the three label
// materials do.
struct RoleName {
    std::string_view name;
    SurfaceRole role;
};

// Every material used by a triangle primitive must have an entry here, because extract_model_mesh
// fails the whole load on an unknown name. A renamed material in a model therefore needs a
// matching change in this table.
constexpr RoleName role_table[] = {
    {"Western_Box_Front", SurfaceRole::box_front},
    {"Western_Box_Back", SurfaceRole::box_back},
    {"Western_Box_Spine", SurfaceRole::box_spine},
    {"Western_Box_Edges", SurfaceRole::box_edges},
    {"NTSC_Label", SurfaceRole::label},
    {"PAL_Label", SurfaceRole::label},
    {"GBA_Label", SurfaceRole::label},
    {"NTSC_Purchased_Shell", SurfaceRole::shell},
    {"PAL_Purchased_Shell", SurfaceRole::shell},
    {"GBA_Shell", SurfaceRole::shell},
    {"NTSC_Purchased_Hardware", SurfaceRole::hardware},
    {"PAL_Purchased_Hardware", SurfaceRole::hardware},
    {"GBA_Hardware", SurfaceRole::hardware},
    {"GBA_Chip", SurfaceRole::hardware},
    {"PAL_Purchased_Rear_Label", SurfaceRole::rear_label},
    {"PAL_Purchased_PCB", SurfaceRole::circuit_board},
    {"GBA_PCB", SurfaceRole::circuit_board},
};

constexpr Mat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Matrix product a * b, so the result applies b first and then a. Element (r, c) sits at index c *
// 4 + r, which puts the x translation, row 0 of column 3, at index 12.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

double determinant(const Mat4& m) {
    // Full 4x4 determinant by cofactor expansion along the first column.
    auto at = [&](int r, int c) { return m[c * 4 + r]; };
    // Determinant of the 3x3 matrix left after dropping column 0 and skip_row. With skip_row 1 the
    // rows are {0, 2, 3}, and the j + 1 in e steps over column 0.
    auto minor3 = [&](int skip_row) {
        int rows[3];
        for (int r = 0, k = 0; r < 4; ++r)
            if (r != skip_row) rows[k++] = r;
        auto e = [&](int i, int j) { return at(rows[i], j + 1); };
        return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
               e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
    };
    double det = 0;
    // The signs alternate +, -, +, - down the column. When the bottom row is 0, 0, 0, 1 the last
    // term vanishes, and the result equals the determinant of the upper 3x3.
    for (int r = 0; r < 4; ++r) det += ((r % 2) ? -1.0 : 1.0) * at(r, 0) * minor3(r);
    return det;
}

// Builds the node's matrix relative to its parent. A 16-element matrix takes precedence over
// separate translation, rotation and scale. Each of those that lacks the expected number of values
// keeps its neutral default, so a node with none of them yields the identity.
Mat4 local_transform(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        Mat4 m{};
        // Copied straight across, since glTF and Mat4 are both column-major.
        for (int i = 0; i < 16; ++i) m[i] = node.matrix[i];
        return m;
    }
    double t[3] = {0, 0, 0};
    // Quaternions are ordered x, y, z, w, so this default is no rotation.
    double q[4] = {0, 0, 0, 1};
    double s[3] = {1, 1, 1};
    if (node.translation.size() == 3)
        for (int i = 0; i < 3; ++i) t[i] = node.translation[i];
    if (node.rotation.size() == 4)
        for (int i = 0; i < 4; ++i) q[i] = node.rotation[i];
    if (node.scale.size() == 3)
        for (int i = 0; i < 3; ++i) s[i] = node.scale[i];
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Rotation matrix of the quaternion, columns scaled, translation last: T * R * S.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Mat4 m{};
    // Column c is multiplied as a whole by s[c], so scaling acts along the node's own axes before
    // the rotation. A scale of {2, 1, 1} doubles only m[0] to m[2]. The bottom row elements m[3],
    // m[7] and m[11] stay zero from the initialisation.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) m[c * 4 + row] = r[c * 3 + row] * s[c];
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
    return m;
}

// Reads `components` values per element of an accessor as floats; false when it cannot be read.
bool read_floats(const tinygltf::Model& model, int accessor_index, int components, std::span<const std::uint8_t> chunk,
                 std::vector<float>& out) {
    // An attribute that the primitive lacks arrives here as index -1 and is turned away by this
    // test, which is how the caller's "missing" errors come about.
    if (accessor_index < 0 || accessor_index >= static_cast<int>(model.accessors.size())) return false;
    const auto& acc = model.accessors[accessor_index];
    // Sparse accessors, and those without a buffer view, do not hold all their values in one plain
    // run of bytes, which is the only form read below.
    if (acc.sparse.isSparse || acc.bufferView < 0 || acc.bufferView >= static_cast<int>(model.bufferViews.size()))
        return false;
    if (tinygltf::GetNumComponentsInType(acc.type) != components) return false;
    const auto& view = model.bufferViews[acc.bufferView];
    // The chunk passed in stands for buffer 0, so a view into another buffer cannot be resolved.
    if (view.buffer != 0) return false;
    int component_size = 0;
    // Integer components are accepted only when normalized, because the loop below always maps
    // them to 0..1. Reading plain integers that way would change their values.
    switch (acc.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: component_size = 4; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            if (!acc.normalized) return false;
            component_size = 1;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            if (!acc.normalized) return false;
            component_size = 2;
            break;
        default: return false;
    }
    const std::size_t element = static_cast<std::size_t>(component_size) * components;
    // A byteStride of zero means tightly packed elements. Interleaved vertices carry a larger
    // stride than the element itself.
    const std::size_t stride = view.byteStride ? view.byteStride : element;
    const std::size_t count = acc.count;
    if (view.byteOffset + view.byteLength > chunk.size()) return false;
    // The last element needs only its own size and not a full stride. With 24 elements of 12 bytes
    // at stride 32, the data ends at 23 * 32 + 12 = 748 bytes, and asking for 768 would reject a
    // valid view. The count test keeps count - 1 from wrapping for an empty accessor.
    if (count > 0 && acc.byteOffset + stride * (count - 1) + element > view.byteLength) return false;
    const std::uint8_t* base = chunk.data() + view.byteOffset + acc.byteOffset;
    out.resize(count * components);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = base + i * stride;
        for (int c = 0; c < components; ++c) {
            float v = 0;
            if (component_size == 4) {
                // The bytes carry no alignment guarantee for a float, so they are copied and not
                // read through a cast pointer. They are taken in host byte order, which matches
                // GLB data on little-endian machines.
                std::memcpy(&v, p + c * 4, 4);
            } else if (component_size == 2) {
                std::uint16_t u;
                std::memcpy(&u, p + c * 2, 2);
                v = u / 65535.0f;
            } else {
                v = p[c] / 255.0f;
            }
            out[i * components + c] = v;
        }
    }
    return true;
}

// Widens 8, 16 or 32-bit indices to 32 bits, using the same view and range checks as read_floats.
// The values themselves are not checked here; extract_model_mesh compares them with the vertex
// count.
bool read_indices(const tinygltf::Model& model, int accessor_index, std::span<const std::uint8_t> chunk,
                  std::vector<std::uint32_t>& out) {
    if (accessor_index < 0 || accessor_index >= static_cast<int>(model.accessors.size())) return false;
    const auto& acc = model.accessors[accessor_index];
    if (acc.sparse.isSparse || acc.bufferView < 0 || acc.bufferView >= static_cast<int>(model.bufferViews.size()))
        return false;
    if (acc.type != TINYGLTF_TYPE_SCALAR) return false;
    const auto& view = model.bufferViews[acc.bufferView];
    if (view.buffer != 0) return false;
    std::size_t size = 0;
    switch (acc.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: size = 1; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: size = 2; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: size = 4; break;
        default: return false;
    }
    const std::size_t stride = view.byteStride ? view.byteStride : size;
    const std::size_t count = acc.count;
    if (view.byteOffset + view.byteLength > chunk.size()) return false;
    if (count > 0 && acc.byteOffset + stride * (count - 1) + size > view.byteLength) return false;
    const std::uint8_t* base = chunk.data() + view.byteOffset + acc.byteOffset;
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = base + i * stride;
        if (size == 4) {
            std::memcpy(&out[i], p, 4);
        } else if (size == 2) {
            std::uint16_t u;
            std::memcpy(&u, p, 2);
            out[i] = u;
        } else {
            out[i] = *p;
        }
    }
    return true;
}

// True when the GLB container holds a binary chunk (the second chunk, type "BIN\0").
bool has_binary_chunk(std::span<const std::uint8_t> glb) {
    // Twenty bytes are the 12-byte file header plus the 8-byte header of the JSON chunk, whose
    // length field is at offset 12 and whose content starts at offset 20.
    if (glb.size() < 20) return false;
    std::uint32_t json_length;
    std::memcpy(&json_length, glb.data() + 12, 4);
    // With a JSON length of 1000 the next chunk header starts at 1020 and its type at 1024, after
    // the 4-byte length. The length is widened before the addition so that 64-bit builds cannot
    // wrap.
    const std::size_t bin_header = 20 + static_cast<std::size_t>(json_length);
    if (bin_header + 8 > glb.size()) return false;
    return std::memcmp(glb.data() + bin_header + 4, "BIN\0", 4) == 0;
}

// Images are never decoded: the models carry no textures, and a replaced asset must not pull in
// an image decoder.
bool ignore_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

// No file is ever opened on behalf of a model: every URI reads as missing.
bool no_file_exists(const std::string&, void*) { return false; }
// Returns the path unchanged, so no variable or home directory in it is expanded.
std::string no_expansion(const std::string& path, void*) { return path; }
bool no_file_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) *err = "external file not allowed: " + path;
    return false;
}
bool no_file_write(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

}  // namespace

std::optional<SurfaceRole> role_for_material(std::string_view name) noexcept {
    for (const auto& entry : role_table)
        if (entry.name == name) return entry.role;
    return std::nullopt;
}

std::expected<void, Error> extract_model_mesh(const tinygltf::Model& model, const tinygltf::Node& node,
                                              const Mat4& parent, std::span<const std::uint8_t> chunk,
                                              std::vector<ModelPart>& parts) {
    // The parent goes on the left, so a vertex passes through the node's own transform first and
    // then through its ancestors'.
    const Mat4 world = multiply(parent, local_transform(node));
    for (double v : world)
        if (!std::isfinite(v)) return std::unexpected(Error("invalid model transform"));
    const double det = determinant(world);
    // The normal matrix divides by det, so a transform that flattens the model is refused. A
    // uniform scale of 0.001 gives 1e-9 and passes, while a zero scale on one axis fails. The
    // negated comparison also catches NaN.
    if (!(std::fabs(det) > 1e-12)) return std::unexpected(Error("invalid model transform"));

    if (node.mesh >= 0 && node.mesh < static_cast<int>(model.meshes.size())) {
        // Normal matrix: the inverse transpose of the upper 3x3, which is its cofactor matrix over det.
        auto w = [&](int r, int c) { return world[c * 4 + r]; };
        double normal_matrix[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Taking the next two rows and columns cyclically gives each cofactor its sign, so
                // no separate sign factor is needed. For a scale of {2, 1, 1}, element (0, 0) is 1
                // * 1 / 2 = 0.5 and element (1, 1) is 1 * 2 / 2 = 1, which keeps normals
                // perpendicular to the stretched surface.
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                normal_matrix[r][c] = (w(r1, c1) * w(r2, c2) - w(r1, c2) * w(r2, c1)) / det;
            }
        // Only the sign of this upper 3x3 determinant is used, further down, to tell whether the
        // world transform mirrors the mesh.
        const double det3 = w(0, 0) * (w(1, 1) * w(2, 2) - w(1, 2) * w(2, 1)) -
                            w(0, 1) * (w(1, 0) * w(2, 2) - w(1, 2) * w(2, 0)) +
                            w(0, 2) * (w(1, 0) * w(2, 1) - w(1, 1) * w(2, 0));

        for (const auto& primitive : model.meshes[node.mesh].primitives) {
            // A tinygltf primitive starts out with mode -1, and glTF's default for an absent mode
            // is triangles, so -1 is accepted too. Strips and fans would break the grouping by
            // three used below.
            if (primitive.mode != TINYGLTF_MODE_TRIANGLES && primitive.mode != -1)
                return std::unexpected(Error("only triangle model primitives are supported"));
            auto attribute = [&](const char* name) {
                auto it = primitive.attributes.find(name);
                return it == primitive.attributes.end() ? -1 : it->second;
            };
            std::vector<float> positions, normals, uvs;
            if (!read_floats(model, attribute("POSITION"), 3, chunk, positions))
                return std::unexpected(Error("missing model positions"));
            if (!read_floats(model, attribute("NORMAL"), 3, chunk, normals))
                return std::unexpected(Error("missing model normals"));
            if (!read_floats(model, attribute("TEXCOORD_0"), 2, chunk, uvs))
                return std::unexpected(Error("missing model UVs"));
            const std::size_t count = positions.size() / 3;
            // The three attributes are read separately but indexed together in the vertex loop, so
            // a shorter array would be read past its end.
            if (normals.size() / 3 != count || uvs.size() / 2 != count)
                return std::unexpected(Error("model vertex attribute count mismatch"));

            ModelPart part;
            part.vertices.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const double px = positions[i * 3], py = positions[i * 3 + 1], pz = positions[i * 3 + 2];
                ModelVertex& v = part.vertices[i];
                for (int r = 0; r < 3; ++r)
                    v.position[r] = static_cast<float>(w(r, 0) * px + w(r, 1) * py + w(r, 2) * pz + w(r, 3));
                double n[3];
                for (int r = 0; r < 3; ++r)
                    n[r] = normal_matrix[r][0] * normals[i * 3] + normal_matrix[r][1] * normals[i * 3 + 1] +
                           normal_matrix[r][2] * normals[i * 3 + 2];
                // A zero or non-finite length leaves the normal at zero and does not fail the
                // load, unlike bad positions and UVs, which are rejected below.
                const double inverse_length = 1.0 / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (int r = 0; r < 3; ++r)
                    v.normal[r] = (std::isfinite(inverse_length) && inverse_length > 0)
                                      ? static_cast<float>(n[r] * inverse_length)
                                      : 0.0f;
                v.uv = {uvs[i * 2], uvs[i * 2 + 1]};
                // Tested after the narrowing to float, because a finite double can still become
                // infinite there.
                for (float f : v.position)
                    if (!std::isfinite(f)) return std::unexpected(Error("non-finite model vertex"));
                for (float f : v.uv)
                    if (!std::isfinite(f)) return std::unexpected(Error("non-finite model vertex"));
            }
            // Drawing without indices is legal in glTF but refused here, so every part that is
            // stored comes with an index list read from the model.
            if (primitive.indices < 0 || !read_indices(model, primitive.indices, chunk, part.indices))
                return std::unexpected(Error("missing model indices"));
            if (part.indices.size() % 3 != 0) return std::unexpected(Error("incomplete model triangle"));
            // With 24 vertices the valid indices are 0 to 23. This must come after the vertices
            // are read, since count is derived from the positions.
            for (std::uint32_t index : part.indices)
                if (index >= count) return std::unexpected(Error("model index out of bounds"));
            // A mirroring transform reverses the winding, so triangle 0, 1, 2 becomes 0, 2, 1 and
            // its front face stays in front. A scale of {-1, 1, 1} gives det3 = -1 and triggers
            // this, while mirroring two axes gives +1 and does not.
            if (det3 < 0)
                for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3)
                    std::swap(part.indices[t + 1], part.indices[t + 2]);

            if (primitive.material < 0 || primitive.material >= static_cast<int>(model.materials.size()) ||
                model.materials[primitive.material].name.empty())
                return std::unexpected(Error("model material has no semantic name"));
            const auto& material = model.materials[primitive.material];
            auto role = role_for_material(material.name);
            if (!role) return std::unexpected(Error("unmapped model material " + material.name));
            const auto& pbr = material.pbrMetallicRoughness;
            // A factor without exactly four values leaves the part at its default of opaque white.
            if (pbr.baseColorFactor.size() == 4)
                for (int c = 0; c < 4; ++c) part.base_color[c] = static_cast<float>(pbr.baseColorFactor[c]);
            part.roughness = static_cast<float>(pbr.roughnessFactor);
            part.role = *role;
            // A part is added only once all its checks have passed. Parts from earlier primitives
            // and nodes stay in the list when a later one fails, so callers must discard the list
            // on error.
            parts.push_back(std::move(part));
        }
    }
    for (int child : node.children) {
        if (child < 0 || child >= static_cast<int>(model.nodes.size()))
            return std::unexpected(Error("invalid embedded glTF model", "node index out of range"));
        // Children get this node's world matrix as their parent transform. The first failure ends
        // the whole walk and is passed up unchanged.
        if (auto r = extract_model_mesh(model, model.nodes[child], world, chunk, parts); !r) return r;
    }
    return {};
}

// Parses the document, requires one binary buffer and a default scene, then flattens that scene
// from its root nodes and measures it. Nodes that the default scene does not reach are ignored.
std::expected<ModelMesh, Error> load_model_mesh_from_glb(std::span<const std::uint8_t> glb) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(ignore_image, nullptr);
    tinygltf::FsCallbacks fs{};
    fs.FileExists = no_file_exists;
    fs.ExpandFilePath = no_expansion;
    fs.ReadWholeFile = no_file_read;
    fs.WriteWholeFile = no_file_write;
    fs.user_data = nullptr;
    loader.SetFsCallbacks(fs);
    tinygltf::Model model;
    std::string err, warn;
    // The size is tested first because the loader takes an unsigned length, and the cast would
    // otherwise truncate it. When that test fails the loader never runs and err is empty, hence
    // the fallback text.
    if (glb.size() > 0xFFFFFFFFu ||
        !loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned>(glb.size()), "")) {
        return std::unexpected(Error("invalid embedded glTF model", err.empty() ? "not a GLB document" : err));
    }
    if (!has_binary_chunk(glb)) return std::unexpected(Error("model has no embedded buffer"));
    if (model.buffers.size() != 1) return std::unexpected(Error("expected one embedded model buffer"));
    if (model.defaultScene < 0 || model.defaultScene >= static_cast<int>(model.scenes.size()))
        return std::unexpected(Error("model has no default scene"));
    // This is a view into the model's own storage and must not outlive it. The parts hold
    // converted copies, so the returned mesh does not depend on the model.
    std::span<const std::uint8_t> chunk(model.buffers[0].data.data(), model.buffers[0].data.size());

    ModelMesh mesh;
    for (int root : model.scenes[model.defaultScene].nodes) {
        if (root < 0 || root >= static_cast<int>(model.nodes.size()))
            return std::unexpected(Error("invalid embedded glTF model", "node index out of range"));
        if (auto r = extract_model_mesh(model, model.nodes[root], identity, chunk, mesh.parts); !r)
            return std::unexpected(r.error());
    }
    // Reached with an empty list when the scene's nodes carry no mesh primitives.
    if (mesh.parts.empty()) return std::unexpected(Error("model contains no geometry"));
    // Starting from inverted infinities lets the first vertex set both bounds. The positions are
    // already in world space, so the box covers the whole assembled model.
    mesh.bounds_min = {INFINITY, INFINITY, INFINITY};
    mesh.bounds_max = {-INFINITY, -INFINITY, -INFINITY};
    for (const auto& part : mesh.parts)
        for (const auto& v : part.vertices)
            for (int c = 0; c < 3; ++c) {
                mesh.bounds_min[c] = std::min(mesh.bounds_min[c], v.position[c]);
                mesh.bounds_max[c] = std::max(mesh.bounds_max[c], v.position[c]);
            }
    return mesh;
}

std::span<const std::uint8_t> embedded_model_bytes(ModelKind kind) noexcept {
    switch (kind) {
        case ModelKind::western_box: return {embedded::western_box, embedded::western_box_size};
        case ModelKind::japanese_box_proxy: return {embedded::japanese_box_proxy, embedded::japanese_box_proxy_size};
        case ModelKind::gba_box: return {embedded::gba_box, embedded::gba_box_size};
        case ModelKind::gba_japanese_box: return {embedded::gba_japanese_box, embedded::gba_japanese_box_size};
        case ModelKind::ntsc_cartridge: return {embedded::ntsc_cartridge, embedded::ntsc_cartridge_size};
        case ModelKind::pal_cartridge: return {embedded::pal_cartridge, embedded::pal_cartridge_size};
        case ModelKind::gba_cartridge: return {embedded::gba_cartridge, embedded::gba_cartridge_size};
    }
    // A value outside the enumerators gives an empty span, which load_model_mesh_from_glb then
    // reports as an invalid document.
    return {};
}

std::expected<ModelMesh, Error> load_model_mesh(ModelKind kind) {
    return load_model_mesh_from_glb(embedded_model_bytes(kind));
}

}  // namespace zelvo::launcher::models
