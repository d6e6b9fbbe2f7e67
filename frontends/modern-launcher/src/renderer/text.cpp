// Fonts, shaping and the glyph atlas on FreeType, HarfBuzz and fontconfig.

#include "renderer/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "renderer/shader_sources.hpp"
#include "zelvo/common/fatal.hpp"

namespace zelvo::launcher::renderer {

namespace {

// Turns strings into positioned glyphs and draws them from a texture atlas. FontSystem finds
// faces, embedded ones first and then through fontconfig, and hands out indices into a list that
// only grows. TextBuffer splits text into lines and runs that one face covers, shapes them with
// HarfBuzz, and wraps and aligns the result. TextRenderer rasterises missing glyphs in prepare,
// builds one instance per visible glyph or icon, and draws them in render, so prepare must come
// first. Both use the font system's faces directly and set a face's size before using it, because
// that size is shared state.
bool same_family(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters alone, independent of the process locale; other bytes, such as those
        // of a Japanese family name, must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Order is preference: the first family found here wins.
constexpr std::string_view japanese_families[] = {
    "Noto Sans CJK JP",          "Noto Sans JP", "Yu Gothic",   "Yu Gothic UI", "Hiragino Sans",
    "Hiragino Kaku Gothic ProN", "Meiryo",       "TakaoGothic", "IPAexGothic",
};

// The embedded faces' family, style and weight, in their table order.
struct EmbeddedRecord {
    std::string_view family, style;
    std::uint16_t weight;
};
// Paired with embedded_faces() by index, so both tables must keep the same order.
constexpr EmbeddedRecord embedded_records[] = {
    {"IBM Plex Sans", "Regular", 400},
    {"IBM Plex Sans", "SemiBold", 600},
    {"IBM Plex Mono", "Regular", 400},
};

// Decodes one UTF-8 character at `i`, advancing it; malformed bytes read as U+FFFD.
char32_t next_character(std::string_view s, std::size_t& i) {
    // Read as unsigned, since plain char may be signed and the mask tests below need values from 0
    // to 255. The caller guarantees i < s.size().
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int extra = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The lead byte gives the number of continuation bytes and the top bits. For C3 A9, C3 leaves
    // 3, and 3 << 6 | 29 (hex) makes E9, the letter é.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        // A stray continuation byte or an impossible lead byte uses up one byte, so the caller's
        // loop still moves forward.
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
            // Skips the bytes accepted so far but not the offending one. In E3 81 41 the third
            // byte breaks the sequence, i moves by 2, and 41 is read next as the letter A.
            i += k;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return c;
}

}  // namespace

// The returned view points into the constant table, so it outlives the call whatever the callback
// does with its argument.
std::optional<std::string_view> preferred_japanese_family(
    const std::function<bool(std::string_view)>& has_regular_face) {
    for (auto family : japanese_families)
        if (has_regular_face(family)) return family;
    return std::nullopt;
}

// State behind FontSystem, also used directly by TextBuffer and TextRenderer through impl().
struct FontSystem::Impl {
    struct Face {
        FaceRecord record;
        FT_Face ft = nullptr;
        hb_font_t* hb = nullptr;
        std::string path;
        int index = 0;
    };
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::string locale;
    std::string language;  // fontconfig language of the locale ("ja")
    // Faces are appended and not removed while the system lives, because shaped glyphs and atlas
    // keys store indices into this list.
    std::vector<Face> faces;
    std::map<std::string, std::string, std::less<>> generics;
    // Holds failed lookups too, as nullopt, so an uncovered character does not repeat the
    // fontconfig search.
    std::map<char32_t, std::optional<std::size_t>> fallback_cache;
    std::map<std::pair<std::string, int>, std::size_t> loaded_paths;

    std::optional<std::size_t> add_face(FT_Face ft, FaceRecord record, std::string path, int index) {
        Face face;
        face.ft = ft;
        // HarfBuzz takes its own reference to the FreeType face, which is why the destructor
        // releases both handles.
        face.hb = hb_ft_font_create_referenced(ft);
        face.record = std::move(record);
        face.path = std::move(path);
        face.index = index;
        faces.push_back(face);
        return faces.size() - 1;
    }

