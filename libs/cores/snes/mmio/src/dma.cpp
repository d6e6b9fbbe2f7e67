// The DMA channel register file.

#include "zelvo/snes/mmio/dma.hpp"

#include "zelvo/common/log.hpp"

namespace zelvo::snes::mmio::dma {

namespace {
constinit log::Target log_target{"snes::mmio::dma"};
log::RateLimit unmapped_limit;

// Swaps one byte of the word and keeps the others: word 0x050403 with shift 8 and value 0xAA gives
// 0x05AA03. The shift must be below 32.
std::uint32_t replace_byte(std::uint32_t word, unsigned shift, std::uint8_t value) noexcept {
    return (word & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(value) << shift);
}
}  // namespace

// Decodes just the low four address bits, so 0x4320 and 0x4350 both mean register 0; the caller
// must already have picked the channel.
std::uint8_t DmaChannel::read_register(std::uint16_t address) const {
    switch (address & 0x0F) {
        case 0: return control;
        case 1: return b_address;
        case 2: return static_cast<std::uint8_t>(a_address);
        case 3: return static_cast<std::uint8_t>(a_address >> 8);
        case 4: return static_cast<std::uint8_t>(a_address >> 16);
        case 5: return static_cast<std::uint8_t>(indirect_address);
        case 6: return static_cast<std::uint8_t>(indirect_address >> 8);
        case 7: return static_cast<std::uint8_t>(indirect_address >> 16);
        case 8: return static_cast<std::uint8_t>(table_address);
        case 9: return static_cast<std::uint8_t>(table_address >> 8);
        case 10: return line_counter;
        // table_address holds 16 bits, so it has two byte registers where the other two addresses
        // have three.
        default:
            ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                              "Read from unmapped DMA channel register reg={}", address);
            return 0xFF;
    }
}

// Forwards offsets 0 to 10, whose reads have no side effects, and answers the rest itself so that
// peeking never reaches the logging branch of read_register.
std::uint8_t DmaChannel::peek_register(std::uint16_t address) const {
    return (address & 0x0F) <= 10 ? read_register(address) : 0xFF;
}

// Multi-byte addresses change one byte at a time, so between two writes an address mixes old and
// new bytes. Offsets 11 to 15 are logged and change no register.
void DmaChannel::write_register(std::uint16_t address, std::uint8_t value) {
    switch (address & 0x0F) {
        case 0: control = value; break;
        case 1: b_address = value; break;
        case 2: a_address = replace_byte(a_address, 0, value); break;
        case 3: a_address = replace_byte(a_address, 8, value); break;
        case 4: a_address = replace_byte(a_address, 16, value); break;
        case 5: indirect_address = replace_byte(indirect_address, 0, value); break;
        case 6: indirect_address = replace_byte(indirect_address, 8, value); break;
        case 7: indirect_address = replace_byte(indirect_address, 16, value); break;
        case 8: table_address = static_cast<std::uint16_t>((table_address & 0xFF00) | value); break;
        // The shift is done in int; value 0x0A with an old low byte of 0x09 gives 0x0A09.
        case 9: table_address = static_cast<std::uint16_t>((table_address & 0x00FF) | (value << 8)); break;
        case 10: line_counter = value; break;
        default:
            ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                              "Write to unmapped DMA channel register reg={} value={:02X}", address, value);
            break;
    }
}

}  // namespace zelvo::snes::mmio::dma
