#pragma once
// Stops the program on a broken internal invariant, one that no user input can cause.

#include <string_view>

namespace zelvo {

[[noreturn]] void fatal(std::string_view message);

}  // namespace zelvo
