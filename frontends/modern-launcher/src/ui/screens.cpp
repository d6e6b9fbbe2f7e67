/*
 * Turns the launcher state into draw commands for two views: the library screen and the search
 * panel. Both read the app through const references and append rectangles, texts and prompt groups
 * to a UiFrame, so this code keeps no state of its own between frames. Frame size and text scale
 * must be set before either runs, since every position and breakpoint is computed from them. While
 * a game runs, the library screen gives way to a bare notice; the search panel passes its result
 * rows to push_search_results. Both views finish their prompts through push_prompt_group, which
 * changes the frame's text scale for a moment and puts it back.
 */
#include "ui/screens.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/menu_rows.hpp"
#include "prompts/prompts.hpp"
#include "ui/details.hpp"
#include "ui/library_layout.hpp"
#include "ui/prompt_bar.hpp"

namespace zelvo::launcher::ui {

namespace {

using prompts::InputDevice;

float chars(std::string_view text) { return static_cast<float>(character_count(text)); }

// Unknown leaves the switch and shares the final return with values outside the enum, so the
// function gives a text for whatever it is passed.
std::string_view market_release_text(ReleaseMarket market) {
    switch (market) {
        case ReleaseMarket::NorthAmerica: return "North America";
        case ReleaseMarket::Japan: return "Japan";
        case ReleaseMarket::Europe: return "Europe";
        case ReleaseMarket::Unknown: break;
    }
    return unknown_release_text();
}

// The user's override for the game's sha1 wins over the region stored with the game, where 255
// means no region. The video standard is added only for 0 and 1: an override to Japan with
// standard 0 gives "Japan / NTSC", while other values leave the region alone.
std::string release_line(const app::App& app, const app::GameEntry& game) {
    std::string region;
    if (const auto it = app.settings.release_overrides.find(game.sha1); it != app.settings.release_overrides.end()) {
        region = market_release_text(it->second);
    } else if (game.region != 255) {
        region = region_text(game.region);
    } else {
        region = unknown_release_text();
    }
    if (game.video_standard == 0) return region + " / NTSC";
    if (game.video_standard == 1) return region + " / PAL";
    return region;
}

// Draws one cell per letter, 24 wide at text scale 1, on a shared plate and marks the selected
// game's letter. The caller makes sure the letters are not empty and passes the badge width so
// that the strip stays clear of the badge.
void push_letter_strip(UiFrame& frame, const app::App& app, const app::GameEntry& game, const LibraryLayout& layout,
                       float badge_width, const Palette& palette) {
    const auto& letters = app.title_letters;
    const float ts = frame.text_scale;
    const float w = frame.size[0];
    const float c = 24 * ts;
    const auto total = letters.size();
    // At least one cell is kept however narrow the window is, because a zero or negative quotient
    // could not serve as a count.
    const auto room =
        static_cast<std::size_t>(std::max(1.0F, std::floor((w - 2 * layout.margin - badge_width - 28) / c)));
    const std::size_t n = std::min(total, room);
    const auto current = app::title_letter(game.title);
    const auto found = std::find(letters.begin(), letters.end(), current);
    // A letter missing from the list falls back to index 0, so the first letter is marked instead
    // of indexing past the end.
    const std::size_t index = found == letters.end() ? 0 : static_cast<std::size_t>(found - letters.begin());
    // The window tries to put the current letter in the middle and stops at both ends of the list.
    // With 20 letters, 9 cells and index 18, 18 - 4 = 14 is cut to 20 - 9 = 11, so letters 11 to
    // 19 show. The comparison before the subtraction keeps the unsigned value from wrapping near
    // the start.
    const std::size_t first = std::min(index > n / 2 ? index - n / 2 : 0, total - n);
    const float nc = static_cast<float>(n) * c;
    // The plate is centred in the window until that would bring it within 16 of the badge; from
    // there on it is pushed to the right.
    const float plate_x = std::max((w - nc - 12) / 2, badge_width + layout.margin + 16);
    const float h = std::max(c + 12, 36.0F);
    frame.rects.push_back(RectCommand::plain(plate_x, layout.margin, nc + 12, h, palette.tint18, 12));
    for (std::size_t k = 0; k < n; ++k) {
        const auto& letter = letters[first + k];
        const float lx = plate_x + 6 + static_cast<float>(k) * c;
        const bool is_current = first + k == index;
        if (is_current) {
            frame.rects.push_back(RectCommand::plain(lx + 1, layout.margin + 7, c - 2, h - 14, palette.ink, 6));
        }
        auto& run = frame.push_text(lx, layout.margin + 6, c, 12, letter,
                                    is_current ? colours::on_ink : colours::secondary_text);
        run.box_height = h - 12;
        run.v_centre = true;
        run.style = TextStyle::Strong;
        run.align = TextAlign::Centre;
    }
}

// One prompt item's width: its key label and its action text.
float prompt_item_width(std::string_view glyph, std::string_view label, float ts, InputDevice device) {
    return prompts::key_label_width(glyph, ts, device) + ts * (14 + 7 * chars(label));
}

// Holds views only, so the strings behind them must live at least until push_prompt_group returns.
struct PromptItem {
    std::string_view glyph;
    std::string_view label;
};

// Pushes the items at the origin under the prompt scale and groups them to end at (right, bottom).
void push_prompt_group(UiFrame& frame, std::span<const PromptItem> items, float scale, float height, InputDevice device,
                       float right, float bottom, float gap) {
    // The prompts are laid out under their own scale. Without the restore at the end, whatever is
    // pushed afterwards would inherit it.
    const float saved = frame.text_scale;
    frame.text_scale = scale;
    PromptGroup group;
    group.right = right;
    group.bottom = bottom;
    group.gap = gap;
    for (const auto& item : items) {
        // The mark and the close bracket the commands of one prompt, so the group can address each
        // item as a unit when it is placed.
        auto range = frame.mark();
        prompts::push_prompt(frame, 0, 0, height, item.glyph, item.label, device);
        frame.close(range);
        group.items.push_back(range);
    }
    frame.prompt_groups.push_back(std::move(group));
    frame.text_scale = saved;
}

}  // namespace

// Used while a game runs: a live status message spans the bottom with a 16 margin on each side,
// and an expired one draws nothing.
void push_game_notice(UiFrame& frame, const app::App& app, std::chrono::steady_clock::time_point now) {
    if (!app.status.live(now)) return;
    const float bh = notice_height(frame.text_scale);
    push_notice(frame, 16, frame.size[1] - bh - 16, frame.size[0] - 32, bh, app.status.text, app.status.kind);
}

// Pushes the badge, the selected game's card or the empty library hint, the game counter, the
// prompts and finally the status notice. The notice is tested once near the top because the card
// has to give up height for it long before it is pushed.
void push_library_screen(UiFrame& frame, const app::App& app, std::chrono::steady_clock::time_point now) {
    if (app.game) return push_game_notice(frame, app, now);
    const float w = frame.size[0];
    const float h = frame.size[1];
    const float ts = frame.text_scale;
    const bool notice = app.status.live(now);
    const float bh = notice_height(ts);
    const auto palette = theme_palette(pack_accent(app.accent));
    const auto layout = library_layout(app, frame.size, app.settings.layout);
    const auto* game = app.selected();

    const std::string_view badge = game ? app::console_name(game->system) : std::string_view("Zelvo");
    push_pill(frame, layout.margin, layout.margin, badge, palette.ink, palette.tint18);
    // An estimate from the character count, 7 per character plus 28 and never below 96. "Zelvo"
    // gives 35 + 28 = 63 at scale 1 and so becomes 96. Only the letter strip uses it.
    const float badge_width = std::max(96.0F, 7 * ts * chars(badge) + 28);
    // The breakpoints grow with the square root of the text scale, so larger text turns the layout
    // compact sooner but not in full proportion: at scale 1.44 the limits are 1320 by 672.
    const float root_ts = std::sqrt(ts);
    const bool compact = w < 1100 * root_ts || h < 560 * root_ts;

    if (!app.games.empty()) {
        // With a list but no selection the card shows nothing; the letter strip follows the selection.
        if (game != nullptr) {
            if (!app.title_letters.empty()) push_letter_strip(frame, app, *game, layout, badge_width, palette);
            bool centred = false;
            float card_bottom = layout.footer_top - 8;
            // A notice takes precedence over the centred ribbon card. It starts at footer_top - bh
            // - 12, so ending the card at footer_top - bh - 20 leaves 8 between them, the same
            // distance the default keeps from the footer.
            if (notice) {
                card_bottom = layout.footer_top - bh - 20;
            } else if (!compact && app.settings.layout == ViewMode::Ribbon) {
                card_bottom = layout.prompt_top;
                centred = true;
            }
            // Texts stop one gap above the plate's lower edge, which keeps the padding even when
            // the details are too long for the card.
            const float clip = card_bottom - layout.gap;
            // Kept as an index because the release line's anchor and the plate's fit range both
            // refer to texts by their position in the frame.
            const std::size_t title_index = frame.texts.size();
            auto& title = frame.push_text(layout.info_x, layout.title_y, layout.info_width, layout.title_size,
                                          game->title, colours::primary_text);
            title.style = TextStyle::Strong;
            title.box_height = layout.title_block_height;
            title.clip_bottom = clip;
            const std::size_t release_index = frame.texts.size();
            auto& release = frame.push_text(layout.info_x, layout.title_y + layout.title_block_height + 8,
                                            layout.info_width, 12, release_line(app, *game), colours::secondary_text);
            release.anchor = std::pair{title_index, 8.0F};
            release.clip_bottom = clip;
            // Windows lower than 500 keep only the title and the release line.
            if (h >= 500) {
                push_game_details(
                    frame, *game,
                    {layout.info_x, layout.title_y + layout.title_block_height + 32, layout.info_width, clip},
                    release_index);
            }
            // Built after the texts, since its fit range needs the final text count. The unfitted
            // rectangle reaches from one gap above the title down to card_bottom.
            auto plate = RectCommand::plain(layout.info_x - layout.gap, layout.title_y - layout.gap,
                                            layout.info_width + 2 * layout.gap,
                                            card_bottom - layout.title_y + layout.gap, palette.tint14, 14);
            // The range runs from the title up to, but not including, the current end, so it takes
            // in the release line and whatever texts the details added. Another text pushed before
            // this line would become part of the card.
            plate.fit = std::pair{title_index, frame.texts.size()};
            plate.fit_padding = layout.gap;
            if (centred) plate.centre_y = (layout.prompt_top + layout.stage_line) / 2;
            frame.rects.push_back(plate);
        }
    } else if (app.library_loaded) {
        const float q = compact ? 20.0F : 30.0F;
        const float y0 = std::max(24.0F, (compact ? 0.23F : 0.34F) * h);
        // At 1.3 per line, the factor 2.6 gives the compact heading room for two lines, and the
        // wide one gets a single line.
        const float box = q * ts * (compact ? 2.6F : 1.3F);
        auto& heading = frame.push_text(24, y0, w - 48, q, "Your library starts here", colours::primary_text);
        heading.align = TextAlign::Centre;
        heading.box_height = box;
        auto& hint = frame.push_text(24, y0 + box + 12, w - 48, 16, "Open Settings to choose a ROM folder.",
                                     colours::secondary_text);
        hint.align = TextAlign::Centre;
        hint.box_height = 2.6F * 16 * ts;
    }

    const std::size_t count = app.games.size();
    // Shown counting from one, with 0 reserved for an empty library: the first of 40 games reads
    // "1 / 40 Games", no games "0 / 0 Games".
    const std::size_t position = count == 0 ? 0 : app.selected_game + 1;
    push_pill(frame, layout.margin, layout.footer_top,
              std::to_string(position) + " / " + std::to_string(count) + " Games", palette.ink, palette.tint18);

    const auto bar = library_prompts(app, frame.size, layout.margin);
    std::vector<PromptItem> items;
    items.reserve(bar.entries.size());
    for (const auto& entry : bar.entries) items.push_back({entry.label, entry.action});
    push_prompt_group(frame, items, bar.scale, layout.control_height, app.input.device, w - layout.margin,
                      h - layout.margin, 14 * bar.scale);

    if (notice) {
        push_notice(frame, layout.margin, layout.footer_top - bh - 12, w - 2 * layout.margin, bh, app.status.text,
                    app.status.kind);
    }
}

// Lays a scrim over the whole surface and a centred panel on it, holding the typed text, a status
// line, results, keyboard and prompts. With enough width results and keyboard stand side by side;
// otherwise only the focused one is drawn.
void push_search_overlay(UiFrame& frame, const app::App& app, const app::SearchState& search) {
    const float w = frame.size[0];
    const float h = frame.size[1];
    const float ts = frame.text_scale;
    const float root_ts = std::sqrt(ts);
    const auto palette = theme_palette(pack_accent(app.accent));
    const auto device = app.input.device;
    const bool gamepad = device == InputDevice::Gamepad;

    const float d = w >= 700 && h >= 500 ? 24.0F : 12.0F;
    const float cw = std::min(w - 2 * d, 1120 * root_ts);
    const float cx = (w - cw) / 2;
    const float ch = std::min(h - 2 * d, 660 * root_ts);
    const float cy = (h - ch) / 2;
    const float ix = cx + d;
    const float iw = cw - 2 * d;
    const float it = cy + d;
    const float ib = cy + ch - d;
    // Decided on the inner width: a 1280 by 720 surface at scale 1 gives a panel of 1120 and an
    // inner width of 1120 - 48 = 1072, which is enough for two columns.
    const bool two_columns = iw >= 940 * ts;
    const float rw = two_columns ? 0.57F * iw : iw;
    const float kx = two_columns ? ix + rw + 24 : ix;
    const float kw = two_columns ? iw - rw - 24 : iw;
    // Low windows drop the heading, and a height of 0 moves everything below it up.
    const float th = h < 440 ? 0.0F : 32 * ts + 12;
    const float fy = it + th;
    const float fh = 28 * ts + 16;
    const float at = fy + fh + 18 * ts + 8;
    const float ph = std::min(ts, 1.4F) * 28 + 6;
    // The content area gets what remains between the status line and the prompts. At 1280 by 720
    // and scale 1 that is 666 - 34 - 14 - 168 = 450. The floor of 32 keeps the row and key sizes
    // derived from it positive on tiny surfaces.
    const float ah = std::max(32.0F, ib - ph - 14 - at);

    frame.rects.push_back(RectCommand::plain(0, 0, w, h, colours::search_scrim, 0));
    frame.rects.push_back(RectCommand::plain(cx, cy, cw, ch, palette.tint035, 18));
    if (th > 0) {
        frame.push_text(ix, it, iw, 22, "Search games", colours::primary_text).style = TextStyle::Strong;
    }
    frame.rects.push_back(RectCommand::plain(ix, fy, iw, fh, palette.tint14, 9));

    // The field shows the end of a text too long for it.
    const std::string typed = search.query + search.composition;
    // Estimates an average character at 0.65 of the text size; an inner width of 1072 at scale 1
    // gives 1042 / 13, so 80 characters. At least four are always allowed.
    const auto fits = static_cast<std::size_t>(std::max(4.0F, (iw - 30) / (0.65F * 20 * ts)));
    std::string shown;
    std::uint32_t colour = colours::primary_text;
    const std::size_t typed_chars = character_count(typed);
    if (typed.empty()) {
        shown = "Type a game name";
        colour = colours::secondary_text;
    } else if (typed_chars > fits) {
        std::size_t skip = typed_chars - fits;
        std::size_t byte = 0;
        // Counts characters by their UTF-8 lead bytes, then goes on past continuation bytes so the
        // cut never splits a character. With room for four, "Pokémon2" skips P, o, k and the lead
        // byte of é; the second condition drops the rest of é and "…mon2" remains.
        while (skip > 0 || (byte < typed.size() && (static_cast<unsigned char>(typed[byte]) & 0xC0U) == 0x80U)) {
            if ((static_cast<unsigned char>(typed[byte]) & 0xC0U) != 0x80U) --skip;
            ++byte;
        }
        shown = "\u2026" + typed.substr(byte);
    } else {
        shown = typed;
    }
    auto& field = frame.push_text(ix + 14, fy, iw - 28, 20, std::move(shown), colour);
    field.box_height = fh;
    field.v_centre = true;

    const std::size_t s = search.results.size();
    const std::size_t t = search.matches;
    // When fewer results are held than matched, both numbers appear, as in "200 of 350 matches";
    // otherwise the total alone, with the singular for exactly one.
    const std::string counter = s >= t ? std::to_string(t) + (t == 1 ? " match" : " matches")
                                       : std::to_string(s) + " of " + std::to_string(t) + " matches";
    const std::string console_label = app::console_counts(app).empty()
                                          ? std::string("All consoles")
                                          : std::string(app::console_name(search.browsed_system)) + " first";
    std::string line;
    if (two_columns) {
        line = counter + " \u00b7 " + console_label;
    } else {
        // A single column hides one of the two panes, so the line names the visible one: the
        // console order for results, else "Keyboard".
        line = (search.results_focused ? console_label : std::string("Keyboard")) + " \u00b7 " + counter;
    }
    auto& info = frame.push_text(ix, fy + fh + 8, iw, 12, std::move(line), colours::secondary_text);
    info.box_height = 18 * ts;
    info.v_centre = true;

    // Draws up to four rows of ten keys into the given area. The cursor flag is false while the
    // results have the focus, which leaves the keys without any highlight.
    const auto push_keyboard = [&](float x, float y, float width, float height, bool cursor) {
        // Ten keys have nine gaps of 5 between them, hence the 45.
        const float key_w = (width - 45) / 10;
        const float key_h = std::min(height, 44 * root_ts);
        const float pitch = key_h + 5;
        // A number of rows needs one gap less than its pitches, so 5 is added before dividing.
        // With keys of 44, a height of 100 gives 105 / 49, so two rows.
        const int rows = std::min(4, std::max(1, static_cast<int>(std::floor((height + 5) / pitch))));
        // The key index runs row by row in tens, so 27 means row 2, column 7. It must stay within
        // 0 to 39 to match the four rows.
        const int selected_row = search.key / 10;
        const int selected_column = search.key % 10;
        // Scrolls just far enough to keep the selected row visible: with two rows on screen and
        // row 3 selected, rows 2 and 3 are drawn.
        const int first_row = std::max(0, selected_row - (rows - 1));
        // The face shrinks to the key's width and to its height at 1.3 per line. Dividing by the
        // text scale undoes the scaling that applies to text sizes.
        const float face_size = std::min({16.0F, (key_w - 6) / ts, (key_h - 6) / (1.3F * ts)});
        // The cursor follows its animation while that runs towards the selected key.
        const auto animated = [](const app::AnimatedAxis& axis, int target) {
            return !axis.inactive && axis.target == static_cast<float>(target) ? axis.position
                                                                               : static_cast<float>(target);
        };
        const float cursor_column = std::clamp(animated(search.cursor_column, selected_column), 0.0F, 9.0F);
        // When the rows scroll, the animated position may still lie on a row that is no longer
        // drawn; the clamp holds the cursor inside the visible rows.
        const float cursor_row = std::clamp(animated(search.cursor_row, selected_row), static_cast<float>(first_row),
                                            static_cast<float>(first_row + rows - 1));
        const float cursor_x = x + cursor_column * (key_w + 5);
        const float cursor_y = y + (cursor_row - static_cast<float>(first_row)) * pitch;
        for (int row = first_row; row < first_row + rows; ++row) {
            for (int column = 0; column < 10; ++column) {
                const auto& key = app.keyboard[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
                const float key_x = x + static_cast<float>(column) * (key_w + 5);
                const float key_y = y + static_cast<float>(row - first_row) * pitch;
                frame.rects.push_back(RectCommand::plain(key_x, key_y, key_w, key_h, palette.tint14, 6));
                std::string_view face = key.label;
                switch (key.kind) {
                    case app::KeyKind::Character:
                        if (key.text == " ") face = "\u2423";
                        break;
                    case app::KeyKind::Delete: face = "\u232b"; break;
                    case app::KeyKind::Clear: face = "\u00d7"; break;
                    case app::KeyKind::Done: face = "\u21b5"; break;
                }
                // A label changes colour once the cursor covers at least half of its key in both
                // directions, so it follows the moving cursor rather than the selection.
                const bool under_cursor =
                    cursor && std::abs(key_x - cursor_x) <= key_w / 2 && std::abs(key_y - cursor_y) <= key_h / 2;
                auto& run = frame.push_text(key_x, key_y, key_w, face_size, face,
                                            under_cursor ? colours::on_ink : colours::primary_text);
                run.box_height = key_h;
                run.v_centre = true;
                run.style = TextStyle::Strong;
                run.align = TextAlign::Centre;
            }
        }
        // Pushed after all key plates, so in the rectangle list it comes on top of them.
        if (cursor) frame.rects.push_back(RectCommand::plain(cursor_x, cursor_y, key_w, key_h, palette.ink, 6));
    };

    if (two_columns) {
        push_search_results(app, frame, search, ix, at, rw, ah, palette);
        push_keyboard(kx, at, kw, ah, !search.results_focused);
    } else if (search.results_focused) {
        push_search_results(app, frame, search, ix, at, iw, ah, palette);
    } else {
        push_keyboard(ix, at, iw, ah, true);
    }

    const bool on_keys = !search.results_focused;
    std::vector<PromptItem> items = {
        {gamepad ? "South" : "Enter", on_keys ? "Type" : "Choose"},
        {gamepad ? "North" : "Tab", on_keys ? "Results" : "Keyboard"},
        {gamepad ? "West" : "Backspace", "Delete"},
        {gamepad ? "Select" : "Delete", "Clear"},
        {gamepad ? "East" : "Escape", "Back"},
    };
    const auto total = [&] {
        float sum = 0;
        for (const auto& item : items) sum += prompt_item_width(item.glyph, item.label, ts, device);
        return sum;
    };
    float sum = total();
    // When the row is too wide, "Delete" and "Clear" go first; the remaining prompts are shrunk
    // only if they still do not fit.
    if (sum > iw) {
        std::erase_if(items, [](const PromptItem& item) { return item.label == "Delete" || item.label == "Clear"; });
        sum = total();
    }
    // The lower bound of 1 rules out a division by zero. A remaining width of 1500 in a space of
    // 1000 scales the prompts to two thirds.
    const float scale = ts * std::min(1.0F, iw / std::max(1.0F, sum));
    push_prompt_group(frame, items, scale, ph, device, cx + cw - d, ib, 10);
}

// Draws the window of result rows that contains the selection, or a hint when there are none. The
// hint depends on whether the library has any consoles at all or the query simply found nothing.
void push_search_results(const app::App& app, UiFrame& frame, const app::SearchState& search, float x, float y,
                         float width, float height, const Palette& palette) {
    const float ts = frame.text_scale;
    if (search.results.empty()) {
        const auto text = app::console_counts(app).empty() ? "Add a ROM folder in Settings to search your library."
                                                           : "No matching games. Try another name.";
        frame.push_text(x + 12, y + 12, width - 24, 17, text, colours::secondary_text).box_height = height - 24;
        return;
    }
    // A row is never taller than the area, so at least one fits.
    const float rh = std::min(height, 54 * ts);
    const auto visible = static_cast<std::size_t>(std::max(1.0F, std::floor(height / rh)));
    const std::size_t sel = search.selected;
    // The selection sits on the last row once it passes the first page: with five rows and index
    // 7, rows 3 to 7 show. The comparison keeps the unsigned subtraction from wrapping.
    const std::size_t first = sel >= visible ? sel - (visible - 1) : 0;
    float p = static_cast<float>(sel);
    // The animation counts only if it belongs to this screen and heads for the current selection;
    // otherwise the highlight sits directly on the selected row.
    if (app.list_animation.screen == app::Screen::Search && app.list_animation.target == sel) {
        p = app.list_animation.position;
    }
    // Scrolling moves the first row at once while the animation lags behind, so the highlight is
    // kept within the rows on screen.
    p = std::clamp(p, static_cast<float>(first), static_cast<float>(first + visible - 1));
    const float hy = y + (p - static_cast<float>(first)) * rh;
    frame.rects.push_back(RectCommand::plain(x, hy + 2, width, rh - 4, palette.tint18, 8));
    // The plate marks the selection even without focus; this bar and the title's ink colour appear
    // only while the results have it.
    if (search.results_focused) frame.rects.push_back(RectCommand::plain(x, hy + 10, 3, rh - 20, palette.ink, 1.5F));

    const float tag_w = std::min(0.3F * width, 64 * ts);
    const float tag_h = std::min(rh - 12, 26 * ts);
    const float tag_x = x + width - tag_w - 12;
    // Low rows get a smaller title: a row of 32 at text scale 2 allows 24 / 2.6, about 9.2,
    // instead of 16.
    const float title_size = std::min(16.0F, (rh - 8) / (1.3F * ts));
    for (std::size_t i = first; i < search.results.size() && i < first + visible; ++i) {
        const auto& result = search.results[i];
        const float ry = y + static_cast<float>(i - first) * rh;
        const bool selected = i == sel;
        auto& title = frame.push_text(x + 12, ry + 4, width - tag_w - 38, title_size, result.title,
                                      selected && search.results_focused ? palette.ink : colours::primary_text);
        title.box_height = rh - 8;
        title.v_centre = true;
        if (selected) title.style = TextStyle::Strong;
        frame.rects.push_back(RectCommand::plain(tag_x, ry + (rh - tag_h) / 2, tag_w, tag_h,
                                                 selected ? palette.tint035 : palette.tint14, tag_h / 2));
        auto& tag = frame.push_text(tag_x, ry + (rh - tag_h) / 2, tag_w, 11, app::console_name(result.system),
                                    colours::secondary_text);
        tag.box_height = tag_h;
        tag.v_centre = true;
        tag.style = TextStyle::Strong;
        tag.align = TextAlign::Centre;
    }
}

}  // namespace zelvo::launcher::ui
