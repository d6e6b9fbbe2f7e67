// Builds the seven box and cartridge models from their physical dimensions and writes each one as a
// GLB document. Run at build time, so the shapes are reviewable as code rather than as binaries.
//
// Boxes are chamfered cuboids whose printed faces (front, back, spine) carry full 0..1 UV islands;
// cartridges are assembled from chamfered blocks (shell halves, circuit board, contacts, chips) with
// the label a hair proud of the shell. Details finer than a bevel (grip ribs, screw heads, the
// moulded lettering) are left out.
//
// Usage: zelvo_launcher_glb_generator <output folder>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Vec3 = std::array<double, 3>;

Vec3 operator+(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(Vec3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
// The vector must not have zero length, since its length is the divisor.
Vec3 normalized(Vec3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }
Vec3 axis(int i, double sign) {
    Vec3 v{0, 0, 0};
    v[i] = sign;
    return v;
}

// Sizes are written in millimetres and multiplied by this to give metres, the unit of glTF. Plain
// literals such as 0.005 in the builders are metres already.
constexpr double mm = 0.001;

struct Material {
    std::string name;
    std::array<double, 4> color;
    double roughness;
    bool clearcoat = false;
};

// One drawable piece with a single material, written as one glTF primitive. The arrays run in
// parallel, three floats of position, three of normal and two of uv per vertex, so add vertices
// only through vertex().
struct Part {
    int material = 0;
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint32_t> indices;

    std::uint32_t vertex(Vec3 p, Vec3 n, double u, double v) {
        // Taken before anything is appended: with 6 floats stored, two vertices exist and the new
        // one is number 2.
        const auto index = static_cast<std::uint32_t>(positions.size() / 3);
        for (int i = 0; i < 3; ++i) positions.push_back(static_cast<float>(p[i]));
        for (int i = 0; i < 3; ++i) normals.push_back(static_cast<float>(n[i]));
        uvs.push_back(static_cast<float>(u));
        uvs.push_back(static_cast<float>(v));
        return index;
    }
    // A triangle wound counter-clockwise seen from the side its normal points to.
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        auto p = [&](std::uint32_t i) { return Vec3{positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]}; };
        Vec3 n{normals[a * 3], normals[a * 3 + 1], normals[a * 3 + 2]};
        // A cross product pointing against the normal means the corners run clockwise, and
        // swapping two of them turns the triangle round. Callers can therefore pass corners in
        // either direction. Only the normal of a is looked at, so the three vertices should share
        // one.
        if (dot(cross(p(b) - p(a), p(c) - p(a)), n) < 0) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    // A flat quad; corners in order around its edge, uv given per corner.
    void quad(std::array<Vec3, 4> corner, Vec3 n, std::array<std::array<double, 2>, 4> uv) {
        std::uint32_t i[4];
        // Four new vertices per quad, not shared with its neighbours, so each face keeps its own
        // normal and edges stay sharp.
        for (int k = 0; k < 4; ++k) i[k] = vertex(corner[k], n, uv[k][0], uv[k][1]);
        triangle(i[0], i[1], i[2]);
        triangle(i[0], i[2], i[3]);
    }
};

// Up direction of the picture printed on a face with outward normal n.
struct FaceFrame {
    Vec3 up;
};

// A flat rectangle with outward normal n, centred at c, spanning half sizes along `right` and `up`,
// its UV island covering 0..1 with the origin at the top left as seen from outside.
void printed_rect(Part& part, Vec3 c, Vec3 n, Vec3 up, double half_right, double half_up) {
    // For the front, up +y and normal +z give right = +x; for the back, normal -z gives -x. The
    // picture thus reads the right way round from outside on either face.
    const Vec3 right = cross(up, n);
    // Corners go top left, top right, bottom right, bottom left, with v growing downwards to match
    // the uv list.
    part.quad({c - right * half_right + up * half_up, c + right * half_right + up * half_up,
               c + right * half_right - up * half_up, c - right * half_right - up * half_up},
              n, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
}

// Where each piece of a chamfered block goes: face i (axis, sign) to a part, strips and corners to
// the bevel part; a null part drops the piece.
struct BlockParts {
    // Pointers into a model's parts, not owned. Several faces may share one part, and the parts
    // must not move while this is in use.
    Part* faces[3][2] = {};  // [axis][0 negative, 1 positive]
    // A zero vector asks chamfered_block for its default direction.
    Vec3 face_up[3][2] = {};
    Part* bevels = nullptr;
};

// A cuboid centred at c with half extents h whose twelve edges are cut by a chamfer of width b.
void chamfered_block(const BlockParts& to, Vec3 c, Vec3 h, double b) {
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < 2; ++s) {
            Part* part = to.faces[a][s];
            if (!part) continue;
            const double sign = s ? 1.0 : -1.0;
            // The faces come first, each drawn at full distance from the centre but shrunk by b on
            // its four sides, which leaves room for the bevels.
            const Vec3 n = axis(a, sign);
            Vec3 up = to.face_up[a][s];
            // Side faces take +y as up. The top takes -z and the bottom +z, because +y would be
            // parallel to their normals and the cross product below would vanish.
            if (dot(up, up) == 0) up = a == 1 ? Vec3{0, 0, -sign} : Vec3{0, 1, 0};
            const Vec3 right = cross(up, n);
            // right is a unit vector along one axis, so the dot product picks that half extent and
            // fabs removes the sign. This holds only while up is an axis-aligned unit vector. A
            // half extent of 62.5 mm with a 1.2 mm chamfer gives 61.3 mm.
            const double half_right = std::fabs(dot(right, h)) - b;
            const double half_up = std::fabs(dot(up, h)) - b;
            printed_rect(*part, c + n * h[a], n, up, half_right, half_up);
        }
    // Without a chamfer the faces already meet at the edges, and strips and corners would have no
    // area.
    if (!to.bevels || b <= 0) return;
    Part& bevel = *to.bevels;
    // Strips along the edge between face (i, si) and face (j, sj), running along axis k.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            // The axis that is neither i nor j: for 0 and 2 it is 1. Three pairs with four sign
            // combinations give the twelve edges.
            const int k = 3 - i - j;
            for (int si = 0; si < 2; ++si)
                for (int sj = 0; sj < 2; ++sj) {
                    const double di = si ? 1 : -1, dj = sj ? 1 : -1;
                    const Vec3 n = normalized(axis(i, di) + axis(j, dj));
                    // on_i and on_j are distances outwards from the centre, mirrored by the signs
                    // of the edge; along is a signed offset on the axis of the edge.
                    auto point = [&](double on_i, double on_j, double along) {
                        Vec3 p = c;
                        p[i] += di * on_i;
                        p[j] += dj * on_j;
                        p[k] += along;
                        return p;
                    };
                    // The strip ends b short of the block's end, where the corner triangle takes
                    // over.
                    const double lk = h[k] - b;
                    bevel.quad({point(h[i], h[j] - b, -lk), point(h[i], h[j] - b, lk), point(h[i] - b, h[j], lk),
                                point(h[i] - b, h[j], -lk)},
                               n, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
                }
        }
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner choose the signs for x, y and z: corner 5, binary 101, is +x, -y, +z.
        const Vec3 s{(corner & 1) ? 1.0 : -1.0, (corner & 2) ? 1.0 : -1.0, (corner & 4) ? 1.0 : -1.0};
        const Vec3 n = normalized(s);
        std::uint32_t v[3];
        for (int a = 0; a < 3; ++a) {
            Vec3 p = c;
            // Vertex a keeps the full extent on axis a and is pulled in by b on the other two, so
            // it falls on a corner of face a, where the neighbouring strips end.
            for (int q = 0; q < 3; ++q) p[q] += s[q] * (q == a ? h[q] : h[q] - b);
            // One uv for all three vertices: a corner shows a single point of the texture.
            v[a] = bevel.vertex(p, n, 0.5, 0.5);
        }
        bevel.triangle(v[0], v[1], v[2]);
    }
}

