// Build-time maker of the toolkit's embedded files: WOFF faces unwrapped to TrueType, SVG icons rendered to
// PNG, the input-prompt glyphs and box models drawn by rule, and the C++ table of every file with its
// SHA-256, sorted by path in byte order.

#include <openssl/sha.h>
#include <sys/stat.h>
#include <zlib.h>
#include <QtCore/QByteArray>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtSvg/QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

bool read_file(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool write_file(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}
std::uint16_t be16(const Bytes& b, std::size_t at) { return std::uint16_t((b[at] << 8) | b[at + 1]); }
void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void put32le(Bytes& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(std::uint8_t(v >> s));
}

// WOFF 1.0 keeps the sfnt tables, each zlib-compressed when that made it smaller; the TrueType file is the
// same tables behind a plain offset table.
int woff_to_ttf(const std::string& in, const std::string& out) {
    Bytes w;
    if (!read_file(in, w) || w.size() < 44 || be32(w, 0) != 0x774F4646) {
        std::cerr << "not a WOFF file: " << in << "\n";
        return 1;
    }
    std::uint32_t flavor = be32(w, 4);
    std::uint16_t count = be16(w, 12);
    struct Table {
        std::uint32_t tag, checksum;
        Bytes data;
    };
    std::vector<Table> tables;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::size_t e = 44 + std::size_t(i) * 20;
        if (e + 20 > w.size()) return 1;
        std::uint32_t offset = be32(w, e + 4), comp = be32(w, e + 8), orig = be32(w, e + 12);
        if (std::size_t(offset) + comp > w.size()) return 1;
        Table t{be32(w, e), be32(w, e + 16), Bytes(orig)};
        if (comp < orig) {
            uLongf len = orig;
            if (uncompress(t.data.data(), &len, w.data() + offset, comp) != Z_OK || len != orig) return 1;
        } else {
            std::copy_n(w.begin() + offset, orig, t.data.begin());
        }
        tables.push_back(std::move(t));
    }
    std::uint16_t power = 1, selector = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    Bytes f;
    put32(f, flavor);
    put16(f, count);
    put16(f, std::uint16_t(power * 16));
    put16(f, selector);
    put16(f, std::uint16_t(count * 16 - power * 16));
    std::uint32_t offset = 12 + 16u * count;
    for (const Table& t : tables) {
        put32(f, t.tag);
        put32(f, t.checksum);
        put32(f, offset);
        put32(f, std::uint32_t(t.data.size()));
        offset += (std::uint32_t(t.data.size()) + 3) & ~3u;
    }
    for (const Table& t : tables) {
        f.insert(f.end(), t.data.begin(), t.data.end());
        while (f.size() % 4) f.push_back(0);
    }
    return write_file(out, f) ? 0 : 1;
}

int render_svg(const std::string& in, const std::string& out, int size) {
    QSvgRenderer r(QString::fromStdString(in));
    if (!r.isValid()) return 1;
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    r.render(&p);
    p.end();
    return img.save(QString::fromStdString(out), "PNG") ? 0 : 1;
}

// The glyph of an input prompt: a key cap, a pad button or a touch mark, drawn white on transparent so the
// caller can tint it.
void draw_arrow(QPainter& p, QPointF c, double angle, double len) {
    p.save();
    p.translate(c);
    p.rotate(angle);
    QPainterPath a;
    a.moveTo(0, -len / 2);
    a.lineTo(len / 2.4, 0);
    a.lineTo(len / 7, 0);
    a.lineTo(len / 7, len / 2);
    a.lineTo(-len / 7, len / 2);
    a.lineTo(-len / 7, 0);
    a.lineTo(-len / 2.4, 0);
    a.closeSubpath();
    p.fillPath(a, Qt::white);
    p.restore();
}

