// Registered faces and the choice among them. The names, weight and checksum are read from the font's own
// tables, both for the registered bytes and for the face Qt actually uses, so the two can be compared.

#include "font_faces.hpp"

#include <QtGui/QRawFont>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "text_impl.hpp"

namespace zelvo::ui {
namespace faces {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Reads outside the data give 0, so the parsers below can read header fields of a short or empty
// table without checking first.
std::uint32_t be16(Bytes b, std::size_t at) { return at + 2 <= b.size() ? (std::uint32_t{b[at]} << 8) | b[at + 1] : 0; }
std::uint32_t be32(Bytes b, std::size_t at) { return at + 4 <= b.size() ? (be16(b, at) << 16) | be16(b, at + 2) : 0; }

Bytes as_bytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// A table of an sfnt file (the first font of a collection); empty when absent or cut short.
Bytes table(Bytes file, std::string_view tag) {
    std::size_t base = 0;
    // In a collection only the table directory is found through base; the offsets in its records
    // count from the start of the file, so the slice below is taken from file.
    if (be32(file, 0) == 0x74746366) base = be32(file, 12);  // 'ttcf'
    const std::uint32_t count = be16(file, base + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t rec = base + 12 + 16 * std::size_t{i};
        if (rec + 16 > file.size()) break;
        if (std::string_view(reinterpret_cast<const char*>(file.data() + rec), 4) != tag) continue;
        const std::size_t off = be32(file, rec + 8), len = be32(file, rec + 12);
        // The length is compared with what remains after off, which avoids a sum that could wrap
        // where size_t is 32 bits.
        if (off > file.size() || len > file.size() - off) return {};
        return file.subspan(off, len);
    }
    return {};
}

// A name of the name table, from the Windows Unicode records (US English first) or else the Macintosh
// Roman ones; empty when absent.
std::string name(Bytes t, std::uint32_t id) {
    const std::uint32_t count = be16(t, 2), strings = be16(t, 4);
    int best = -1;
    std::size_t at = 0, len = 0;
    bool utf16 = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t r = 6 + 12 * std::size_t{i};
        if (r + 12 > t.size()) break;
        if (be16(t, r + 6) != id) continue;
        const std::uint32_t platform = be16(t, r), encoding = be16(t, r + 2), language = be16(t, r + 4);
        int rank = -1;
        // Ranks run from 3 for Windows US English, through 2 for other Windows languages and 1 for
        // the Unicode platform, to 0 for Macintosh Roman English.
        if (platform == 3 && (encoding == 1 || encoding == 10)) rank = language == 0x409 ? 3 : 2;
        if (platform == 0) rank = 1;
        if (platform == 1 && encoding == 0 && language == 0) rank = 0;
        // Only a strictly better record replaces the choice, so the first of equal rank stays.
        if (rank <= best) continue;
        best = rank;
        at = strings + be16(t, r + 10);
        len = be16(t, r + 8);
        utf16 = platform != 1;
    }
    if (best < 0 || at > t.size() || len > t.size() - at) return {};
    if (!utf16) return std::string(reinterpret_cast<const char*>(t.data() + at), len);
    QString s;
    // Each big-endian UTF-16 unit is appended by itself, so surrogate pairs come out whole; an odd
    // last byte is ignored.
    for (std::size_t k = 0; k + 1 < len; k += 2) s.append(QChar(static_cast<char16_t>(be16(t, at + k))));
    return s.toStdString();
}

std::optional<FaceInfo> from_tables(Bytes name_table, Bytes os2, Bytes head) {
    FaceInfo f;
    // Ids 16 and 17 name the typographic family and style. Ids 1 and 2 follow the older scheme of
    // four styles to a family, where a light face may be a family of its own, so they are only the
    // fallback.
    f.family = name(name_table, 16);
    if (f.family.empty()) f.family = name(name_table, 1);
    f.style = name(name_table, 17);
    if (f.style.empty()) f.style = name(name_table, 2);
    if (f.family.empty()) return std::nullopt;
    // Only the family name is required: without a long enough OS/2 table the weight is 400 and the
    // face counts as upright, and without head the checksum is 0.
    f.weight = static_cast<std::uint16_t>(os2.size() >= 6 ? be16(os2, 4) : 400);
    f.italic = os2.size() >= 64 && (be16(os2, 62) & 1) != 0;
    f.checksum = be32(head, 8);
    return f;
}

// Keeps the names as QString beside the parsed ones, so choose() need not convert them on each
// lookup.
struct Entry {
    FaceInfo info;
    QString family, style;
};

struct Registry {
    std::mutex lock;
    std::vector<Entry> entries;
    std::string default_family;
};

Registry& registry() {
    static Registry* r = new Registry;  // lives as long as Qt's font database
    return *r;
}

bool same_family(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // Folds ASCII letters only and independently of the locale; other bytes must match
        // exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Whether weight a is nearer the wanted weight than b. Of two equally near, the lighter wins up to 500 and
// the heavier above, the directions a style sheet's font matching tries first.
bool before(int want, int a, int b) {
    // Compares distance first, then the side. For 400, weights 300 and 500 are equally far and 300
    // wins; for 600, 700 wins over 500.
    auto key = [want](int w) { return std::pair{std::abs(w - want), want <= 500 ? w > want : w < want}; };
    return key(a) < key(b);
}

const Entry* pick(Registry& r, std::string_view family, int weight) {
    // The caller must hold the registry's lock, and may use the returned pointer only while
    // holding it, since a later registration can move the entries.
    if (r.entries.empty()) return nullptr;
    auto known = [&](std::string_view f) {
        return !f.empty() &&
               std::ranges::any_of(r.entries, [&](const Entry& e) { return same_family(e.info.family, f); });
    };
    // An unknown family falls back to the default one if that is registered, and otherwise to the
    // family registered first, so null is returned only for an empty registry.
    if (!known(family))
        family = known(r.default_family) ? std::string_view(r.default_family) : r.entries.front().info.family;
    const Entry* best = nullptr;
    for (const Entry& e : r.entries) {
        if (!same_family(e.info.family, family)) continue;
        // Upright beats italic whatever the weights: asked for 700, an upright 400 is taken before
        // an italic 700. Among faces of the same slant the nearer weight wins, and a full tie
        // keeps the one registered first.
        if (!best || (best->info.italic && !e.info.italic) ||
            (best->info.italic == e.info.italic && before(weight, e.info.weight, best->info.weight)))
            best = &e;
    }
    return best;
}

}  // namespace

std::optional<FaceInfo> read_face(Bytes data) {
    return from_tables(table(data, "name"), table(data, "OS/2"), table(data, "head"));
}

std::optional<FaceInfo> read_face_tables(const QByteArray& name_table, const QByteArray& os2, const QByteArray& head) {
    return from_tables(as_bytes(name_table), as_bytes(os2), as_bytes(head));
}

void remember(const FaceInfo& face) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // A face with a known family and style is ignored, so the first registration stays. Family
    // names match without regard to case, style names exactly.
    const bool known = std::ranges::any_of(r.entries, [&](const Entry& e) {
        return same_family(e.info.family, face.family) && e.info.style == face.style;
    });
    if (!known) r.entries.push_back({face, QString::fromStdString(face.family), QString::fromStdString(face.style)});
}