struct Model {
    std::vector<Material> materials;
    std::vector<Part> parts;
    // Writes the indices as 16-bit numbers, so every part's vertex numbers must fit. The edges
    // part of a box has 3 faces, 12 strips and 8 corners: 12 + 48 + 24 = 84 vertices.
    bool short_indices = false;

    Part& part(int material) {
        // Growing the vector can move the parts and leave earlier references dangling. A builder
        // that keeps references reserves room for all its parts first; keep that number in step
        // with its calls to part().
        parts.push_back(Part{});
        parts.back().material = material;
        return parts.back();
    }
};

// Four-part box: front, back, spine and the remaining faces with every bevel. The spine is the face
// with outward normal spine_normal; its printed picture has spine_up as up.
Model build_box(Vec3 size_mm, Vec3 spine_normal, Vec3 spine_up, double bevel_mm, bool short_indices) {
    Model m;
    m.short_indices = short_indices;
    const std::array<double, 4> print{0.82, 0.82, 0.80, 1};
    m.materials = {{"Western_Box_Front", print, 0.42, true},
                   {"Western_Box_Back", print, 0.42, true},
                   {"Western_Box_Spine", print, 0.42, true},
                   {"Western_Box_Edges", {0.68, 0.66, 0.60, 1}, 0.42, true}};
    m.parts.reserve(4);
    Part& front = m.part(0);
    Part& back = m.part(1);
    Part& spine = m.part(2);
    Part& edges = m.part(3);
    BlockParts to;
    // Everything starts as edges, then front, back and spine replace their own faces. The spine is
    // set last, so it would win if it fell on the front or back.
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < 2; ++s) to.faces[a][s] = &edges;
    to.faces[2][1] = &front;
    to.faces[2][0] = &back;
    // Finds the axis from the first component that is not zero, so the normal must be
    // axis-aligned: {0, 1, 0} gives axis 1, side 1, the top; {-1, 0, 0} gives axis 0, side 0, the
    // left.
    int spine_axis = spine_normal[0] != 0 ? 0 : (spine_normal[1] != 0 ? 1 : 2);
    int spine_side = dot(spine_normal, axis(spine_axis, 1)) > 0 ? 1 : 0;
    to.faces[spine_axis][spine_side] = &spine;
    to.face_up[spine_axis][spine_side] = spine_up;
    to.bevels = &edges;
    // Turns full millimetre sizes into half extents in metres: 179 mm becomes 0.0895.
    chamfered_block(to, {0, 0, 0}, size_mm * (0.5 * mm), bevel_mm * mm);
    return m;
}

