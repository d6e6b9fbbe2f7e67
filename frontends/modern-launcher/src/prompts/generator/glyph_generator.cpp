// Draws the launcher's 58 prompt glyphs at build time: solid white key caps and gamepad buttons
// with their legends cut out, on a transparent background, written as 4-bit palette PNGs whose
// palette holds white at 16 levels of alpha. Each drawing fills exactly the content box of the
// glyph table; the generator refuses to write an image that does not.
//
// Usage: zelvo_launcher_glyph_generator <output folder>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "prompts/glyph_table.hpp"

namespace {

using zelvo::launcher::prompts::glyph_count;
using zelvo::launcher::prompts::glyph_size;
using zelvo::launcher::prompts::PROMPT_GLYPHS;

using Shape = std::function<bool(double, double)>;

// A 5 x 7 pixel font for the legends: capitals, digits and "/".
struct Letter {
    char c;
    // Top row first; '#' marks a set pixel. Every row needs five characters, because legend reads
    // columns 0 to 4 without checking the length.
    std::array<std::string_view, 7> rows;
};
// 26 capitals, 10 digits and the slash make 37; the array size has to grow with each added letter.
constexpr std::array<Letter, 37> font = {{
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
}};

// Null for a character the font lacks, lower-case letters included; legend then leaves its place
// blank.
const Letter* find_letter(char c) {
    for (const auto& letter : font) {
        if (letter.c == c) return &letter;
    }
    return nullptr;
}

// The point is clamped to the rectangle shrunk by r on each side and must lie within r of the
// result, which rounds only the corners. With bounds 16 to 112 and r = 14, the point (17, 17)
// clamps to (30, 30); the squared distance 338 exceeds 196, so it is outside. r may be at most
// half the shorter side, or std::clamp gets crossed limits. With r = 0 the shape is a plain
// rectangle.
Shape rounded_rect(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) {
        // The right and bottom edges are excluded, so neighbouring font cells meet without
        // overlapping.
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        const double cx = std::clamp(x, x0 + r, x1 - r);
        const double cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

Shape disc(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// Even-odd test: a ray runs from the point to the right, and each edge it crosses flips the
// answer. Starting j at the last point closes the outline.
Shape polygon(std::vector<std::array<double, 2>> points) {
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            // The first condition holds only when the edge's ends lie on different sides of y, so
            // yj - yi is never zero in the division.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
    };
}

// False everywhere for an empty list, which as a cut removes nothing.
Shape any_of(std::vector<Shape> shapes) {
    return [shapes = std::move(shapes)](double x, double y) {
        return std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) { return s(x, y); });
    };
}

// Text in the pixel font centred on (cx, cy), at the largest whole scale that fits width x height.
Shape legend(std::string_view text, double cx, double cy, double width, double height) {
    const auto n = static_cast<double>(text.size());
    // Each letter takes five columns and a one-column gap, with no gap after the last: "ENTER"
    // needs 29.
    const double columns = 6 * n - 1;
    // In a box 76 wide and 68 high, "ENTER" gets min(6, 2, 9) = 2 and "F2", 11 columns wide, gets
    // min(6, 6, 9) = 6. If the box is too small for scale 1, k is 0 and the legend disappears.
    const double k = std::min({6.0, std::floor(width / columns), std::floor(height / 7)});
    // Whole-number origins together with the whole scale put the cell edges on pixel borders,
    // which keeps the letters sharp. "ENTER" at scale 2 is 58 wide and starts at 64 - 29 = 35.
    const double left = std::round(cx - columns * k / 2);
    const double top = std::round(cy - 7 * k / 2);
    std::vector<Shape> cells;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Letter* letter = find_letter(text[i]);
        // The position comes from i, so a skipped character still takes up its six columns.
        if (letter == nullptr) continue;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (letter->rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] != '#') continue;
                const double x = left + (static_cast<double>(i) * 6 + col) * k;
                const double y = top + row * k;
                cells.push_back(rounded_rect(x, y, x + k, y + k, 0));
            }
        }
    }
    return any_of(std::move(cells));
}