void set_default_family(std::string_view family) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.default_family = std::string(family);
}

std::optional<FaceInfo> resolve(std::string_view family, int weight) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const Entry* e = pick(r, family, weight);
    if (!e) return std::nullopt;
    // Copied out while the lock is held, so the caller's result does not depend on the registry.
    return e->info;
}

std::optional<Choice> choose(std::string_view family, int weight) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const Entry* e = pick(r, family, weight);
    if (!e) return std::nullopt;
    return Choice{e->family, e->style, e->info.weight};
}

}  // namespace faces

std::vector<FaceInfo> ShapedLine::faces() const {
    std::vector<FaceInfo> out;
    auto add = [&](const QRawFont& font) {
        if (auto f = faces::read_face_tables(font.fontTable("name"), font.fontTable("OS/2"), font.fontTable("head")))
            out.push_back(std::move(*f));
    };
    // Gives one entry per run, so a face used by two runs appears twice; a font without a readable
    // family name adds nothing.
    for (const Impl::PaintRun& run : impl_->paint_runs) add(run.glyphs.rawFont());
    for (const Impl::SimpleRun& run : impl_->simple_runs) add(run.font);
    return out;
}

void TextSystem::set_default_family(std::string_view family) {
    faces::set_default_family(family);
    // Fonts and advances cached for an unregistered family may come from the old default, so both
    // caches are emptied.
    simple_fonts_.clear();
    em_advances_.clear();
}

std::optional<FaceInfo> TextSystem::resolve_face(const Font& font) const {
    return faces::resolve(font.family.view(), font.weight);
}

std::expected<FaceInfo, FontError> TextSystem::face_of(std::span<const std::uint8_t> data) {
    // Only reads the data; the face is not registered by this.
    if (auto f = faces::read_face(data)) return *f;
    return std::unexpected(FontError{"no readable name table"});
}

}  // namespace zelvo::ui