// The Japanese SNES box: six plain quads, front, back, spine on the left, then right, top, bottom.
Model build_box_proxy() {
    Model m;
    const std::array<double, 4> colour{0.76, 0.74, 0.70, 1};
    m.materials = {{"Western_Box_Front", colour, 0.8},
                   {"Western_Box_Back", colour, 0.8},
                   {"Western_Box_Spine", colour, 0.8},
                   {"Western_Box_Edges", colour, 0.8}};
    const Vec3 h = Vec3{105, 190, 30} * (0.5 * mm);
    // Each call makes its own part and uses the reference at once, so nothing needs reserving
    // here. The last three share material 3 but stay separate parts.
    printed_rect(m.part(0), {0, 0, h[2]}, {0, 0, 1}, {0, 1, 0}, h[0], h[1]);
    printed_rect(m.part(1), {0, 0, -h[2]}, {0, 0, -1}, {0, 1, 0}, h[0], h[1]);
    // On the left and right faces the horizontal direction is the depth, hence h[2] as the first
    // half size.
    printed_rect(m.part(2), {-h[0], 0, 0}, {-1, 0, 0}, {0, 1, 0}, h[2], h[1]);
    printed_rect(m.part(3), {h[0], 0, 0}, {1, 0, 0}, {0, 1, 0}, h[2], h[1]);
    printed_rect(m.part(3), {0, h[1], 0}, {0, 1, 0}, {0, 0, -1}, h[0], h[2]);
    printed_rect(m.part(3), {0, -h[1], 0}, {0, -1, 0}, {0, 0, 1}, h[0], h[2]);
    return m;
}

// Sends a whole block to one part; a caller may then null a face that should be left out.
BlockParts all_faces(Part& part) {
    BlockParts to;
    for (auto& axis_faces : to.faces) axis_faces[0] = axis_faces[1] = &part;
    to.bevels = &part;
    return to;
}

