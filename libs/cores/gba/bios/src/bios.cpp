// The assembled system ROM, embedded through an assembler .incbin of the sealed image.

#include "zelvo/gba/bios/bios.hpp"

extern "C" const std::uint8_t zelvo_gba_bios_image[zelvo::gba::bios::image_size];

namespace zelvo::gba::bios {

std::span<const std::uint8_t, image_size> image() noexcept {
    return std::span<const std::uint8_t, image_size>(zelvo_gba_bios_image, image_size);
}

}  // namespace zelvo::gba::bios
