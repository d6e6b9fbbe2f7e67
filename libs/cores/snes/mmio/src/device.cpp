// I/O table construction and the default handlers of the register window.

#include "zelvo/snes/mmio/device.hpp"

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::snes::mmio::device {

namespace {
constinit log::Target log_target{"snes::mmio::device"};
// Reads and writes share this limiter, so a burst of one also uses up the allowance of the other.
log::RateLimit unmapped_limit;
}  // namespace

namespace io {

std::uint8_t unmapped_read(SnesMachine&, std::uint16_t address) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error, "Read from unmapped I/O register reg={:04X}",
                      address);
    return 0xFF;
}

void unmapped_write(SnesMachine&, std::uint16_t address, std::uint8_t value) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                      "Write to unmapped I/O register reg={:04X} value={:02X}", address, value);
}

// Returns the value unmapped_read would, but without logging, so a peek leaves the rate limiter
// alone.
std::uint8_t unmapped_peek(SnesMachine&, std::uint16_t) { return 0xFF; }
std::uint8_t silent_ff(SnesMachine&, std::uint16_t) { return 0xFF; }
void silent_ignore(SnesMachine&, std::uint16_t, std::uint8_t) {}

}  // namespace io

// Fills all slots first, so an address whose index entry is still 0 reaches the default handler in
// slot 0.
IoTable::IoTable() noexcept { handlers_.fill(default_handler); }

void IoTable::install(std::span<const IoDevice> devices) {
    for (const IoDevice& device : devices) {
        // Checked before any index arithmetic, because a - window_first is used directly as an
        // array position. A reversed range stops here too.
        if (device.first < window_first || device.first > device.last || device.last > window_last) {
            fatal(fmt::format("range {:04X}..={:04X} is outside the I/O window", device.first, device.last));
        }
        if (next_slot_ >= max_slots) fatal("I/O table has no free handler slot");
        const auto slot = static_cast<std::uint8_t>(next_slot_++);
        // One slot serves the whole range. If ranges overlap, the device installed later takes
        // over the shared addresses.
        handlers_[slot] = device.handler;
        // The counter is wider than the 16-bit addresses, so the increment past last cannot wrap
        // to zero and restart the loop.
        for (std::uint32_t a = device.first; a <= device.last; ++a) index_[a - window_first] = slot;
    }
}

}  // namespace zelvo::snes::mmio::device