// North American SNES cartridge: the label wraps from the front over the top edge; the texture v
// below `fold` lies on the top.
Model build_ntsc_cartridge() {
    Model m;
    m.materials = {{"NTSC_Purchased_Hardware", {0.58, 0.60, 0.64, 1}, 0.27},
                   {"NTSC_Purchased_Shell", {0.67, 0.68, 0.71, 1}, 0.72},
                   {"NTSC_Label", {1, 1, 1, 1}, 0.18}};
    m.parts.reserve(3);
    const Vec3 h = Vec3{135.41, 87.57, 20.05} * (0.5 * mm);
    const double proud = 0.1 * mm, bevel = 2.0 * mm;
    Part& hardware = m.part(0);
    Part& shell = m.part(1);
    Part& label = m.part(2);
    // Shell: full width; its top and front stop short by the label's thickness, its back by the
    // screw heads'.
    const Vec3 shell_min{-h[0], -h[1], -h[2] + proud}, shell_max{h[0], h[1] - proud, h[2] - proud};
    chamfered_block(all_faces(shell), (shell_min + shell_max) * 0.5, (shell_max - shell_min) * 0.5, bevel);
    // Two screw heads on the back.
    for (double x : {-0.03, 0.03}) {
        BlockParts screw = all_faces(hardware);
        // This face rests against the back of the shell and would not be seen.
        screw.faces[2][1] = nullptr;
        chamfered_block(screw, {x, -0.02, -h[2] + proud * 0.5}, {2.5 * mm, 2.5 * mm, proud * 0.5}, 0.0);
    }
    // Label: top strip, the bevel, then the front, as one continuous UV island.
    const double label_half_width = 50 * mm;
    const double top_depth = 9 * mm;
    const double front_bottom = -30 * mm;
    const double y_top = h[1], z_front = h[2];
    // The front of the label runs from below the bevel to 30 mm under the centre: 43.785 - 2 + 30
    // = 71.785 mm.
    const double front_length = (y_top - bevel) - front_bottom;
    // The chamfer takes the same width off both faces, so its slope is the diagonal: 2 mm gives
    // about 2.83 mm.
    const double bevel_length = bevel * std::sqrt(2.0);
    const double fold = 0.15909091;
    // Bevel and front share the v range after fold in proportion to their lengths, so the picture
    // is not stretched at the bend. 2.83 of 74.61 mm puts the end of the bevel at about 0.191.
    const double v_bevel_end = fold + (1 - fold) * bevel_length / (bevel_length + front_length);
    const double x0 = -label_half_width, x1 = label_half_width;
    label.quad({Vec3{x0, y_top, z_front - bevel - top_depth},
                {x1, y_top, z_front - bevel - top_depth},
                {x1, y_top, z_front - bevel},
                {x0, y_top, z_front - bevel}},
               {0, 1, 0}, {{{0, 0}, {1, 0}, {1, fold}, {0, fold}}});
    // Starts at the same edge and the same v as the top strip ends with, which keeps the picture
    // continuous; only the normal differs.
    label.quad({Vec3{x0, y_top, z_front - bevel},
                {x1, y_top, z_front - bevel},
                {x1, y_top - bevel, z_front},
                {x0, y_top - bevel, z_front}},
               normalized({0, 1, 1}), {{{0, fold}, {1, fold}, {1, v_bevel_end}, {0, v_bevel_end}}});
    label.quad({Vec3{x0, y_top - bevel, z_front},
                {x1, y_top - bevel, z_front},
                {x1, front_bottom, z_front},
                {x0, front_bottom, z_front}},
               {0, 0, 1}, {{{0, v_bevel_end}, {1, v_bevel_end}, {1, 1}, {0, 1}}});
    return m;
}