// An arrow pointing in direction (dx, dy), centred on (cx, cy), `size` long.
Shape arrow(double cx, double cy, double size, int dx, int dy) {
    // The tip lies h ahead of the centre and the tail h behind it. The shaft is 0.24 of the size
    // wide and the head 0.72.
    const double h = size / 2;
    // Drawn pointing right, then turned.
    const std::vector<std::array<double, 2>> right = {{-h, -size * 0.12},
                                                      {0.05 * size, -size * 0.12},
                                                      {0.05 * size, -size * 0.36},
                                                      {h, 0},
                                                      {0.05 * size, size * 0.36},
                                                      {0.05 * size, size * 0.12},
                                                      {-h, size * 0.12}};
    // y grows downwards, so up is (0, -1): the tip (h, 0) turns into (cx, cy - h). The direction
    // must have length 1, as a longer one would also scale the arrow.
    std::vector<std::array<double, 2>> points;
    for (const auto& [x, y] : right) {
        // (1, 0) -> (dx, dy): rotate by the direction's angle.
        points.push_back({cx + x * dx - y * dy, cy + x * dy + y * dx});
    }
    return polygon(std::move(points));
}

// The base is as wide as size and the depth is 0.6 of it, with (cx, cy) midway between base and
// tip. It is turned in the same way as arrow.
Shape triangle(double cx, double cy, double size, int dx, int dy) {
    const double h = size / 2;
    const std::vector<std::array<double, 2>> right = {{-h * 0.6, -h}, {h * 0.6, 0}, {-h * 0.6, h}};
    std::vector<std::array<double, 2>> points;
    for (const auto& [x, y] : right) points.push_back({cx + x * dx - y * dy, cy + x * dy + y * dx});
    return polygon(std::move(points));
}

// A point is painted when it is in body and not in cut, so parts of cut that reach outside body
// have no effect.
struct Drawing {
    Shape body;
    Shape cut;
};

// main checks the same two columns as plain numbers, so both places have to change together. cross
// also uses r as its bottom edge.
constexpr double l = 16, r = 112;  // every drawing spans columns 16 to 111

Drawing key_cap(double top, double bottom, Shape cut) { return {rounded_rect(l, top, r, bottom, 14), std::move(cut)}; }

// The legend's box is 76 wide, 10 less than the cap on each side, and 28 lower than the cap. The
// default rows give the full 96 x 96 cap; a glyph with other rows in the table has to pass its
// own, or main rejects the drawing.
Drawing key_word(std::string_view word, double top = 16, double bottom = 112) {
    return key_cap(top, bottom, legend(word, 64, (top + bottom) / 2, 76, (bottom - top) - 28));
}

// Four dots are cut 24 from the centre, and the one in direction (dx, dy) is larger. For (1, 0)
// the dot at (88, 64) has radius 13 and the others 6.
Drawing face_button(int dx, int dy) {
    std::vector<Shape> dots;
    for (const auto [x, y] : {std::array{0, 1}, std::array{1, 0}, std::array{-1, 0}, std::array{0, -1}}) {
        const bool active = x == dx && y == dy;
        dots.push_back(disc(64 + 24.0 * x, 64 + 24.0 * y, active ? 13 : 6));
    }
    return {disc(64, 64, 48), any_of(std::move(dots))};
}

// Two bars, each 36 wide and centred on 64, which together span 16 to 112 both ways.
Shape cross() { return any_of({rounded_rect(l, 46, r, 82, 8), rounded_rect(46, 16, 82, r, 8)}); }

// Each direction gets a triangle 31 from the centre, inside its arm and pointing outwards; up puts
// it at (64, 33).
Drawing dpad(std::vector<std::array<int, 2>> directions, double size) {
    std::vector<Shape> marks;
    for (const auto& [x, y] : directions) marks.push_back(triangle(64 + 31.0 * x, 64 + 31.0 * y, size, x, y));
    return {cross(), any_of(std::move(marks))};
}

