/*
 * Gives the debugger views their own colour vocabulary by forwarding each name to one field of the
 * theme passed in. The functions return references into that theme, so nothing is copied and the
 * theme must outlive the result. Several names exist on both sides with different meanings, so a
 * call here cannot be swapped for the theme field of the same name.
 */
#pragma once
// The colour names the debugger views draw with, each one a field of the toolkit's theme at the same
// position of its 43 colours (the views name them by use, the theme by tone).

#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::torvel::view_colours {

inline const Hsla& surface_sunken(const Theme& t) { return t.surface_alt; }
// The text names are shifted by one step against the theme: muted reads text_secondary, faint
// reads text_muted and disabled reads text_faint.
inline const Hsla& text_muted(const Theme& t) { return t.text_secondary; }
inline const Hsla& text_faint(const Theme& t) { return t.text_muted; }
inline const Hsla& text_disabled(const Theme& t) { return t.text_faint; }
// The theme's own accent_soft is reached through accent_deep below.
inline const Hsla& accent_soft(const Theme& t) { return t.accent_selection; }
inline const Hsla& accent_faint(const Theme& t) { return t.accent_wash; }
inline const Hsla& accent_deep(const Theme& t) { return t.accent_soft; }
inline const Hsla& accent_mid(const Theme& t) { return t.accent_strong; }
inline const Hsla& error_soft(const Theme& t) { return t.error; }
inline const Hsla& info_bg(const Theme& t) { return t.blue_tint; }
inline const Hsla& info_border(const Theme& t) { return t.blue_mid; }
inline const Hsla& success_bg(const Theme& t) { return t.green_tint; }
inline const Hsla& success_border(const Theme& t) { return t.green_mid; }
inline const Hsla& error_bg(const Theme& t) { return t.red_tint; }
inline const Hsla& error_border(const Theme& t) { return t.red_mid; }
inline const Hsla& grey(const Theme& t) { return t.palette_grey; }
inline const Hsla& green(const Theme& t) { return t.palette_green; }
inline const Hsla& olive(const Theme& t) { return t.palette_olive; }
inline const Hsla& tan(const Theme& t) { return t.palette_tan; }
inline const Hsla& pink(const Theme& t) { return t.palette_pink; }
inline const Hsla& sky(const Theme& t) { return t.palette_blue; }
inline const Hsla& orange(const Theme& t) { return t.palette_orange; }
inline const Hsla& lavender(const Theme& t) { return t.palette_purple; }
inline const Hsla& aqua(const Theme& t) { return t.palette_teal; }
// Teal here is the theme's cyan; the theme's teal goes by aqua.
inline const Hsla& teal(const Theme& t) { return t.palette_cyan; }
// Reads the lavender field, while lavender above reads purple and the theme's slate is called dim.
inline const Hsla& slate(const Theme& t) { return t.palette_lavender; }
inline const Hsla& brown(const Theme& t) { return t.palette_brown; }
inline const Hsla& salmon(const Theme& t) { return t.palette_salmon; }
inline const Hsla& dim(const Theme& t) { return t.palette_slate; }

}  // namespace zelvo::torvel::view_colours