// Japanese and European SNES cartridge: the board's edge with its contacts shows below the shell.
Model build_pal_cartridge() {
    Model m;
    m.materials = {{"PAL_Purchased_Shell", {0.67, 0.68, 0.71, 1}, 0.72},
                   {"PAL_Purchased_Rear_Label", {0.67, 0.68, 0.70, 1}, 0.48},
                   {"PAL_Purchased_PCB", {0.12, 0.25, 0.16, 1}, 0.52},
                   {"PAL_Purchased_Hardware", {0.58, 0.60, 0.64, 1}, 0.27},
                   {"PAL_Label", {1, 1, 1, 1}, 0.18}};
    m.parts.reserve(5);
    const Vec3 h = Vec3{127, 86, 20} * (0.5 * mm);
    const double proud = 0.1 * mm, board_drop = 4 * mm;
    Part& shell = m.part(0);
    Part& rear = m.part(1);
    Part& board = m.part(2);
    Part& contacts = m.part(3);
    Part& label = m.part(4);
    // The bottom is raised by board_drop to leave the board's edge in view. Front and back give
    // way 0.1 mm for the two labels.
    const Vec3 shell_min{-h[0], -h[1] + board_drop, -h[2] + proud}, shell_max{h[0], h[1], h[2] - proud};
    chamfered_block(all_faces(shell), (shell_min + shell_max) * 0.5, (shell_max - shell_min) * 0.5, 2.5 * mm);
    printed_rect(rear, {0, 0.005, -h[2]}, {0, 0, -1}, {0, 1, 0}, 40 * mm, 22 * mm);
    const double board_half_depth = 0.6 * mm, board_half_width = 45 * mm;
    // The board reaches from the model's bottom at -43 mm up to -38 mm, 1 mm inside the shell that
    // starts at -39 mm, so no gap shows between them.
    const double board_y = -h[1] + board_drop * 0.5 + 0.5 * mm;
    chamfered_block(all_faces(board), {0, board_y, 0},
                    {board_half_width, board_drop * 0.5 + 0.5 * mm, board_half_depth}, 0.0);
    for (int i = 0; i < 16; ++i) {
        // Spreads 16 contacts evenly from 3 mm inside one end to 3 mm inside the other: -42 to 42
        // mm in steps of 5.6 mm. The divisor is the number of gaps, one less than the contacts.
        const double x = -board_half_width + 3 * mm + i * (2 * board_half_width - 6 * mm) / 15.0;
        for (double side : {-1.0, 1.0}) {
            const Vec3 n{0, 0, side};
            // Lifted 0.02 mm off the board so that the two surfaces do not fight for the same
            // depth.
            printed_rect(contacts, {x, -h[1] + 1.8 * mm, side * (board_half_depth + 0.02 * mm)}, n, {0, 1, 0}, 0.8 * mm,
                         1.6 * mm);
        }
    }
    printed_rect(label, {0, 0.008, h[2]}, {0, 0, 1}, {0, 1, 0}, 52 * mm, 26 * mm);
    return m;
}

