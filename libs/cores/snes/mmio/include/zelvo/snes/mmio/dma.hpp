#pragma once
// The state of the S-CPU's eight DMA/HDMA channels and their registers $43n0-$43nA. The transfers
// themselves reach the whole machine and live with it.

#include <array>
#include <cstdint>

namespace zelvo::snes::mmio::dma {

struct DmaChannel {
    std::uint8_t control = 0xFF;                // DMAPn
    std::uint8_t b_address = 0xFF;              // BBADn
    std::uint32_t a_address = 0xFFFFFF;         // A1TnL/H, A1Bn
    std::uint32_t indirect_address = 0xFFFFFF;  // DASnL/H, DASBn
    std::uint16_t table_address = 0xFFFF;       // A2AnL/H
    std::uint8_t line_counter = 0xFF;           // NTRLn

    bool b_to_a() const noexcept { return (control & 0x80) != 0; }
    bool indirect() const noexcept { return (control & 0x40) != 0; }
    std::uint8_t mode() const noexcept { return control & 7; }
    std::uint8_t a_bank() const noexcept { return static_cast<std::uint8_t>(a_address >> 16); }
    std::uint8_t indirect_bank() const noexcept { return static_cast<std::uint8_t>(indirect_address >> 16); }
    // Added to the low 16 bits of the A address after each byte: +1, 0, -1, 0.
    int a_step() const noexcept {
        switch ((control >> 3) & 3) {
            case 0: return 1;
            case 2: return -1;
            default: return 0;
        }
    }

    // Registers 0-10 of the channel; 11-15 read $FF and drop writes, each with an error record.
    std::uint8_t read_register(std::uint16_t address) const;
    // The same value without the record an unmapped read leaves: a peek has no effects.
    std::uint8_t peek_register(std::uint16_t address) const;
    void write_register(std::uint16_t address, std::uint8_t value);
    friend bool operator==(const DmaChannel&, const DmaChannel&) = default;
};

struct TransferMode {
    std::uint8_t unit;
    std::array<std::uint8_t, 4> offsets;
};
inline constexpr std::array<TransferMode, 8> transfer_modes{{
    {1, {0, 0, 0, 0}},
    {2, {0, 1, 0, 0}},
    {2, {0, 0, 0, 0}},
    {4, {0, 0, 1, 1}},
    {4, {0, 1, 2, 3}},
    {4, {0, 1, 0, 1}},
    {2, {0, 0, 0, 0}},
    {4, {0, 0, 1, 1}},
}};

// Master cycles per byte moved, and the set-up of an HDMA init or line.
inline constexpr unsigned cycles_per_byte = 8;
inline constexpr unsigned hdma_overhead = 18;

struct Dma {
    std::array<DmaChannel, 8> channels{};
    std::uint8_t dma_enable = 0;
    std::uint8_t hdma_enable = 0;
    std::uint8_t hdma_active = 0;
    std::uint8_t hdma_done = 0;
    std::uint8_t hdma_transfer = 0;

    void power_on() noexcept { *this = Dma{}; }
    friend bool operator==(const Dma&, const Dma&) = default;
};

}  // namespace zelvo::snes::mmio::dma
