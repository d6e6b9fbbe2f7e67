// Object attribute memory: the address registers, the data ports with their low-table word latch,
// and the decoding of one object's entry.

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

// Keeps two positions in object memory: oam_address, which the two halves of the address register
// fill, and oam_internal_address, the byte position that the data ports use and step. A write to
// either half restarts the second from the first, doubled because the register counts words. Bit
// 15 of oam_address stays out of the byte position, but draw_sprites reads it to rotate object
// priority.
void SnesPpu::write_oam_address(bool high, std::uint8_t value) noexcept {
    oam_address = high ? static_cast<std::uint16_t>((oam_address & 0x00FF) | (value << 8))
                       : static_cast<std::uint16_t>((oam_address & 0xFF00) | value);
    oam_internal_address = static_cast<std::uint16_t>((oam_address * 2) & 0x3FE);
}

// The 32-byte high table answers all of $200-$3FF.
std::uint16_t SnesPpu::oam_port_index() const noexcept {
    const std::uint16_t a = oam_internal_address;
    // Only the low five bits select within the high table, so byte position $3E5 lands on $205.
    return a < 0x200 ? static_cast<std::uint16_t>(a & 0x3FF) : static_cast<std::uint16_t>((a & 0x1F) | 0x200);
}

void SnesPpu::write_oam_data(std::uint8_t value) noexcept {
    const std::uint16_t a = oam_internal_address;
    const std::uint16_t p = oam_port_index();
    if ((a & 1) == 0) {
        // An even write to the high table fills the latch as well as memory, so the latch holds
        // the last even byte from either table.
        oam_latch = value;
        if (a >= 0x200) oam[p] = value;
    } else if (a >= 0x200) {
        oam[p] = value;
    } else {
        // The low table takes whole words: the even byte waits for its odd partner.
        oam[p - 1] = oam_latch;
        oam[p] = value;
    }
    oam_internal_address = static_cast<std::uint16_t>((a + 1) & 0x3FF);
}

std::uint8_t SnesPpu::read_oam_data() noexcept {
    const std::uint8_t result = oam[oam_port_index()];
    oam_internal_address = static_cast<std::uint16_t>((oam_internal_address + 1) & 0x3FF);
    return result;
}

OamEntry SnesPpu::oam_entry(unsigned object) const noexcept {
    object &= 127;
    const std::uint8_t x_low = oam[4 * object];
    const std::uint8_t y = oam[4 * object + 1];
    const std::uint8_t t = oam[4 * object + 2];
    const std::uint8_t a = oam[4 * object + 3];
    // Four objects share a high-table byte, two bits each: object 5 reads byte 513 shifted right
    // by 2. Bit 0 is the ninth X bit, bit 1 picks the size.
    const unsigned high = (oam[512 + object / 4] >> ((object % 4) * 2)) & 3;
    const int x9 = x_low | static_cast<int>((high & 1) << 8);
    const SpriteSize size = sprite_sizes[obj_size & 7][(high >> 1) & 1];
    const bool second_table = (a & 1) != 0;
    return OamEntry{
        .x = x9 >= 256 ? x9 - 512 : x9,
        .name_address = (t * 16u + obj_name_base + (second_table ? obj_name_gap + 0x1000 : 0)) & 0x7FFF,
        .width = size.width,
        .height = size.height,
        .tile = static_cast<std::uint16_t>(((a & 1) << 8) | t),
        .y = y,
        .palette = static_cast<std::uint8_t>((a >> 1) & 7),
        .priority = static_cast<std::uint8_t>((a >> 4) & 3),
        .hflip = (a & 0x40) != 0,
        .vflip = (a & 0x80) != 0,
    };
}

}  // namespace zelvo::snes::ppu