// GBA cartridge: two chips and the contacts on the board, the board, the label and the two shell
// halves.
Model build_gba_cartridge() {
    Model m;
    m.materials = {{"GBA_Chip", {0.015, 0.015, 0.017, 1}, 0.8},
                   {"GBA_Hardware", {0.22, 0.22, 0.24, 1}, 0.38},
                   {"GBA_PCB", {0.025, 0.08, 0.038, 1}, 0.72},
                   {"GBA_Label", {0.8, 0.8, 0.8, 1}, 0.52},
                   {"GBA_Shell", {0.08, 0.085, 0.09, 1}, 0.48}};
    m.parts.reserve(7);
    const Vec3 h = Vec3{57, 32.96, 6.23} * (0.5 * mm);
    const double proud = 0.05 * mm, board_drop = 2.0 * mm;
    Part& chip_a = m.part(0);
    // The chips share a material but are separate parts, as are the shell halves below, so seven
    // parts are made from five materials.
    Part& chip_b = m.part(0);
    Part& hardware = m.part(1);
    Part& board = m.part(2);
    Part& label = m.part(3);
    Part& front_shell = m.part(4);
    Part& back_shell = m.part(4);
    const double board_half_depth = 0.4 * mm;
    // Centred half its own thickness above the board's face, so the chip stands on it: from 0.4 to
    // 1.4 mm.
    chamfered_block(all_faces(chip_a), {-0.008, 0.002, board_half_depth + 0.5 * mm}, {6 * mm, 5 * mm, 0.5 * mm}, 0);
    chamfered_block(all_faces(chip_b), {0.010, 0.004, board_half_depth + 0.4 * mm}, {4 * mm, 3 * mm, 0.4 * mm}, 0);
    const double board_half_width = 24 * mm;
    chamfered_block(all_faces(board), {0, -h[1] + 8 * mm, 0}, {board_half_width, 8 * mm, board_half_depth}, 0);
    for (int i = 0; i < 16; ++i) {
        // The same spacing rule as on the other cartridge with a 2 mm inset: -22 to 22 mm, on the
        // front side only.
        const double x = -board_half_width + 2 * mm + i * (2 * board_half_width - 4 * mm) / 15.0;
        printed_rect(hardware, {x, -h[1] + 1.5 * mm, board_half_depth + 0.02 * mm}, {0, 0, 1}, {0, 1, 0}, 0.6 * mm,
                     1.2 * mm);
    }
    printed_rect(label, {0, 0.003, h[2]}, {0, 0, 1}, {0, 1, 0}, 23 * mm, 11 * mm);
    const double top = h[1], bottom = -h[1] + board_drop;
    // The shell ends 2 mm above the board's edge, so it is no longer centred on the origin: 16.48
    // down to -14.48 mm gives a middle of 1 mm and a half height of 15.48 mm.
    const double mid_y = (top + bottom) * 0.5, half_y = (top - bottom) * 0.5;
    // The front half runs from z = 0 to 0.05 mm short of the label. The back half below takes the
    // full depth, as nothing lies on it.
    const double front_half = (h[2] - proud) * 0.5;
    chamfered_block(all_faces(front_shell), {0, mid_y, front_half}, {h[0], half_y, front_half}, 1.0 * mm);
    chamfered_block(all_faces(back_shell), {0, mid_y, -h[2] * 0.5}, {h[0], half_y, h[2] * 0.5}, 1.0 * mm);
    // The lowest point of the model is the board's edge.
    return m;
}

// GLB chunks must be a multiple of four bytes long, and so must the offsets of 32-bit values: 6
// bytes grow to 8, while 8 stay 8.
void align(std::vector<std::uint8_t>& bytes, std::uint8_t fill) {
    while (bytes.size() % 4) bytes.push_back(fill);
}

template <typename T>
void append(std::vector<std::uint8_t>& bytes, const std::vector<T>& values) {
    // Copies the values as they lie in memory, so the numbers take the byte order of the machine
    // that runs the generator; GLB wants little-endian.
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
}

