#pragma once
// Our own GBA system ROM, assembled at build time: the exception vectors, the IRQ dispatcher at
// 0x128, the software-interrupt dispatcher at 0x140 and the services 0x00-0x2A behind it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvo::gba::bios {

inline constexpr std::size_t image_size = 0x4000;
inline constexpr std::uint32_t irq_dispatcher = 0x128;
inline constexpr std::uint32_t swi_dispatcher = 0x140;
// Address of the user IRQ handler the dispatcher calls, and the flags IntrWait waits on.
inline constexpr std::uint32_t irq_handler_pointer = 0x03007FFC;
inline constexpr std::uint32_t intr_wait_flags = 0x03007FF8;
// The 32-bit sum of the image's words, as GetBiosChecksum reports it.
inline constexpr std::uint32_t checksum = 0xBAAE187F;

// The 0x4000-byte image served at 0x00000000.
std::span<const std::uint8_t, image_size> image() noexcept;

}  // namespace zelvo::gba::bios
