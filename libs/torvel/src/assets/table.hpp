#pragma once
// The two generated tables of embedded files, each sorted by path in unsigned byte order.

#include <array>

#include "zelvo/torvel/assets/assets.hpp"

namespace zelvo::torvel::assets::detail {

inline constexpr std::size_t titlebar_count = 3;
inline constexpr std::size_t main_count = 140;
extern const std::array<EmbeddedFile, titlebar_count> titlebar_table;
extern const std::array<EmbeddedFile, main_count> main_table;

}  // namespace zelvo::torvel::assets::detail