std::vector<std::uint8_t> encode_glb(const Model& m, const std::string& name) {
    using nlohmann::json;
    // Collects the binary chunk while the JSON arrays describe it. Each part appends positions,
    // normals, uvs and then indices, and later entries refer to earlier ones by their place in
    // these arrays.
    std::vector<std::uint8_t> bin;
    json views = json::array(), accessors = json::array(), primitives = json::array(), materials = json::array();
    auto add_view = [&](std::size_t offset, std::size_t length, int target) {
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}, {"target", target}});
        return static_cast<int>(views.size() - 1);
    };
    for (const auto& part : m.parts) {
        const std::size_t count = part.positions.size() / 3;
        // Starting at the infinities lets the first vertex set both bounds. A part without
        // vertices would keep them, and JSON has no way to write infinity.
        std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], part.positions[i * 3 + c]);
                hi[c] = std::max(hi[c], part.positions[i * 3 + c]);
            }
        int attribute[3];
        const std::vector<float>* arrays[3] = {&part.positions, &part.normals, &part.uvs};
        const char* types[3] = {"VEC3", "VEC3", "VEC2"};
        for (int a = 0; a < 3; ++a) {
            const std::size_t offset = bin.size();
            append(bin, *arrays[a]);
            json accessor = {{"bufferView", add_view(offset, arrays[a]->size() * 4, 34962)},
                             {"componentType", 5126},
                             {"count", count},
                             {"type", types[a]}};
            // glTF requires the bounds on positions; the other attributes do without.
            if (a == 0) {
                accessor["min"] = lo;
                accessor["max"] = hi;
            }
            accessors.push_back(accessor);
            attribute[a] = static_cast<int>(accessors.size() - 1);
        }
        const std::size_t index_offset = bin.size();
        if (m.short_indices) {
            std::vector<std::uint16_t> narrow(part.indices.begin(), part.indices.end());
            append(bin, narrow);
        } else {
            append(bin, part.indices);
        }
        // Measured before the padding, so the view covers only real indices. The padding then puts
        // the next part's floats on a multiple of four.
        const std::size_t index_bytes = bin.size() - index_offset;
        align(bin, 0);
        accessors.push_back({{"bufferView", add_view(index_offset, index_bytes, 34963)},
                             {"componentType", m.short_indices ? 5123 : 5125},
                             {"count", part.indices.size()},
                             {"type", "SCALAR"}});
        primitives.push_back(
            {{"attributes", {{"POSITION", attribute[0]}, {"NORMAL", attribute[1]}, {"TEXCOORD_0", attribute[2]}}},
             {"indices", static_cast<int>(accessors.size() - 1)},
             {"material", part.material},
             {"mode", 4}});
    }
    // Remembers whether any material used the extension, since glTF wants it listed once for the
    // whole document.
    bool clearcoat = false;
    for (const auto& material : m.materials) {
        json entry = {
            {"name", material.name},
            {"pbrMetallicRoughness",
             {{"baseColorFactor", material.color}, {"metallicFactor", 0.0}, {"roughnessFactor", material.roughness}}}};
        if (material.clearcoat) {
            entry["extensions"] = {{"KHR_materials_clearcoat", {{"clearcoatFactor", 0.35}}}};
            clearcoat = true;
        }
        materials.push_back(entry);
    }
    json doc = {{"asset", {{"version", "2.0"}, {"generator", "zelvo launcher model generator"}}},
                {"scene", 0},
                {"scenes", {{{"nodes", {0}}}}},
                {"nodes", {{{"mesh", 0}, {"name", name}}}},
                {"meshes", {{{"name", name}, {"primitives", primitives}}}},
                {"materials", materials},
                {"accessors", accessors},
                {"bufferViews", views},
                {"buffers", {{{"byteLength", bin.size()}}}}};
    if (clearcoat) doc["extensionsUsed"] = {"KHR_materials_clearcoat"};
    std::string text = doc.dump();
    std::vector<std::uint8_t> json_chunk(text.begin(), text.end());
    // Spaces keep the padded text valid JSON, where zero bytes would not.
    align(json_chunk, ' ');
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::uint32_t v) {
        // Lowest byte first, whatever the machine: 2 is written as 02 00 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The 12-byte file header, an 8-byte heading per chunk and both padded bodies: 1000 bytes of
    // JSON and 5000 of data make 6028.
    const auto total = static_cast<std::uint32_t>(12 + 8 + json_chunk.size() + 8 + bin.size());
    u32(0x46546C67);  // "glTF"
    u32(2);
    u32(total);
    u32(static_cast<std::uint32_t>(json_chunk.size()));
    u32(0x4E4F534A);  // "JSON"
    out.insert(out.end(), json_chunk.begin(), json_chunk.end());
    // Already a multiple of four, because the binary data is padded after each part's indices.
    u32(static_cast<std::uint32_t>(bin.size()));
    u32(0x004E4942);  // "BIN\0"
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        // Wrong usage returns 2 and a failed write 1, so a build step can tell them apart.
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    struct Entry {
        const char* name;
        Model model;
    };
    // All models are built before the first file is written. The name serves as file name and as
    // mesh and node name inside the document.
    const Entry entries[] = {
        {"western_box", build_box({179, 128, 31}, {0, 1, 0}, {1, 0, 0}, 1.5, true)},
        {"japanese_box_proxy", build_box_proxy()},
        {"gba_box", build_box({125, 125, 25}, {-1, 0, 0}, {0, 1, 0}, 1.2, false)},
        {"gba_japanese_box", build_box({138, 88, 22}, {0, 1, 0}, {1, 0, 0}, 1.2, false)},
        {"ntsc_cartridge", build_ntsc_cartridge()},
        {"pal_cartridge", build_pal_cartridge()},
        {"gba_cartridge", build_gba_cartridge()},
    };
    for (const auto& entry : entries) {
        const auto bytes = encode_glb(entry.model, entry.name);
        const auto path = folder / (std::string(entry.name) + ".glb");
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened is caught here too, since writing to it leaves the
        // stream failed. The run stops there; files written before it stay in the folder.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
