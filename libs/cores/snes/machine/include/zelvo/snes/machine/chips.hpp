#pragma once
// What the S-CPU bus reads of the cartridge coprocessors: the SA-1's map, protection and vector
// registers with its I-RAM, and the SuperFX's run and bus-ownership bits. The processors
// themselves are not emulated yet; until they are, these keep their power-on values, so SA-1
// I-RAM is write-protected from the S-CPU (SIWP 0) and the GSU never owns the cartridge bus.

#include <array>
#include <cstdint>

#include "zelvo/snes/mmio/map.hpp"

namespace zelvo::snes {

struct Sa1BusState {
    mmio::map::Sa1MapRegisters map;
    std::array<std::uint8_t, 2048> iram{};
    std::uint8_t siwp = 0;  // SIWP: S-CPU write enable of I-RAM, one bit per 256-byte block
    std::uint8_t sbwe = 0;  // SBWE bit 7: S-CPU BW-RAM write enable
    std::uint8_t bwpa = 0;  // BWPA: the first 256 << n bytes of BW-RAM are protected
    std::uint8_t scnt = 0;  // SCNT bits 4 and 6: S-CPU NMI / IRQ vectors from SNV / SIV
    std::uint16_t snv = 0;
    std::uint16_t siv = 0;
};

struct SuperFxBusState {
    bool go = false;   // SFR GO: the GSU runs
    bool ron = false;  // SCMR RON: the GSU owns the ROM
    bool ran = false;  // SCMR RAN: the GSU owns the RAM
    bool slice_pending = false;
};

struct CoprocessorChips {
    Sa1BusState sa1;
    SuperFxBusState superfx;
    void power_on() noexcept { *this = CoprocessorChips{}; }
};

}  // namespace zelvo::snes
