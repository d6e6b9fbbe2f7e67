#pragma once
// Physical keys by their standard keyboard code names ("KeyA", "ArrowUp", "Escape"), taken from
// SDL scan codes, which name positions on the keyboard rather than the characters they type.

#include <cstdint>
#include <string_view>

namespace zelvo::launcher::platform {

// A key code name, or an unidentified native scan code when the position has no name.
struct PhysicalKey {
    std::string_view code;              // empty when unidentified
    std::uint32_t native_scancode = 0;  // the SDL scan code of an unidentified key

    bool identified() const noexcept { return !code.empty(); }
    friend bool operator==(const PhysicalKey& a, const PhysicalKey& b) noexcept {
        if (a.identified() || b.identified()) return a.code == b.code;
        return a.native_scancode == b.native_scancode;
    }
};

// The code name of an SDL scan code, empty for positions without one.
std::string_view key_code_name(int sdl_scancode) noexcept;

PhysicalKey physical_key(int sdl_scancode) noexcept;

}  // namespace zelvo::launcher::platform