    std::optional<std::size_t> load_path(const std::string& path, int index, std::string family, std::uint16_t weight,
                                         FontStyle style) {
        auto key = std::make_pair(path, index);
        // A file and face index already opened returns the existing entry, so one face keeps one
        // index and the atlas does not hold its glyphs twice.
        if (auto it = loaded_paths.find(key); it != loaded_paths.end()) return it->second;
        FT_Face ft = nullptr;
        if (FT_New_Face(library, path.c_str(), index, &ft) != 0) return std::nullopt;
        FaceRecord record{std::move(family), ft->style_name ? ft->style_name : "", weight, style, false};
        auto added = add_face(ft, std::move(record), path, index);
        if (added) loaded_paths[key] = *added;
        return added;
    }

    // Loads the face a fontconfig pattern names.
    std::optional<std::size_t> load_pattern(FcPattern* font) {
        // These strings belong to the pattern; load_path receives copies, so the caller may
        // destroy the pattern afterwards.
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        // The file is the one required property. The others keep their defaults when the pattern
        // lacks them.
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
        FcPatternGetString(font, FC_FAMILY, 0, &family);
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        return load_path(reinterpret_cast<const char*>(file), index,
                         family ? reinterpret_cast<const char*>(family) : "",
                         static_cast<std::uint16_t>(FcWeightToOpenType(weight)),
                         slant == FC_SLANT_ROMAN ? FontStyle::normal : FontStyle::italic);
    }
};

FontSystem::FontSystem(std::string locale) : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    if (FT_Init_FreeType(&d.library) != 0) fatal("FreeType cannot start");
    d.locale = std::move(locale);
    // "ja-JP" becomes "ja"; without a hyphen find returns npos and the whole locale is kept.
    d.language = d.locale.substr(0, d.locale.find('-'));
    d.generics = {{"serif", "Times New Roman"},
                  {"sans-serif", "Arial"},
                  {"cursive", "Comic Sans MS"},
                  {"fantasy", "Impact"},
                  {"monospace", "Courier New"}};
    // The system's fonts are reached through fontconfig's index; faces are opened when first used.
    d.config = FcInitLoadConfigAndFonts();
    // Stops at the shorter table, so a build without embedded faces adds none.
    for (std::size_t i = 0; i < embedded_faces().size() && i < std::size(embedded_records); ++i) {
        const auto& bytes = embedded_faces()[i].bytes;
        FT_Face ft = nullptr;
        // FreeType reads from this memory without copying it, so the embedded bytes must outlive
        // the face. A face that cannot be opened is skipped.
        if (FT_New_Memory_Face(d.library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) != 0) continue;
        const auto& r = embedded_records[i];
        d.add_face(ft, FaceRecord{std::string(r.family), std::string(r.style), r.weight, FontStyle::normal, true}, {},
                   0);
    }
    set_generic_family("sans-serif", "IBM Plex Sans");
    set_generic_family("monospace", "IBM Plex Mono");
}

// HarfBuzz fonts go before the FreeType faces they refer to, and the library goes last because it
// owns the memory of those faces.
FontSystem::~FontSystem() {
    for (auto& face : impl_->faces) {
        hb_font_destroy(face.hb);
        FT_Done_Face(face.ft);
    }
    if (impl_->config) FcConfigDestroy(impl_->config);
    FT_Done_FreeType(impl_->library);
}

// A name that is not generic comes back as it was given. For a generic name the view points into
// the map, so it holds until that entry is changed.
std::string_view FontSystem::resolve_family(std::string_view family) const {
    auto it = impl_->generics.find(family);
    return it == impl_->generics.end() ? family : std::string_view(it->second);
}

void FontSystem::set_generic_family(std::string_view generic, std::string family) {
    impl_->generics[std::string(generic)] = std::move(family);
}

std::optional<std::size_t> FontSystem::query(std::string_view family_name, std::uint16_t weight, FontStyle style) {
    auto& d = *impl_;
    const std::string_view family = resolve_family(family_name);
    // Embedded faces come first: a family the program carries is never replaced by a system copy.
    std::optional<std::size_t> best;
    int best_score = 1 << 30;
    for (std::size_t i = 0; i < d.faces.size(); ++i) {
        const auto& r = d.faces[i].record;
        if (!r.embedded || !same_family(r.family, family)) continue;
        // Lower is better: twice the weight distance, plus 1000 for the wrong style. Weight 600
        // scores 400 on the Regular face and 0 on SemiBold; weight 500 scores 200 on both, and the
        // strict comparison keeps the first.
        const int score = std::abs(static_cast<int>(r.weight) - weight) * 2 + (r.style == style ? 0 : 1000);
        if (score < best_score) {
            best_score = score;
            best = i;
        }
    }
    if (best) return best;
    FcPattern* pattern = FcPatternCreate();
    const std::string name(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, style == FontStyle::normal ? FC_SLANT_ROMAN : FC_SLANT_ITALIC);
    // Fontconfig expects both substitutions before a match; they apply the configured rules and
    // fill in the properties left open.
    FcConfigSubstitute(d.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* font = FcFontMatch(d.config, pattern, &result);
    FcPatternDestroy(pattern);
    std::optional<std::size_t> found;
    if (font) {
        FcChar8* matched = nullptr;
        // FcFontMatch returns the closest font even when the family is not installed. Comparing
        // the name turns such a substitute into nullopt, and the caller can then choose its own
        // replacement.
        if (FcPatternGetString(font, FC_FAMILY, 0, &matched) == FcResultMatch &&
            same_family(reinterpret_cast<const char*>(matched), family))
            found = d.load_pattern(font);
        FcPatternDestroy(font);
    }
    return found;
}

std::optional<std::size_t> FontSystem::fallback_for(char32_t character, std::uint16_t weight, FontStyle style) {
    auto& d = *impl_;
    if (auto it = d.fallback_cache.find(character); it != d.fallback_cache.end()) return it->second;
    std::optional<std::size_t> found;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    // The language steers the order among fonts that share a character, such as Han characters
    // drawn differently in Japanese and Chinese.
    if (!d.language.empty()) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(d.language.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, style == FontStyle::normal ? FC_SLANT_ROMAN : FC_SLANT_ITALIC);
    FcConfigSubstitute(d.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // The set is sorted by closeness to the pattern; FcTrue drops fonts that add no coverage over
    // those before them.
    FcFontSet* set = FcFontSort(d.config, pattern, FcTrue, nullptr, &result);
    if (set) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcCharSet* fc = nullptr;
            // Sorting does not promise that a font has the character, so its character set is
            // tested before the font is loaded.
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &fc) != FcResultMatch ||
                !FcCharSetHasChar(fc, character))
                continue;
            FcPattern* font = FcFontRenderPrepare(d.config, pattern, set->fonts[i]);
            if (font) {
                found = d.load_pattern(font);
                FcPatternDestroy(font);
            }
        }
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    // With no usable system font, a face that is already loaded may still have the character, an
    // embedded one included.
    if (!found)
        for (std::size_t i = 0; i < d.faces.size(); ++i)
            if (covers(i, character)) {
                found = i;
                break;
            }
    d.fallback_cache[character] = found;
    return found;
}

