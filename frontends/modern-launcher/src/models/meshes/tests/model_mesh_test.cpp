// The embedded models load with the parts the shading relies on, and a replaced model is refused
// with the message of the first rule it breaks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "models/meshes/model_mesh.hpp"

namespace zelvo::launcher::models {
namespace {

using nlohmann::json;

// One part a shipped mesh must contain. The test pairs entry i of the list with mesh->parts[i], so
// the order in the table is part of the expectation: a loader that returned the same parts in
// another order would fail.
struct ExpectedPart {
    SurfaceRole role;
    std::array<float, 4> colour;
    float roughness;
};

// extent_mm is the full size along x, y and z in millimetres, while the mesh bounds are in metres:
// 179 here stands for a bounds difference of 0.179. Other tests pick parts by number, such as
// parts[2] for a box spine, and rely on the same order.
struct ExpectedModel {
    ModelKind kind;
    std::array<float, 3> extent_mm;
    std::vector<ExpectedPart> parts;
};

// Red, green, blue and alpha, as the loader is expected to return them in base_color.
constexpr std::array<float, 4> box_print{0.82f, 0.82f, 0.80f, 1};
constexpr std::array<float, 4> box_edges{0.68f, 0.66f, 0.60f, 1};
constexpr std::array<float, 4> proxy{0.76f, 0.74f, 0.70f, 1};

// Built on the first call and returned by reference, so a test can hold a row for as long as it
// runs. The parameterised test indexes this table directly, so its row count and the range in the
// suite instantiation must change together.
const std::vector<ExpectedModel>& expected_models() {
    using R = SurfaceRole;
    static const std::vector<ExpectedModel> models = {
        {ModelKind::western_box,
         {179, 128, 31},
         {{R::box_front, box_print, 0.42f},
          {R::box_back, box_print, 0.42f},
          {R::box_spine, box_print, 0.42f},
          {R::box_edges, box_edges, 0.42f}}},
        {ModelKind::japanese_box_proxy,
         {105, 190, 30},
         {{R::box_front, proxy, 0.8f},
          {R::box_back, proxy, 0.8f},
          {R::box_spine, proxy, 0.8f},
          {R::box_edges, proxy, 0.8f},
          {R::box_edges, proxy, 0.8f},
          {R::box_edges, proxy, 0.8f}}},
        {ModelKind::gba_box,
         {125, 125, 25},
         {{R::box_front, box_print, 0.42f},
          {R::box_back, box_print, 0.42f},
          {R::box_spine, box_print, 0.42f},
          {R::box_edges, box_edges, 0.42f}}},
        {ModelKind::gba_japanese_box,
         {138, 88, 22},
         {{R::box_front, box_print, 0.42f},
          {R::box_back, box_print, 0.42f},
          {R::box_spine, box_print, 0.42f},
          {R::box_edges, box_edges, 0.42f}}},
        {ModelKind::ntsc_cartridge,
         {135.41f, 87.57f, 20.05f},
         {{R::hardware, {0.58f, 0.60f, 0.64f, 1}, 0.27f},
          {R::shell, {0.67f, 0.68f, 0.71f, 1}, 0.72f},
          {R::label, {1, 1, 1, 1}, 0.18f}}},
        {ModelKind::pal_cartridge,
         {127, 86, 20},
         {{R::shell, {0.67f, 0.68f, 0.71f, 1}, 0.72f},
          {R::rear_label, {0.67f, 0.68f, 0.70f, 1}, 0.48f},
          {R::circuit_board, {0.12f, 0.25f, 0.16f, 1}, 0.52f},
          {R::hardware, {0.58f, 0.60f, 0.64f, 1}, 0.27f},
          {R::label, {1, 1, 1, 1}, 0.18f}}},
        {ModelKind::gba_cartridge,
         {57, 32.96f, 6.23f},
         {{R::hardware, {0.015f, 0.015f, 0.017f, 1}, 0.8f},
          {R::hardware, {0.015f, 0.015f, 0.017f, 1}, 0.8f},
          {R::hardware, {0.22f, 0.22f, 0.24f, 1}, 0.38f},
          {R::circuit_board, {0.025f, 0.08f, 0.038f, 1}, 0.72f},
          {R::label, {0.8f, 0.8f, 0.8f, 1}, 0.52f},
          {R::shell, {0.08f, 0.085f, 0.09f, 1}, 0.48f},
          {R::shell, {0.08f, 0.085f, 0.09f, 1}, 0.48f}}},
    };
    return models;
}

class EmbeddedModel : public testing::TestWithParam<std::size_t> {};

// The parameter is a row number, not a ModelKind. The two ASSERT lines come first because the loop
// dereferences the mesh and indexes its parts by the expected count; going on after either failed
// would read past what was loaded.
TEST_P(EmbeddedModel, LoadsWithItsPartsCentredExtentAndUnitData) {
    const auto& expected = expected_models()[GetParam()];
    auto mesh = load_model_mesh(expected.kind);
    ASSERT_TRUE(mesh) << mesh.error().text();
    ASSERT_EQ(mesh->parts.size(), expected.parts.size());
    for (std::size_t i = 0; i < expected.parts.size(); ++i) {
        const auto& part = mesh->parts[i];
        EXPECT_EQ(part.role, expected.parts[i].role) << "part " << i;
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(part.base_color[c], expected.parts[i].colour[c]) << "part " << i;
        EXPECT_FLOAT_EQ(part.roughness, expected.parts[i].roughness) << "part " << i;
        EXPECT_FALSE(part.indices.empty());
        // Three indices make a triangle, so a remainder would mean a cut-off triangle at the end
        // of the part.
        EXPECT_EQ(part.indices.size() % 3, 0u);
        for (const auto& v : part.vertices) {
            const float length =
                std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
            // This also catches missing normals. The loader turns a zero or non-finite normal into
            // a zero vector instead of refusing the model, and such a vertex has length 0 here.
            EXPECT_NEAR(length, 1.0f, 1e-5f);
            EXPECT_GE(v.uv[0], 0.0f);
            EXPECT_LE(v.uv[0], 1.0f);
            EXPECT_GE(v.uv[1], 0.0f);
            EXPECT_LE(v.uv[1], 1.0f);
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Metres times 1000 gives millimetres, so the tolerance is a hundredth of a millimetre.
        EXPECT_NEAR((mesh->bounds_max[c] - mesh->bounds_min[c]) * 1000, expected.extent_mm[c], 0.01f) << "axis " << c;
        // A centred mesh has min = -max on the axis, so their sum is zero. For the western box in
        // x that is 0.0895 + (-0.0895).
        EXPECT_NEAR(mesh->bounds_max[c] + mesh->bounds_min[c], 0.0f, 1e-6f) << "axis " << c;
    }
}

// The end of the range is exclusive: rows 0 to 6. A row added to the table is not tested until
// this 7 is raised.
INSTANTIATE_TEST_SUITE_P(AllSeven, EmbeddedModel, testing::Range<std::size_t>(0, 7));

// The printed faces carry whole 0..1 UV islands, so a scan covers its face edge to edge.
TEST(EmbeddedModel, PrintedBoxFacesSpanTheWholeImage) {
    for (auto kind :
         {ModelKind::western_box, ModelKind::japanese_box_proxy, ModelKind::gba_box, ModelKind::gba_japanese_box}) {
        auto mesh = load_model_mesh(kind);
        ASSERT_TRUE(mesh);
        // The first three parts of these boxes are front, back and spine. The edge parts that
        // follow are left out, as they need not span an image.
        for (int p = 0; p < 3; ++p) {
            // The limits start inside out, so the first vertex sets them. A part without vertices
            // would keep lo = 1 and hi = 0 and fail the checks below.
            float lo_u = 1, hi_u = 0, lo_v = 1, hi_v = 0;
            for (const auto& v : mesh->parts[p].vertices) {
                lo_u = std::min(lo_u, v.uv[0]);
                hi_u = std::max(hi_u, v.uv[0]);
                lo_v = std::min(lo_v, v.uv[1]);
                hi_v = std::max(hi_v, v.uv[1]);
            }
            // Compared exactly, without a tolerance: a UV that stops slightly short of the border
            // would leave a strip of the artwork unused.
            EXPECT_EQ(lo_u, 0.0f);
            EXPECT_EQ(hi_u, 1.0f);
            EXPECT_EQ(lo_v, 0.0f);
            EXPECT_EQ(hi_v, 1.0f);
        }
    }
}

// The spine sits on the face the profiles name: top for the western and Japanese GBA boxes, left
// for the GBA box and the Japanese SNES box.
TEST(EmbeddedModel, SpineFacesOutwardWhereTheProfilesExpectIt) {
    const std::pair<ModelKind, std::array<float, 3>> cases[] = {
        {ModelKind::western_box, {0, 1, 0}},
        {ModelKind::japanese_box_proxy, {-1, 0, 0}},
        {ModelKind::gba_box, {-1, 0, 0}},
        {ModelKind::gba_japanese_box, {0, 1, 0}},
    };
    for (const auto& [kind, normal] : cases) {
        auto mesh = load_model_mesh(kind);
        ASSERT_TRUE(mesh);
        // The spine is part 2 in these four models. It is a flat face, so its vertices must share
        // one normal exactly along the axis.
        for (const auto& v : mesh->parts[2].vertices)
            for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(v.normal[c], normal[c]);
    }
}

// The North American label folds over the top at v = 0.15909091: v below the fold lies on the top
// face, the rest on the front.
TEST(EmbeddedModel, NtscLabelFoldsOverTheTopAtTheProfileCoordinate) {
    // Part 2 of this model is the label, after hardware and shell.
    auto mesh = load_model_mesh(ModelKind::ntsc_cartridge);
    ASSERT_TRUE(mesh);
    const auto& label = mesh->parts[2];
    bool saw_top = false, saw_front = false;
    for (const auto& v : label.vertices) {
        // +Y is the top and +Z the front. The 0.99 limit takes only vertices that lie squarely on
        // one of the two faces; those with a normal in between, as on a rounded fold, are not
        // judged. Vertices right on the fold may belong to either side, hence the small tolerance
        // on v.
        if (v.normal[1] > 0.99f) {
            saw_top = true;
            EXPECT_LE(v.uv[1], 0.15909091f + 1e-6f);
        }
        if (v.normal[2] > 0.99f) {
            saw_front = true;
            EXPECT_GE(v.uv[1], 0.15909091f - 1e-6f);
        }
    }
    // Without these flags the test would pass on a label that has no vertices on one of the faces,
    // since the checks in the loop would not run.
    EXPECT_TRUE(saw_top);
    EXPECT_TRUE(saw_front);
}

// The first model stores 16-bit indices, the others 32-bit; both arrive widened.
TEST(EmbeddedModel, IndexWidthsAreThoseOfTheShippedAssets) {
    auto component_type = [](ModelKind kind) {
        // Reads the raw asset instead of the loaded mesh, because the mesh holds 32-bit indices
        // whatever the file stored.
        auto bytes = embedded_model_bytes(kind);
        // A GLB starts with a 12-byte header, then the JSON chunk: its length at byte 12, its type
        // at byte 16 and its text from byte 20. The length is copied with memcpy since the bytes
        // carry no alignment guarantee for a 32-bit read.
        std::uint32_t length;
        std::memcpy(&length, bytes.data() + 12, 4);
        auto doc = json::parse(bytes.begin() + 20, bytes.begin() + 20 + length);
        int index_accessor = doc["meshes"][0]["primitives"][0]["indices"];
        return doc["accessors"][index_accessor]["componentType"].get<int>();
    };
    // The glTF component types for unsigned 16-bit and unsigned 32-bit integers. The two models
    // together keep both decoding paths of the loader covered by real assets.
    EXPECT_EQ(component_type(ModelKind::western_box), 5123);
    EXPECT_EQ(component_type(ModelKind::gba_cartridge), 5125);
}

// A tiny GLB with one triangle (or several primitives) written by hand, for the refusal cases.
struct TestGlb {
    // The glTF document without its buffers entry, which bytes() adds on a copy. Tests edit it
    // freely between building and serialising.
    json doc;
    // The raw vertex and index data. Buffer views refer to it by offset, so clearing it requires
    // clearing the views, the accessors and primitives as well.
    std::vector<std::uint8_t> bin;

    // Appends the values to bin with one view and one accessor of their own and returns the
    // accessor number. The count is taken from the caller and not checked against the values, so a
    // test can declare attributes of unequal length.
    int add_floats(const std::vector<float>& values, const char* type, int count) {
        const std::size_t offset = bin.size();
        const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
        bin.insert(bin.end(), p, p + values.size() * 4);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
        doc["accessors"].push_back(
            {{"bufferView", doc["bufferViews"].size() - 1}, {"componentType", 5126}, {"count", count}, {"type", type}});
        return static_cast<int>(doc["accessors"].size() - 1);
    }
    // Like add_floats, but for 32-bit indices, with one scalar element per value.
    int add_indices(const std::vector<std::uint32_t>& values) {
        const std::size_t offset = bin.size();
        const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
        bin.insert(bin.end(), p, p + values.size() * 4);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
        doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                    {"componentType", 5125},
                                    {"count", values.size()},
                                    {"type", "SCALAR"}});
        return static_cast<int>(doc["accessors"].size() - 1);
    }