int draw_prompt(const std::string& name, const std::string& out) {
    QImage img(128, 128, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 6);
    p.setPen(pen);
    auto label = [&](const QString& text, int px) {
        QFont font("DejaVu Sans");
        font.setBold(true);
        font.setPixelSize(px);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 128, 128), Qt::AlignCenter, text);
    };
    auto arrow_angle = [](const std::string& n) -> double {
        if (n.find("up") != std::string::npos) return 0;
        if (n.find("right") != std::string::npos) return 90;
        if (n.find("down") != std::string::npos) return 180;
        return 270;
    };
    std::string stem = name.substr(0, name.size() - 4);
    if (stem.rfind("keyboard_", 0) == 0) {
        std::string key = stem.substr(9);
        p.drawRoundedRect(QRectF(10, 14, 108, 100), 16, 16);
        if (key.size() == 1) {
            label(QString::fromStdString(key).toUpper(), 56);
        } else if (key.rfind("arrow_", 0) == 0) {
            draw_arrow(p, {64, 64}, arrow_angle(key), 56);
        } else {
            static const std::vector<std::pair<std::string, QString>> names = {
                {"backspace_icon", "\u232B"}, {"delete", "Del"},     {"escape", "Esc"},   {"f2", "F2"},
                {"numpad_enter", "\u21B5"},   {"page_down", "PgDn"}, {"page_up", "PgUp"}, {"slash_forward", "/"},
                {"space", "Space"},           {"tab_icon", "\u21E5"}};
            for (const auto& [k, text] : names)
                if (k == key) label(text, text.size() > 2 ? 30 : 48);
        }
    } else if (stem.rfind("switch_buttons_", 0) == 0 || stem.rfind("xbox_dpad", 0) == 0) {
        // Four buttons (or the cross of a pad), the one named filled.
        std::string dir = stem.substr(stem.rfind('_', stem.size() - 9) + 1);
        const QPointF centres[4] = {{64, 26}, {102, 64}, {64, 102}, {26, 64}};
        const char* dirs[4] = {"up", "right", "down", "left"};
        for (int i = 0; i < 4; ++i) {
            bool on = stem.find(std::string("_") + dirs[i] + "_") != std::string::npos;
            p.setBrush(on ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
            if (stem.rfind("xbox", 0) == 0) {
                QRectF r(centres[i].x() - 18, centres[i].y() - 18, 36, 36);
                p.drawRoundedRect(r, 6, 6);
            } else {
                p.drawEllipse(centres[i], 18, 18);
            }
        }
        (void)dir;
    } else if (stem.rfind("touch_", 0) == 0) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(64, 64), 18, 18);
        if (stem == "touch_swipe_horizontal") {
            draw_arrow(p, {20, 64}, 270, 28);
            draw_arrow(p, {108, 64}, 90, 28);
        } else if (stem == "touch_swipe_vertical") {
            draw_arrow(p, {64, 20}, 0, 28);
            draw_arrow(p, {64, 108}, 180, 28);
        } else {
            p.drawEllipse(QPointF(64, 64), 40, 40);
        }
    } else if (stem.rfind("xbox_", 0) == 0) {
        std::string key = stem.substr(5);
        if (key == "lb" || key == "rb" || key == "lt" || key == "rt") {
            p.drawRoundedRect(QRectF(12, 34, 104, 60), 24, 24);
            label(QString::fromStdString(key).toUpper(), 40);
        } else if (key == "stick_l_press" || key == "stick_r_press") {
            p.drawEllipse(QPointF(64, 64), 50, 50);
            p.drawEllipse(QPointF(64, 64), 34, 34);
            label(key[6] == 'l' ? "L" : "R", 36);
        } else {
            p.drawEllipse(QPointF(64, 64), 50, 50);
            if (key == "button_menu") {
                for (int y : {50, 64, 78}) p.drawLine(44, y, 84, y);
            } else if (key == "button_view") {
                p.drawRect(QRectF(40, 44, 30, 24));
                p.drawRect(QRectF(56, 58, 30, 24));
            } else {
                label("X", 52);
            }
        }
    } else {
        return 1;
    }
    p.end();
    return img.save(QString::fromStdString(out), "PNG") ? 0 : 1;
}

