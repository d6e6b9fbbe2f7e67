#pragma once
// The register window $2000-$5FFF: a byte per address naming the handler slot that serves it.
// Slot 0 answers addresses no device claims ($FF and an error-level record).

#include <array>
#include <cstdint>
#include <span>

namespace zelvo::snes {
class SnesMachine;
}

namespace zelvo::snes::mmio::device {

struct IoHandler {
    std::uint8_t (*read)(SnesMachine& core, std::uint16_t address);
    void (*write)(SnesMachine& core, std::uint16_t address, std::uint8_t value);
    std::uint8_t (*peek)(SnesMachine& core, std::uint16_t address);
};

struct IoDevice {
    std::uint16_t first;
    std::uint16_t last;
    IoHandler handler;
};

inline constexpr std::uint16_t window_first = 0x2000;
inline constexpr std::uint16_t window_last = 0x5FFF;
inline constexpr std::size_t window_size = window_last - window_first + 1;
inline constexpr std::size_t max_slots = 256;

namespace io {
// Slot 0: "Read from unmapped I/O register" / "Write to unmapped I/O register" at error level
// (rate-limited); the peek is a silent $FF.
std::uint8_t unmapped_read(SnesMachine& core, std::uint16_t address);
void unmapped_write(SnesMachine& core, std::uint16_t address, std::uint8_t value);
std::uint8_t unmapped_peek(SnesMachine& core, std::uint16_t address);
// For write-only registers: $FF without a record.
std::uint8_t silent_ff(SnesMachine& core, std::uint16_t address);
// For read-only registers: the write is dropped without a record.
void silent_ignore(SnesMachine& core, std::uint16_t address, std::uint8_t value);
}  // namespace io

inline constexpr IoHandler default_handler{io::unmapped_read, io::unmapped_write, io::unmapped_peek};

class IoTable {
public:
    IoTable() noexcept;

    // Replaces slot 0's handlers (the machine's defaults read the data bus the table cannot see).
    void set_defaults(const IoHandler& handler) noexcept { handlers_[0] = handler; }
    // Gives each device the next free slot and points its range at it. A range outside the window
    // or a 257th slot is a construction error that stops the program.
    void install(std::span<const IoDevice> devices);

    const IoHandler& handler_for(std::uint16_t address) const noexcept {
        const std::uint16_t rel = static_cast<std::uint16_t>(address - window_first);
        return handlers_[rel < window_size ? index_[rel] : 0];
    }
    std::uint8_t slot_of(std::uint16_t address) const noexcept {
        const std::uint16_t rel = static_cast<std::uint16_t>(address - window_first);
        return rel < window_size ? index_[rel] : 0;
    }
    std::size_t slot_count() const noexcept { return next_slot_; }

    std::uint8_t read(SnesMachine& core, std::uint16_t address) const {
        return handler_for(address).read(core, address);
    }
    void write(SnesMachine& core, std::uint16_t address, std::uint8_t value) const {
        handler_for(address).write(core, address, value);
    }
    std::uint8_t peek(SnesMachine& core, std::uint16_t address) const {
        return handler_for(address).peek(core, address);
    }

private:
    std::array<std::uint8_t, window_size> index_{};
    std::array<IoHandler, max_slots> handlers_;
    std::size_t next_slot_ = 1;
};

}  // namespace zelvo::snes::mmio::device