bool FontSystem::covers(std::size_t face, char32_t character) const {
    // Index 0 is the font's missing-glyph entry.
    return FT_Get_Char_Index(impl_->faces[face].ft, character) != 0;
}

// The reference points into the face list, so loading another face can invalidate it; copy what is
// needed across such calls.
const FaceRecord& FontSystem::face(std::size_t index) const { return impl_->faces[index].record; }
std::size_t FontSystem::face_count() const noexcept { return impl_->faces.size(); }

// Lists matching fonts without opening them. A family that has only bold, italic or condensed
// faces does not count.
bool FontSystem::system_has_regular_face(std::string_view family) const {
    const std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(impl_->config, pattern, objects);
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

namespace {

void set_size(FT_Face ft, hb_font_t* hb, float pixels) {
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point equals a pixel: 20 pixels are
    // passed as 1280.
    FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72);
    // HarfBuzz caches the face's scale, so without this call it would go on shaping at the
    // previous size.
    hb_ft_font_changed(hb);
}

}  // namespace

// Breaks the glyphs from first onward into visual lines and aligns them in place. They arrive laid
// out on one endless line that ends at pen, with y on the baseline of the paragraph's first line.
void TextBuffer::wrap_line(std::size_t first, float pen, std::string_view line, std::size_t line_start) {
    const float wrap = attributes_.wrap_width;
    const float line_height = attributes_.line_height;
    const std::size_t last = glyphs_.size();
    const auto is_space = [&](std::size_t g) {
        // Clusters are byte offsets into the whole text, while line starts at line_start.
        const std::size_t at = glyphs_[g].cluster - line_start;
        return at < line.size() && (line[at] == ' ' || line[at] == '\t');
    };
    // A glyph ends where the next one starts; the last one ends at the pen.
    const auto end_of = [&](std::size_t g) { return g + 1 < last ? glyphs_[g + 1].x : pen; };
    // Visual lines as glyph ranges: greedy, breaking after the last space that still fits, or
    // before the glyph that overflows when the line holds no space.
    struct Range {
        std::size_t begin, end;
    };
    std::vector<Range> ranges;
    std::size_t begin = first;
    if (wrap > 0) {
        std::size_t g = first;
        while (g < last) {
            const float origin = glyphs_[begin].x;
            // A space may hang over the edge without forcing a break. Requiring g > begin leaves
            // at least one glyph on each line, so a wrap width narrower than a glyph cannot stall
            // the loop.
            if (end_of(g) - origin > wrap && g > begin && !is_space(g)) {
                std::size_t cut = g;
                // With glyphs 10 wide and a wrap of 35, "ab cd" overflows at c, which ends at 40.
                // The space before it puts the cut at index 3, giving "ab " and "cd".
                for (std::size_t k = g; k > begin; --k) {
                    if (is_space(k - 1)) {
                        cut = k;
                        break;
                    }
                }
                ranges.push_back({begin, cut});
                begin = cut;
                g = cut;
                continue;
            }
            ++g;
        }
    }
    // Also adds an empty range for an empty line, so a blank line still takes up height.
    ranges.push_back({begin, last});
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const auto [b, e] = ranges[r];
        const float origin = b < last ? glyphs_[b].x : 0.0F;
        // Trailing spaces do not count towards the line's width.
        std::size_t visible_end = e;
        while (visible_end > b && is_space(visible_end - 1)) --visible_end;
        // Measured before the shift below, and with the ranges taken in order: the end of a line
        // may be the x of the next line's first glyph, which must not have moved yet.
        const float width = visible_end > b ? end_of(visible_end - 1) - origin : 0.0F;
        // Brings the line back to x = 0 before aligning. In the example above "cd" starts at 30
        // and is 20 wide, so right alignment shifts it by -30 + 15 and it starts at 15.
        float shift = -origin;
        if (wrap > 0 && attributes_.align == 1) shift += (wrap - width) / 2;
        if (wrap > 0 && attributes_.align == 2) shift += wrap - width;
        for (std::size_t g = b; g < e; ++g) {
            glyphs_[g].x += shift;
            glyphs_[g].y += static_cast<float>(r) * line_height;
        }
        line_widths_.push_back(width);
        width_ = std::max(width_, width);
        // Counts visual lines, and set_text places the next paragraph's baseline from this count.
        ++line_count_;
    }
}

