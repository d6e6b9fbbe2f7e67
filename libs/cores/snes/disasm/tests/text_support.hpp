#pragma once
// Filling the placeholders of an expected instruction text.

#include <string>
#include <string_view>

namespace zelvo::snes::test {

// Replaces every occurrence of `from` in `s`, left to right, never inside a replacement.
inline void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace zelvo::snes::test