// Chooses by the glyph's first name alone. A name of several characters that matches no line falls
// through to the HOME disc, so a new table entry of that kind needs its own line here.
Drawing drawing_for(std::size_t id) {
    const auto& glyph = PROMPT_GLYPHS[id];
    const double top = glyph.first_row, bottom = glyph.end_row;
    const std::string_view name = glyph.names[0];
    if (name == "ArrowLeft") return key_cap(top, bottom, arrow(64, 64, 56, -1, 0));
    if (name == "ArrowRight") return key_cap(top, bottom, arrow(64, 64, 56, 1, 0));
    if (name == "ArrowUp") return key_cap(top, bottom, arrow(64, 64, 56, 0, -1));
    if (name == "ArrowDown") return key_cap(top, bottom, arrow(64, 64, 56, 0, 1));
    // The words drawn without top and bottom use rows 16 to 112, so their table entries must have
    // those rows too.
    if (name == "Escape") return key_word("ESC");
    if (name == "Enter") return key_word("ENTER");
    if (name == "Tab") return key_word("TAB");
    if (name == "F2") return key_word("F2");
    if (name == "Slash") return key_word("/");
    if (name == "Backspace") return key_cap(top, bottom, arrow(64, 64, 48, -1, 0));
    if (name == "Delete") return key_word("DEL");
    if (name == "PageUp") return key_word("PGUP");
    if (name == "PageDown") return key_word("PGDN");
    if (name == "Space") return key_word("SPACE", top, bottom);
    // Letters and digits serve as their own legend. A character missing from the font would leave
    // a blank cap, which main does not notice because it measures only the outer extent.
    if (name.size() == 1) return key_word(name);
    if (name == "South") return face_button(0, 1);
    if (name == "East") return face_button(1, 0);
    if (name == "West") return face_button(-1, 0);
    if (name == "North") return face_button(0, -1);
    // All four marks are shown here, at size 14; the single directions below use 22.
    if (name == "D-pad") return dpad({{0, -1}, {0, 1}, {-1, 0}, {1, 0}}, 14);
    if (name == "DPadUp") return dpad({{0, -1}}, 22);
    if (name == "DPadDown") return dpad({{0, 1}}, 22);
    if (name == "DPadLeft") return dpad({{-1, 0}}, 22);
    if (name == "DPadRight") return dpad({{1, 0}}, 22);
    // In a box 70 wide, "SEL" with 17 columns gets scale 4 and "START" with 29 columns gets scale
    // 2.
    if (name == "Select") return {rounded_rect(l, top, r, bottom, 30), legend("SEL", 64, 64, 70, 40)};
    if (name == "Start") return {rounded_rect(l, top, r, bottom, 30), legend("START", 64, 64, 70, 40)};
    if (name == "LeftThumb") return {rounded_rect(l, top, r, bottom, 46), legend("LS", 64, 60, 60, 40)};
    if (name == "RightThumb") return {rounded_rect(l, top, r, bottom, 46), legend("RS", 64, 60, 60, 40)};
    if (name == "LeftTrigger") return {rounded_rect(l, top, r, bottom, 20), legend("LB", 64, 64, 60, 36)};
    if (name == "RightTrigger") return {rounded_rect(l, top, r, bottom, 20), legend("RB", 64, 64, 60, 36)};
    if (name == "LeftTrigger2") return {rounded_rect(l, top, r, bottom, 32), legend("LT", 64, 66, 60, 42)};
    if (name == "RightTrigger2") return {rounded_rect(l, top, r, bottom, 32), legend("RT", 64, 66, 60, 42)};
    return {disc(64, 64, 48), legend("HOME", 64, 64, 64, 30)};  // Mode
}

