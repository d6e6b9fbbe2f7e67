#pragma once
// What the state tests share: the bytes a writer produces, and a machine for a ROM image.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "zelvo/snes/state/codec.hpp"
#include "zelvo/snes/state/state.hpp"

namespace zelvo::snes::state::support {

using Bytes = std::vector<std::uint8_t>;

// The bytes `f` writes through a fresh writer.
template <class F>
Bytes written(F&& f) {
    Bytes out;
    Writer w(out);
    f(w);
    return out;
}

// A machine for a ROM image, or none when the image is not a cartridge.
inline std::unique_ptr<SnesMachine> machine_for(const Bytes& rom) {
    auto cart = cartridge::SnesCartridge::load(rom);
    if (!cart) return nullptr;
    return SnesMachine::create(std::move(*cart));
}

}  // namespace zelvo::snes::state::support