    // One primitive: a triangle in the z = 0 plane facing +Z.
    static TestGlb triangle(const std::string& material = "GBA_Label") {
        // The document is assigned before the primitive is added: the assignment replaces the
        // whole object and would discard accessors and views appended earlier. The node already
        // points at mesh 0, which add_primitive creates.
        TestGlb g;
        g.doc = {{"asset", {{"version", "2.0"}}},       {"scene", 0},
                 {"scenes", {{{"nodes", {0}}}}},        {"nodes", {{{"mesh", 0}}}},
                 {"materials", {{{"name", material}}}}, {"accessors", json::array()},
                 {"bufferViews", json::array()}};
        // Positions take 36 bytes, normals 36, indices 12 and UVs 24, so bin ends at 108 bytes.
        g.add_primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
        return g;
    }
    void add_primitive(const std::vector<float>& positions, const std::vector<float>& normals,
                       const std::vector<float>& uvs, const std::vector<std::uint32_t>& indices, int material = 0) {
        const int count = static_cast<int>(positions.size() / 3);
        // Braced lists are evaluated left to right, so the first primitive gets accessor 0 for
        // positions, 1 for normals and 2 for indices; UVs follow as 3. The IncompleteTriangle case
        // depends on this numbering.
        json primitive = {{"attributes",
                           {{"POSITION", add_floats(positions, "VEC3", count)},
                            {"NORMAL", add_floats(normals, "VEC3", static_cast<int>(normals.size() / 3))}}},
                          {"material", material},
                          {"indices", add_indices(indices)}};
        if (!uvs.empty())
            primitive["attributes"]["TEXCOORD_0"] = add_floats(uvs, "VEC2", static_cast<int>(uvs.size() / 2));
        // The mesh is rebuilt from the primitives member on each call. An edit made directly in
        // doc["meshes"] is therefore lost if another primitive is added after it.
        doc["meshes"] = json::array();
        primitives.push_back(primitive);
        doc["meshes"].push_back({{"primitives", primitives}});
    }
    json primitives = json::array();