TextBuffer::TextBuffer(FontSystem& fonts, std::string_view text, const TextAttributes& attributes) {
    set_text(fonts, text, attributes);
}

// Rebuilds the whole buffer, so the glyphs, widths and line count of any earlier text are dropped
// first.
void TextBuffer::set_text(FontSystem& fonts, std::string_view text, const TextAttributes& attributes) {
    text_ = std::string(text);
    attributes_ = attributes;
    glyphs_.clear();
    line_widths_.clear();
    width_ = 0;
    line_height_ = attributes.line_height;
    line_count_ = 0;
    auto& d = fonts.impl();
    auto primary = fonts.query(attributes.family, attributes.weight, attributes.style);
    // An unknown family falls back to sans-serif. If that fails as well, each character depends on
    // fallback_for.
    if (!primary) primary = fonts.query("sans-serif", attributes.weight, attributes.style);
    hb_buffer_t* buffer = hb_buffer_create();
    std::size_t line_start = 0;
    // The <= lets empty text, or text that ends in a newline, produce a final empty line: "a\n"
    // has two lines.
    while (line_start <= text_.size()) {
        std::size_t line_end = text_.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text_.size();
        const std::string_view line(text_.data() + line_start, line_end - line_start);
        float pen = 0;
        // Baseline: the primary face's ascent, with the line's leading split above and below.
        float baseline = static_cast<float>(line_count_) * attributes.line_height + attributes.line_height * 0.75f;
        if (primary) {
            auto& face = d.faces[*primary];
            set_size(face.ft, face.hb, attributes.font_size);
            const float ascent = static_cast<float>(face.ft->size->metrics.ascender) / 64.0f;
            // FreeType's descender is negative below the baseline. With ascent 16, descent 4 and
            // line height 26, the spare 6 is split in half and the baseline lies at 3 + 16 = 19.
            const float descent = -static_cast<float>(face.ft->size->metrics.descender) / 64.0f;
            baseline = static_cast<float>(line_count_) * attributes.line_height +
                       (attributes.line_height - (ascent + descent)) * 0.5f + ascent;
        }
        const std::size_t paragraph_first = glyphs_.size();
        // Runs of characters that one face covers.
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t run_start = i;
            std::size_t probe = i;
            const char32_t first = next_character(line, probe);
            std::optional<std::size_t> face = primary;
            // Without a fallback the primary face stays, and its missing-glyph shape stands in for
            // the character.
            if (!face || !fonts.covers(*face, first)) {
                auto fallback = fonts.fallback_for(first, attributes.weight, attributes.style);
                if (fallback) face = fallback;
            }
            i = probe;
            while (i < line.size()) {
                std::size_t next = i;
                const char32_t c = next_character(line, next);
                std::optional<std::size_t> f = primary;
                if (!f || !fonts.covers(*f, c)) {
                    auto fallback = fonts.fallback_for(c, attributes.weight, attributes.style);
                    if (fallback) f = fallback;
                }
                // A change of face ends the run; i still points at this character, which starts
                // the next run.
                if (f != face) break;
                i = next;
            }
            // No face at all: the run is left out and the pen stays where it is.
            if (!face) continue;
            // Taken after the fallback lookups, since loading a face may reallocate the list and
            // leave an earlier reference dangling.
            auto& run_face = d.faces[*face];
            set_size(run_face.ft, run_face.hb, attributes.font_size);
            hb_buffer_clear_contents(buffer);
            // The whole line is passed with the run marked inside it, so HarfBuzz sees the
            // neighbouring characters as context and its clusters count from the start of the
            // line.
            hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), static_cast<unsigned>(run_start),
                               static_cast<int>(i - run_start));
            // Script and direction are derived from the characters, so this has to follow the add
            // and precede the shaping.
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(run_face.hb, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned g = 0; g < count; ++g) {
                ShapedGlyph glyph;
                glyph.face = static_cast<std::uint32_t>(*face);
                // After shaping, this field holds a glyph index and no longer a character.
                glyph.glyph = infos[g].codepoint;
                glyph.x = pen + static_cast<float>(positions[g].x_offset) / 64.0f;
                // HarfBuzz offsets grow upwards while y here grows downwards, hence the
                // subtraction.
                glyph.y = baseline - static_cast<float>(positions[g].y_offset) / 64.0f;
                glyph.cluster = static_cast<std::uint32_t>(line_start + infos[g].cluster);
                glyphs_.push_back(glyph);
                // The pen carries on from run to run, so faces mixed within a line follow one
                // another.
                pen += static_cast<float>(positions[g].x_advance) / 64.0f;
            }
        }
        wrap_line(paragraph_first, pen, line, line_start);
        if (line_end == text_.size()) break;
        line_start = line_end + 1;
    }
    hb_buffer_destroy(buffer);
}