// Coverage from 4 x 4 samples per pixel, as one of 16 alpha levels (any coverage is visible).
std::vector<std::uint8_t> rasterise(const Drawing& drawing) {
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(glyph_size) * glyph_size, 0);
    for (std::uint32_t y = 0; y < glyph_size; ++y) {
        for (std::uint32_t x = 0; x < glyph_size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel, never on its
                    // border, so an edge on a whole pixel gives full or no coverage.
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    if (drawing.body(px, py) && !drawing.cut(px, py)) ++hits;
                }
            }
            // Maps 0 to 16 hits onto 0 to 15: 16 hits give 15, and 8 give 7.5, rounded to 8. A
            // single hit still gives 1, so main's search for non-zero levels finds every touched
            // pixel.
            const int level = hits == 0 ? 0 : std::max(1, static_cast<int>(std::lround(hits * 15.0 / 16.0)));
            levels[static_cast<std::size_t>(y) * glyph_size + x] = static_cast<std::uint8_t>(level);
        }
    }
    return levels;
}

// Expects glyph_size x glyph_size levels of 0 to 15, which are used directly as palette indices.
// False when the file cannot be opened, libpng reports an error or closing fails.
bool write_png(const std::string& path, const std::vector<std::uint8_t>& levels) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error in the calls below by jumping back here with a non-zero result, so
    // this branch frees its structures and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, glyph_size, glyph_size, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 16> palette{};
    std::array<png_byte, 16> alpha{};
    // Every entry is white and only alpha varies: 17 times the index spreads 0 to 15 evenly over 0
    // to 255.
    for (int i = 0; i < 16; ++i) {
        palette[static_cast<std::size_t>(i)] = {255, 255, 255};
        alpha[static_cast<std::size_t>(i)] = static_cast<png_byte>(i * 17);
    }
    png_set_PLTE(png, info, palette.data(), 16);
    png_set_tRNS(png, info, alpha.data(), 16, nullptr);
    png_set_text_compression_level(png, 9);
    png_write_info(png, info);
    std::vector<png_byte> row(glyph_size / 2);
    for (std::uint32_t y = 0; y < glyph_size; ++y) {
        for (std::uint32_t x = 0; x < glyph_size; x += 2) {
            const auto at = static_cast<std::size_t>(y) * glyph_size + x;
            // Two pixels share a byte, the left one in the high four bits as PNG requires: levels
            // 15 and 1 give 0xF1. This needs an even glyph_size.
            row[x / 2] = static_cast<png_byte>((levels[at] << 4) | levels[at + 1]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing writes out what is still buffered, so a full disk may show up only here.
    return std::fclose(file) == 0;
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first glyph that does not fit or cannot be written;
// images written before that stay. The output folder must already exist.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (std::size_t id = 0; id < glyph_count; ++id) {
        const auto levels = rasterise(drawing_for(id));
        // The visible pixels must span the glyph's content box exactly.
        std::uint32_t x0 = glyph_size, y0 = glyph_size, x1 = 0, y1 = 0;
        for (std::uint32_t y = 0; y < glyph_size; ++y) {
            for (std::uint32_t x = 0; x < glyph_size; ++x) {
                if (levels[static_cast<std::size_t>(y) * glyph_size + x] == 0) continue;
                // x1 and y1 are one past the last visible pixel, to match end_row and the 112
                // below. A drawing with nothing visible keeps x0 at glyph_size and fails the
                // check.
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
        }
        const auto& glyph = PROMPT_GLYPHS[id];
        if (x0 != 16 || x1 != 112 || y0 != glyph.first_row || y1 != glyph.end_row) {
            std::fprintf(stderr, "glyph %zu (%s) covers %u..%u x %u..%u, not its content box\n", id,
                         std::string(glyph.names[0]).c_str(), x0, x1, y0, y1);
            return 1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/glyph-%02zu.png", id);
        if (!write_png(std::string(argv[1]) + name, levels)) {
            std::fprintf(stderr, "cannot write %s%s\n", argv[1], name);
            return 1;
        }
    }
    return 0;
}