    // Serialises the current state into a complete GLB and leaves the object unchanged. With
    // buffer_count 2 the document declares a second buffer of the same length, although only one
    // binary chunk is written.
    std::vector<std::uint8_t> bytes(int buffer_count = 1) const {
        json d = doc;
        d["buffers"] = json::array();
        for (int i = 0; i < buffer_count; ++i) d["buffers"].push_back({{"byteLength", bin.size()}});
        // GLB chunks must end on a 4-byte boundary. JSON is padded with spaces, which a parser
        // skips, and binary data with zeros. The buffer's byteLength above keeps the unpadded
        // size.
        std::string text = d.dump();
        while (text.size() % 4) text += ' ';
        std::vector<std::uint8_t> body = bin;
        while (body.size() % 4) body.push_back(0);
        std::vector<std::uint8_t> out;
        // Writes the low byte first, as GLB requires, whatever the byte order of the host: 28
        // becomes 1C 00 00 00.
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        u32(0x46546C67);
        u32(2);
        // The total covers the 12-byte file header, two 8-byte chunk headers and both padded
        // bodies: 12 + 8 + 8 = 28. With 400 bytes of text and 108 of data it is 536.
        u32(static_cast<std::uint32_t>(28 + text.size() + body.size()));
        u32(static_cast<std::uint32_t>(text.size()));
        u32(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        u32(static_cast<std::uint32_t>(body.size()));
        u32(0x004E4942);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

// A model that loads gives "loaded", so a missing refusal shows up as a readable text mismatch in
// the comparison.
std::string failure(const std::vector<std::uint8_t>& bytes) {
    auto mesh = load_model_mesh_from_glb(bytes);
    return mesh ? std::string("loaded") : mesh.error().message;
}

TEST(ModelLoading, ATriangleUnderIdentityKeepsItsOrderAndAMirrorTurnsItRound) {
    auto plain = load_model_mesh_from_glb(TestGlb::triangle().bytes());
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(plain->parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(plain->parts[0].role, SurfaceRole::label);

    auto mirrored = TestGlb::triangle();
    // Mirroring one axis gives the transform a negative determinant, which reverses the apparent
    // winding of the triangle. Swapping the last two indices restores it, so the front still faces
    // the same side as the normal.
    mirrored.doc["nodes"][0]["scale"] = {-1.0, 1.0, 1.0};
    auto mesh = load_model_mesh_from_glb(mirrored.bytes());
    ASSERT_TRUE(mesh) << mesh.error().text();
    EXPECT_EQ(mesh->parts[0].indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_FLOAT_EQ(mesh->parts[0].vertices[1].position[0], -1.0f);
    // The normal of a plane mirrored in x stays +Z.
    EXPECT_FLOAT_EQ(mesh->parts[0].vertices[0].normal[2], 1.0f);
}

TEST(ModelLoading, ChildNodesAreVisitedWithTheParentTransform) {
    auto g = TestGlb::triangle();
    // The scene lists only node 0, so node 1 and its mesh are reached through the children entry.
    // The matrix is stored column by column: its last four numbers, 1, 0, 0, 1, are the
    // translation.
    g.doc["nodes"] = {{{"translation", {0.0, 2.0, 0.0}}, {"children", {1}}},
                      {{"mesh", 0}, {"matrix", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1}}}};
    auto mesh = load_model_mesh_from_glb(g.bytes());
    ASSERT_TRUE(mesh) << mesh.error().text();
    // Vertex (1, 0, 0): scaled by 2, moved by (1, 0, 0), then by the parent's (0, 2, 0).
    EXPECT_FLOAT_EQ(mesh->parts[0].vertices[1].position[0], 3.0f);
    EXPECT_FLOAT_EQ(mesh->parts[0].vertices[1].position[1], 2.0f);
    // The highest vertex is (0, 1, 0): 1 * 2 + 2 = 4. The bounds are thus measured after the
    // transforms of both nodes.
    EXPECT_FLOAT_EQ(mesh->bounds_max[1], 4.0f);
}

TEST(ModelLoading, ZeroOrBrokenNormalsBecomeZeroVectors) {
    auto g = TestGlb::triangle();
    // Drops the ready-made geometry but keeps nodes and materials. The four are cleared together
    // because accessors point at views, views at bytes and primitives at accessors; leftovers
    // would refer to data that is gone.
    g.bin.clear();
    g.doc["accessors"] = json::array();
    g.doc["bufferViews"] = json::array();
    g.primitives = json::array();
    const float inf = std::numeric_limits<float>::infinity();
    // Vertex 0 has a normal without length and vertex 1 an infinite one; neither can be scaled to
    // unit length. Vertex 2 is valid and shows that the replacement works per vertex.
    g.add_primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, inf, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
    auto mesh = load_model_mesh_from_glb(g.bytes());
    ASSERT_TRUE(mesh) << mesh.error().text();
    EXPECT_EQ(mesh->parts[0].vertices[0].normal, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(mesh->parts[0].vertices[1].normal, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(mesh->parts[0].vertices[2].normal, (std::array<float, 3>{0, 0, 1}));
}

TEST(ModelLoading, TwoPrimitivesOfOneMaterialStayTwoParts) {
    auto g = TestGlb::triangle("GBA_Shell");
    // The second triangle lies in the plane z = 1 and uses material 0 like the first. It must
    // arrive as its own part, after the first one.
    g.add_primitive({0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
    auto mesh = load_model_mesh_from_glb(g.bytes());
    ASSERT_TRUE(mesh) << mesh.error().text();
    ASSERT_EQ(mesh->parts.size(), 2u);
    EXPECT_EQ(mesh->parts[1].role, SurfaceRole::shell);
}

// One refused model and the exact message it must give. build is a plain function pointer, so the
// bytes are made when the test runs and not while the table is initialised. name becomes part of
// the test name and must be unique and free of spaces.
struct RefusalCase {
    const char* name;
    std::vector<std::uint8_t> (*build)();
    const char* message;
};

// Edits a triangle that would otherwise load, so the refusal can be put down to the edit.
std::vector<std::uint8_t> modified(void (*edit)(TestGlb&), int buffers = 1) {
    auto g = TestGlb::triangle();
    edit(g);
    return g.bytes(buffers);
}

const RefusalCase refusal_cases[] = {
    {"NotAGlb", [] { return std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'g', 'l', 'b'}; },
     "invalid embedded glTF model"},
    {"TwoBuffers", [] { return TestGlb::triangle().bytes(2); }, "expected one embedded model buffer"},
    {"NoDefaultScene", [] { return modified([](TestGlb& g) { g.doc.erase("scene"); }); }, "model has no default scene"},
    {"ZeroScaleWithoutMesh",
     [] {
         return modified([](TestGlb& g) {
             // The child has no mesh, yet its zero y scale must still be refused: transforms are
             // checked for nodes without geometry too. The valid mesh on the parent rules out the
             // message about missing geometry.
             g.doc["nodes"] = {{{"mesh", 0}, {"children", {1}}}, {{"scale", {1.0, 0.0, 1.0}}}};
         });
     },
     "invalid model transform"},
    {"EmptyNode", [] { return modified([](TestGlb& g) { g.doc["nodes"] = {json::object()}; }); },
     "model contains no geometry"},
    {"LineMode", [] { return modified([](TestGlb& g) { g.doc["meshes"][0]["primitives"][0]["mode"] = 1; }); },
     "only triangle model primitives are supported"},
    {"NoNormals",
     [] { return modified([](TestGlb& g) { g.doc["meshes"][0]["primitives"][0]["attributes"].erase("NORMAL"); }); },
     "missing model normals"},
    {"NoUvs",
     [] { return modified([](TestGlb& g) { g.doc["meshes"][0]["primitives"][0]["attributes"].erase("TEXCOORD_0"); }); },
     "missing model UVs"},
    {"NoIndices", [] { return modified([](TestGlb& g) { g.doc["meshes"][0]["primitives"][0].erase("indices"); }); },
     "missing model indices"},
    {"IncompleteTriangle", [] { return modified([](TestGlb& g) { g.doc["accessors"][2]["count"] = 2; }); },
     "incomplete model triangle"},
    {"NoMaterialName", [] { return modified([](TestGlb& g) { g.doc["materials"][0].erase("name"); }); },
     "model material has no semantic name"},
    {"MaterialOfOtherCase", [] { return TestGlb::triangle("gba_label").bytes(); }, "unmapped model material gba_label"},
};

class ModelRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ModelRefusal, FailsWithTheMessageOfTheBrokenRule) { EXPECT_EQ(failure(GetParam().build()), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(Cases, ModelRefusal, testing::ValuesIn(refusal_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ModelLoading, NonFiniteOrOutOfRangeVertexDataIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Builds a model from the given data with valid normals and returns its refusal message. The
    // bad values travel in the binary chunk, which matters for NaN, as JSON has no notation for
    // it.
    auto with = [](std::vector<float> positions, std::vector<float> uvs, std::vector<std::uint32_t> indices) {
        TestGlb g = TestGlb::triangle();
        g.bin.clear();
        g.doc["accessors"] = json::array();
        g.doc["bufferViews"] = json::array();
        g.primitives = json::array();
        g.add_primitive(positions, {0, 0, 1, 0, 0, 1, 0, 0, 1}, uvs, indices);
        return failure(g.bytes());
    };
    EXPECT_EQ(with({0, 0, nan, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}), "non-finite model vertex");
    EXPECT_EQ(with({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, nan, 1, 0, 0, 1}, {0, 1, 2}), "non-finite model vertex");
    // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(with({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 3}), "model index out of bounds");
    // Four UV numbers make two pairs for three positions.
    EXPECT_EQ(with({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0}, {0, 1, 2}), "model vertex attribute count mismatch");
}

}  // namespace
}  // namespace zelvo::launcher::models