// ---- Glyph atlas and renderer ----

namespace {

constexpr std::uint32_t atlas_size = 1024;

// Rows of glyphs packed left to right; a full page is emptied and filled again.
struct ShelfPacker {
    // x and y are the next free spot, and shelf is the height of the tallest glyph in the current
    // row.
    std::uint32_t x = 0, y = 0, shelf = 0;
    std::optional<std::array<std::uint32_t, 2>> place(std::uint32_t w, std::uint32_t h) {
        if (w > atlas_size || h > atlas_size) return std::nullopt;
        // After a 600x20 glyph, a 600x30 one does not fit beside it in 1024, so it opens a new row
        // at (0, 20).
        if (x + w > atlas_size) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (y + h > atlas_size) return std::nullopt;
        std::array<std::uint32_t, 2> at{x, y};
        x += w;
        shelf = std::max(shelf, h);
        return at;
    }
    float fill() const { return static_cast<float>(y + shelf) / atlas_size; }
    void clear() { *this = ShelfPacker{}; }
};

// Place of a bitmap in its atlas, plus its offset from the pen position: left to the right, top
// upwards from the baseline.
struct GlyphEntry {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0;
};

struct GlyphInstance {
    std::array<float, 4> rect, uv, color, kind;
};
// Instances are uploaded as raw bytes, so padding or an extra field would break the match with the
// vertex layout.
static_assert(sizeof(GlyphInstance) == 64);

}  // namespace

struct TextRenderer::Impl {
    gpu::Texture mask_atlas, colour_atlas;
    gpu::Sampler sampler;
    gpu::Pipeline pipeline;
    gpu::Buffer instances;
    gpu::VertexArray vertex_array;
    std::size_t capacity = 0;
    ShelfPacker mask_packer, colour_packer;
    // The size is in quarter pixels, and face is an index into one FontSystem, so this cache fits
    // a single font system.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, GlyphEntry> glyphs;  // face, glyph, size
    std::map<std::uint32_t, GlyphEntry> icons;
    std::vector<GlyphInstance> frame;
};