// A glTF 2.0 binary holding one box of the given size in metres: positions and 12 triangles.
int write_box_glb(const std::string& out, float w, float h, float d) {
    Bytes bin;
    float x = w / 2, y = h / 2, z = d / 2;
    const float v[8][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                           {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
    for (const auto& p : v)
        for (float c : p) {
            std::uint32_t u;
            std::memcpy(&u, &c, 4);
            put32le(bin, u);
        }
    const std::uint16_t idx[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                   3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    for (std::uint16_t i : idx) {
        bin.push_back(std::uint8_t(i));
        bin.push_back(std::uint8_t(i >> 8));
    }
    while (bin.size() % 4) bin.push_back(0);
    std::ostringstream j;
    j << R"({"asset":{"version":"2.0","generator":"zelvo torvel assets"},"scene":0,"scenes":[{"nodes":[0]}],)"
      << R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
      << R"("buffers":[{"byteLength":)" << bin.size() << "}],"
      << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":72}],)"
      << R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[)" << -x << "," << -y
      << "," << -z << "],\"max\":[" << x << "," << y << "," << z << "]},"
      << R"({"bufferView":1,"componentType":5123,"count":36,"type":"SCALAR"}]})";
    std::string json = j.str();
    while (json.size() % 4) json.push_back(' ');
    Bytes f;
    put32le(f, 0x46546C67);
    put32le(f, 2);
    put32le(f, std::uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    put32le(f, std::uint32_t(json.size()));
    put32le(f, 0x4E4F534A);
    f.insert(f.end(), json.begin(), json.end());
    put32le(f, std::uint32_t(bin.size()));
    put32le(f, 0x004E4942);
    f.insert(f.end(), bin.begin(), bin.end());
    return write_file(out, f) ? 0 : 1;
}

// The C++ table: one record per file, sorted by path as unsigned bytes, the data as string literals of the
// program image.
int embed(const std::string& out, const std::string& symbol, const std::string& manifest, bool build_time) {
    std::ifstream in(manifest);
    struct Entry {
        std::string path, file;
    };
    std::vector<Entry> entries;
    for (std::string line; std::getline(in, line);) {
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end(),
                                            [](char x, char y) { return std::uint8_t(x) < std::uint8_t(y); });
    });
    std::ostringstream o;
    o << "// Generated by zelvo_torvel_assets; do not edit.\n#include \"assets/table.hpp\"\n\n"
      << "namespace zelvo::torvel::assets::detail {\nnamespace {\n";
    std::time_t now = std::time(nullptr);
    // Paths that name the same source file share one copy of its bytes.
    std::vector<std::size_t> data_of(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        data_of[i] = i;
        for (std::size_t k = 0; k < i; ++k)
            if (entries[k].file == entries[i].file) data_of[i] = data_of[k];
        Bytes data;
        if (!read_file(entries[i].file, data)) {
            std::cerr << "cannot read " << entries[i].file << "\n";
            return 1;
        }
        if (data_of[i] == i) {
            o << "alignas(16) const char d" << i << "[] =\n\"";
            int col = 0;
            for (std::uint8_t b : data) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03o", b);
                o << buf;
                if (++col == 40) {
                    o << "\"\n\"";
                    col = 0;
                }
            }
            o << "\";\n";
        }
        unsigned char hash[SHA256_DIGEST_LENGTH];
        SHA256(data.data(), data.size(), hash);
        struct stat st {};
        stat(entries[i].file.c_str(), &st);
        std::uint64_t mtime = build_time ? std::uint64_t(now) : std::uint64_t(st.st_mtime);
        o << "constexpr std::size_t n" << i << " = " << data.size() << ";\nconstexpr std::uint64_t t" << i << " = "
          << mtime << ";\nconstexpr std::array<std::uint8_t, 32> h" << i << " = {";
        for (int k = 0; k < 32; ++k) o << (k ? "," : "") << unsigned(hash[k]);
        o << "};\n";
    }
    o << "}  // namespace\n\nconst std::array<EmbeddedFile, " << entries.size() << "> " << symbol << " = {{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        o << "    {\"" << entries[i].path << "\", t" << i << ", " << (build_time ? "t" + std::to_string(i) : "{}")
          << ", h" << i << ", {reinterpret_cast<const std::uint8_t*>(d" << data_of[i] << "), n" << i << "}},\n";
    }
    o << "}};\n}  // namespace zelvo::torvel::assets::detail\n";
    std::string text = o.str();
    return write_file(out, Bytes(text.begin(), text.end())) ? 0 : 1;
}

struct Model {
    const char* name;
    float w, h, d;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "woff2ttf") return woff_to_ttf(a[1], a[2]);
    if (a.size() == 5 && a[0] == "embed") return embed(a[1], a[2], a[3], a[4] == "build-time");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (a.size() == 4 && a[0] == "png") return render_svg(a[1], a[2], std::stoi(a[3]));
    if (a.size() >= 2 && a[0] == "prompts") {
        for (std::size_t i = 2; i < a.size(); ++i)
            if (draw_prompt(a[i], a[1] + "/" + a[i]) != 0) {
                std::cerr << "cannot draw " << a[i] << "\n";
                return 1;
            }
        return 0;
    }
    if (a.size() == 2 && a[0] == "models") {
        // Boxes at the outer size of each console, cartridge or game box, in metres.
        const Model models[] = {
            {"gba-cartridge-low", 0.057f, 0.035f, 0.008f}, {"gba-japanese-box", 0.125f, 0.125f, 0.025f},
            {"gba-western-box", 0.130f, 0.180f, 0.030f},   {"snes-japanese-box", 0.180f, 0.100f, 0.030f},
            {"snes-jp-pal-high", 0.120f, 0.136f, 0.020f},  {"snes-jp-pal-low", 0.120f, 0.136f, 0.020f},
            {"snes-jp-pal", 0.120f, 0.136f, 0.020f},       {"snes-us-high", 0.135f, 0.115f, 0.022f},
            {"snes-us-low", 0.135f, 0.115f, 0.022f},       {"snes-us", 0.135f, 0.115f, 0.022f},
            {"snes-western-box", 0.190f, 0.135f, 0.035f}};
        for (const Model& m : models)
            if (write_box_glb(a[1] + "/" + m.name + ".glb", m.w, m.h, m.d) != 0) return 1;
        return 0;
    }
    std::cerr << "usage: woff2ttf | png | prompts | models | embed\n";
    return 2;
}
