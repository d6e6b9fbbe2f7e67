#pragma once
// The processor id the GBA debugger core reports, as the tests expect it.

#include <string_view>

namespace zelvo::gba::debug::testing {

inline constexpr std::string_view cpu_id = "gba.arm7tdmi";

}  // namespace zelvo::gba::debug::testing