std::expected<std::unique_ptr<TextRenderer>, Error> TextRenderer::create() {
    std::unique_ptr<TextRenderer> r(new TextRenderer());
    r->impl_ = std::make_unique<Impl>();
    auto& d = *r->impl_;
    d.mask_atlas = gpu::Texture("glyph atlas", gpu::TextureFormat::r8_unorm, atlas_size, atlas_size);
    d.colour_atlas = gpu::Texture("icon atlas", gpu::TextureFormat::rgba8_srgb, atlas_size, atlas_size);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(atlas_size) * atlas_size * 4, 0);
    // The same zero block serves both pages; the mask has one byte per texel and takes a quarter
    // of it.
    d.mask_atlas.write_level(0, atlas_size, atlas_size, {zeros.data(), zeros.size() / 4});
    d.colour_atlas.write_level(0, atlas_size, atlas_size, zeros);
    d.sampler = gpu::Sampler("glyph atlas", {{gpu::AddressMode::clamp_to_edge, gpu::AddressMode::clamp_to_edge,
                                              gpu::AddressMode::clamp_to_edge},
                                             gpu::Filter::linear,
                                             gpu::Filter::linear,
                                             gpu::Filter::nearest,
                                             0,
                                             0,
                                             1});
    auto program = gpu::Program::compile("text", shader_sources::text_vertex(), shader_sources::text_fragment(), true);
    if (!program) return std::unexpected(program.error());
    // These numbers match the bind group slots that render fills.
    program->bind_uniform_block("Screen", 0);
    program->bind_texture_unit("mask_atlas", 1);
    program->bind_texture_unit("colour_atlas", 2);
    static constexpr gpu::BindGroupLayout layouts[] = {gpu::BindGroupLayout::uniform_buffer,
                                                       gpu::BindGroupLayout::texture_and_sampler,
                                                       gpu::BindGroupLayout::texture_and_sampler};
    gpu::PipelineDescription desc;
    desc.label = "text";
    desc.layouts = layouts;
    desc.vertex_layout = gpu::VertexLayout::text_instances;
    desc.blend = true;
    d.pipeline = gpu::Pipeline(std::move(*program), desc);
    d.capacity = 256;
    d.instances = gpu::Buffer("text glyph instances", gpu::BufferUsage::vertex, d.capacity * sizeof(GlyphInstance));
    d.vertex_array = gpu::VertexArray("text glyph instances", gpu::VertexLayout::text_instances, d.instances, nullptr);
    return r;
}

TextRenderer::~TextRenderer() = default;

std::size_t TextRenderer::rasterised_glyphs() const noexcept { return impl_->glyphs.size(); }

bool TextRenderer::has_custom_glyph(std::uint32_t id) const { return impl_->icons.contains(id); }

std::size_t TextRenderer::raster_bytes() const noexcept {
    std::size_t bytes = 0;
    // Sums the bitmap area alone, without the one-texel gaps and without icons.
    for (const auto& [key, entry] : impl_->glyphs) bytes += static_cast<std::size_t>(entry.width) * entry.height;
    return bytes;
}

// Entries and packer are cleared together, since entries that survived would point at places soon
// given to other glyphs.
void TextRenderer::clear_raster_cache() {
    impl_->glyphs.clear();
    impl_->mask_packer.clear();
}

