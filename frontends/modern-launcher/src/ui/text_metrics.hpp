#pragma once
// Character counts of UI texts: widths in the layout rules are counted in characters, not bytes.

#include <cstddef>
#include <string_view>

namespace zelvo::launcher::ui {

// Code points of UTF-8 text (continuation bytes are not counted).
constexpr std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

}  // namespace zelvo::launcher::ui