// Rasterises the glyphs anew, without touching the atlas, and joins their bitmap boxes. The result
// is in unscaled units relative to the buffer's origin, or nullopt when nothing leaves ink, as
// with text made of spaces.
std::optional<std::array<float, 4>> TextRenderer::ink_bounds(FontSystem& fonts, const TextBuffer& buffer, float scale) {
    auto& fd = fonts.impl();
    const float pixels = buffer.attributes().font_size * scale;
    std::optional<std::array<float, 4>> box;
    for (const auto& g : buffer.glyphs()) {
        auto& face = fd.faces[g.face];
        set_size(face.ft, face.hb, pixels);
        if (FT_Load_Glyph(face.ft, g.glyph, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face.ft->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap& bitmap = face.ft->glyph->bitmap;
        if (bitmap.width == 0 || bitmap.rows == 0) continue;
        // Rounds to whole pixels as prepare does. At scale 2 a glyph at x = 10 with bitmap_left 1
        // starts at pixel 21, reported as 10.5.
        const float x0 = std::round(g.x * scale) + static_cast<float>(face.ft->glyph->bitmap_left);
        const float y0 = std::round(g.y * scale) - static_cast<float>(face.ft->glyph->bitmap_top);
        const std::array<float, 4> glyph_box{x0 / scale, y0 / scale, (x0 + static_cast<float>(bitmap.width)) / scale,
                                             (y0 + static_cast<float>(bitmap.rows)) / scale};
        if (!box) {
            box = glyph_box;
        } else {
            (*box)[0] = std::min((*box)[0], glyph_box[0]);
            (*box)[1] = std::min((*box)[1], glyph_box[1]);
            (*box)[2] = std::max((*box)[2], glyph_box[2]);
            (*box)[3] = std::max((*box)[3], glyph_box[3]);
        }
    }
    return box;
}

void TextRenderer::set_custom_glyph(std::uint32_t id, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
    auto& d = *impl_;
    // The extra texel separates neighbours, so linear filtering at an icon's edge does not pick up
    // the next icon.
    auto at = d.colour_packer.place(width + 1, height + 1);
    if (!at) {
        // A full icon page starts again; icons registered before are placed anew when set again.
        d.colour_packer.clear();
        d.icons.clear();
        at = d.colour_packer.place(width + 1, height + 1);
        // An icon 1024 or more texels wide or high does not fit even an empty page.
        if (!at) return;
    }
    d.colour_atlas.write_region((*at)[0], (*at)[1], width, height, rgba);
    d.icons[id] = GlyphEntry{(*at)[0], (*at)[1], width, height, 0, 0};
}

std::expected<void, Error> TextRenderer::prepare(FontSystem& fonts, std::span<const TextArea> areas,
                                                 std::span<const CustomGlyph> icons, std::uint32_t, std::uint32_t) {
    auto& d = *impl_;
    auto& fd = fonts.impl();
    // The first attempt may find the page filled with older glyphs. The second begins with an
    // empty page, so failing again means this frame alone needs too much room.
    for (int attempt = 0; attempt < 2; ++attempt) {
        d.frame.clear();
        bool full = false;
        for (const auto& area : areas) {
            if (!area.buffer) continue;
            const auto& attributes = area.buffer->attributes();
            const float pixels = attributes.font_size * area.scale;
            // Sizes within the same quarter-pixel step share one bitmap: 13.3 and 13.35 both round
            // to 53.
            const auto size_key = static_cast<std::uint32_t>(std::lround(pixels * 4));
            for (const auto& g : area.buffer->glyphs()) {
                const auto key = std::make_tuple(g.face, g.glyph, size_key);
                auto it = d.glyphs.find(key);
                if (it == d.glyphs.end()) {
                    auto& face = fd.faces[g.face];
                    set_size(face.ft, face.hb, pixels);
                    if (FT_Load_Glyph(face.ft, g.glyph, FT_LOAD_DEFAULT) != 0 ||
                        FT_Render_Glyph(face.ft->glyph, FT_RENDER_MODE_NORMAL) != 0)
                        continue;
                    const FT_Bitmap& bitmap = face.ft->glyph->bitmap;
                    GlyphEntry entry;
                    entry.width = bitmap.width;
                    entry.height = bitmap.rows;
                    entry.left = face.ft->glyph->bitmap_left;
                    entry.top = face.ft->glyph->bitmap_top;
                    // A space has an empty bitmap. It is cached without taking room, so it is not
                    // rasterised again, and it is skipped when instances are built.
                    if (entry.width > 0 && entry.height > 0) {
                        auto at = d.mask_packer.place(entry.width + 1, entry.height + 1);
                        if (!at) {
                            full = true;
                            break;
                        }
                        entry.x = (*at)[0];
                        entry.y = (*at)[1];
                        std::vector<std::uint8_t> rows(static_cast<std::size_t>(entry.width) * entry.height);
                        // Rows in the FreeType bitmap lie pitch bytes apart, which may be more
                        // than the width, so they are packed before the upload.
                        for (std::uint32_t row = 0; row < entry.height; ++row)
                            std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch, entry.width,
                                        rows.begin() + static_cast<std::ptrdiff_t>(row * entry.width));
                        d.mask_atlas.write_region(entry.x, entry.y, entry.width, entry.height, rows);
                    }
                    it = d.glyphs.emplace(key, entry).first;
                }
                const GlyphEntry& e = it->second;
                if (e.width == 0 || e.height == 0) continue;
                // The pen position is rounded to a whole pixel, so one texel covers exactly one
                // pixel and the glyph stays sharp.
                float x0 = std::round(area.left + g.x * area.scale) + static_cast<float>(e.left);
                float y0 = std::round(area.top + g.y * area.scale) - static_cast<float>(e.top);
                float x1 = x0 + static_cast<float>(e.width), y1 = y0 + static_cast<float>(e.height);
                float u0 = static_cast<float>(e.x), v0 = static_cast<float>(e.y);
                float u1 = u0 + static_cast<float>(e.width), v1 = v0 + static_cast<float>(e.height);
                // Cut to the area's bounds, moving the atlas coordinates with the edges.
                const auto& b = area.bounds;
                if (x1 <= b[0] || y1 <= b[1] || x0 >= b[2] || y0 >= b[3]) continue;
                // Pixels and texels are the same size here, so both move equally: a glyph starting
                // at 5 with its bound at 8 loses 3 from each.
                if (x0 < b[0]) {
                    u0 += b[0] - x0;
                    x0 = b[0];
                }
                if (y0 < b[1]) {
                    v0 += b[1] - y0;
                    y0 = b[1];
                }
                if (x1 > b[2]) {
                    u1 -= x1 - b[2];
                    x1 = b[2];
                }
                if (y1 > b[3]) {
                    v1 -= y1 - b[3];
                    y1 = b[3];
                }
                constexpr float n = 1.0f / atlas_size;
                d.frame.push_back(
                    {{x0, y0, x1 - x0, y1 - y0}, {u0 * n, v0 * n, u1 * n, v1 * n}, area.color, {0, 0, 0, 0}});
            }
            if (full) break;
        }
        // Instances built so far refer to places about to be reused, so the whole frame is built
        // again.
        if (full) {
            // Start the page afresh for this frame's glyphs.
            d.glyphs.clear();
            d.mask_packer.clear();
            continue;
        }
        // Icons follow the text in the instance list and so are drawn over it. Their rectangles
        // are used as given, without scaling or cutting, and an id that is not registered is
        // skipped.
        for (const auto& icon : icons) {
            auto it = d.icons.find(icon.id);
            if (it == d.icons.end()) continue;
            const auto& e = it->second;
            constexpr float n = 1.0f / atlas_size;
            d.frame.push_back({{icon.left, icon.top, icon.width, icon.height},
                               {e.x * n, e.y * n, (e.x + e.width) * n, (e.y + e.height) * n},
                               {1, 1, 1, icon.alpha},
                               {1, 0, 0, 0}});
        }
        if (d.frame.size() > d.capacity) {
            while (d.capacity < d.frame.size()) d.capacity *= 2;
            // The vertex array refers to the buffer, so the two are replaced together. For 600
            // instances the capacity goes from 256 through 512 to 1024.
            d.instances =
                gpu::Buffer("text glyph instances", gpu::BufferUsage::vertex, d.capacity * sizeof(GlyphInstance));
            d.vertex_array =
                gpu::VertexArray("text glyph instances", gpu::VertexLayout::text_instances, d.instances, nullptr);
        }
        d.instances.write(
            0, {reinterpret_cast<const std::uint8_t*>(d.frame.data()), d.frame.size() * sizeof(GlyphInstance)});
        instance_count_ = d.frame.size();
        return {};
    }
    // Makes render draw nothing after a failure instead of showing an older count of instances.
    instance_count_ = 0;
    return std::unexpected(Error("Cannot prepare text", "the frame's glyphs do not fit in the glyph atlas"));
}

void TextRenderer::render(const gpu::UniformBinding& viewport) const {
    if (instance_count_ == 0) return;
    const auto& d = *impl_;
    d.pipeline.bind();
    glBindVertexArray(d.vertex_array.id());
    gpu::set_bind_group(0, viewport);
    gpu::set_bind_group(1, gpu::TextureBinding{d.mask_atlas.id(), d.sampler.id()});
    gpu::set_bind_group(2, gpu::TextureBinding{d.colour_atlas.id(), d.sampler.id()});
    // Six vertices, two triangles, for each instance's rectangle.
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(instance_count_));
    glBindVertexArray(0);
}

void TextRenderer::trim() {
    auto& d = *impl_;
    // Glyphs are re-rasterised on demand, so a page that is mostly full is simply emptied.
    if (d.mask_packer.fill() > 0.75f) {
        d.glyphs.clear();
        d.mask_packer.clear();
    }
}

}  // namespace zelvo::launcher::renderer
