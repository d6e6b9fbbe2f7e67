// A small GBA-like bus for processor tests: BIOS-area RAM the test fills with its own vectors,
// EWRAM, IWRAM (mirrored), GamePak ROM, and just enough interrupt and DMA plumbing to exercise
// the step order. Word and halfword accesses are little-endian and never aligned here.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/cpu/bus.hpp"

namespace zelvo::gba::cpu::test {

// One recorded memory access; the defaulted comparison lets a test match whole records.
struct Access {
    std::uint32_t address;
    std::uint32_t value;
    AccessWidth width;
    AccessKind kind;
    bool operator==(const Access&) const = default;
};

// Memory reads and writes go through locate, except addresses with top byte 0x04, which reach the
// interrupt registers in io_read and io_write. Time only moves when add_cycles is called.
class TestBus {
public:
    // Test-only register: a write ORs its value into IF, so programs can raise interrupts.
    static constexpr std::uint32_t RAISE_IRQ = 0x04000800;

    std::vector<std::uint8_t> bios = std::vector<std::uint8_t>(0x4000);
    std::vector<std::uint8_t> ewram = std::vector<std::uint8_t>(0x40000);
    std::vector<std::uint8_t> iwram = std::vector<std::uint8_t>(0x8000);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(0x10000);
    // Each bit of if_ is a pending request, which counts only if the same bit is set in ie and bit
    // 0 of ime is set.
    std::uint16_t ie = 0, if_ = 0, ime = 0;
    std::uint64_t cycles = 0;
    std::uint64_t dma_cost = 0;  // non-zero: a DMA latch is active and costs this much
    std::uint32_t dma_runs = 0;
    std::vector<Access> accesses;
    bool tracking = false;
    // The processor's run flags, for the line changes `Arm7::run` must hear of.
    std::uint32_t* run_flags = nullptr;

    // Returns a pointer into the backing vector, or null if the address is unmapped or the access
    // runs past the end of its area. EWRAM and IWRAM repeat, so 0x02040000 is 0x02000000 again,
    // but 4 bytes at 0x0203FFFE give null and do not wrap. Resizing an area invalidates pointers
    // obtained earlier.
    std::uint8_t* locate(std::uint32_t address, std::uint32_t size) {
        std::vector<std::uint8_t>* area = nullptr;
        std::uint32_t offset = 0;
        switch (address >> 24) {
            case 0x00:
                area = &bios;
                offset = address;
                break;
            case 0x02:
                area = &ewram;
                offset = address & 0x3FFFF;
                break;
            case 0x03:
                area = &iwram;
                offset = address & 0x7FFF;
                break;
            case 0x08:
                area = &rom;
                offset = address & 0xFFFFFF;
                break;
            default: return nullptr;
        }
        if (offset + size > area->size()) return nullptr;
        return area->data() + offset;
    }

    // Starting from zero leaves the upper bytes clear for narrow reads. Unmapped addresses read as
    // 0.
    std::uint32_t read(std::uint32_t address, std::uint32_t size) {
        if ((address >> 24) == 0x04) return io_read(address) & mask(size);
        const std::uint8_t* p = locate(address, size);
        if (p == nullptr) return 0;
        std::uint32_t v = 0;
        std::memcpy(&v, p, size);
        return v;
    }
    void write(std::uint32_t address, std::uint32_t value, std::uint32_t size) {
        if ((address >> 24) == 0x04) {
            io_write(address, value & mask(size));
            return;
        }
        std::uint8_t* p = locate(address, size);
        // Writes to ROM are dropped like unmapped ones, so a program cannot alter its own image;
        // tests use the poke functions for that.
        if (p == nullptr || (address >> 24) == 0x08) return;
        std::memcpy(p, &value, size);
    }

    std::uint32_t read8(std::uint32_t a) { return read(a, 1); }
    std::uint32_t read16(std::uint32_t a) { return read(a, 2); }
    std::uint32_t read32(std::uint32_t a) { return read(a, 4); }
    void write8(std::uint32_t a, std::uint32_t v) { write(a, v, 1); }
    void write16(std::uint32_t a, std::uint32_t v) { write(a, v, 2); }
    void write32(std::uint32_t a, std::uint32_t v) { write(a, v, 4); }
    void record_access(std::uint32_t a, std::uint32_t v, AccessWidth w, AccessKind k) {
        if (tracking) accesses.push_back({a, v, w, k});
    }
    bool dma_active() const { return dma_cost != 0; }
    // Clearing the cost makes the DMA one-shot: dma_active is false afterwards until a test sets
    // dma_cost again.
    std::uint64_t run_dma() {
        ++dma_runs;
        std::uint64_t cost = dma_cost;
        dma_cost = 0;
        return cost;
    }
    bool irq_requested() const { return (ime & 1) != 0 && (ie & if_ & 0x3FFF) != 0; }
    void add_cycles(std::uint64_t n) { cycles += n; }

    // Test-side writes that reach ROM too.
    void poke32(std::uint32_t address, std::uint32_t value) { std::memcpy(locate(address, 4), &value, 4); }
    // Skips the I/O registers and the ROM write guard. The address must lie in a mapped area, as
    // locate's result is used directly.
    void poke16(std::uint32_t address, std::uint16_t value) { std::memcpy(locate(address, 2), &value, 2); }
    std::uint32_t peek32(std::uint32_t address) { return read(address, 4); }

    void place_arm(std::uint32_t address, std::span<const std::uint32_t> words) {
        for (std::uint32_t w : words) {
            poke32(address, w);
            address += 4;
        }
    }
    void place_thumb(std::uint32_t address, std::span<const std::uint16_t> halfwords) {
        for (std::uint16_t h : halfwords) {
            poke16(address, h);
            address += 2;
        }
    }
    // The whole block must fit in one area from address on, so enlarge rom first for a bigger
    // image.
    void place_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
        std::memcpy(locate(address, static_cast<std::uint32_t>(bytes.size())), bytes.data(), bytes.size());
    }

private:
    // Size 4 is handled apart because shifting a 32-bit value by 32 is undefined; size 2 gives
    // 0xFFFF.
    static constexpr std::uint32_t mask(std::uint32_t size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

    std::uint32_t io_read(std::uint32_t address) {
        switch (address & ~3u) {
            // IE is the low half of this word and IF the high half, so a read at 0x04000202 shifts
            // by 16 and returns IF.
            case 0x04000200: return (ie | (std::uint32_t{if_} << 16)) >> ((address & 2) * 8);
            case 0x04000208: return ime;
            default: return 0;
        }
    }
    void io_write(std::uint32_t address, std::uint32_t value) {
        // Set on every I/O write, whether or not it changes the interrupt line, so that Arm7::run
        // ends and the line is looked at again before more instructions run.
        if (run_flags != nullptr) *run_flags |= Arm7::run_yield;
        switch (address) {
            case 0x04000200:
                ie = static_cast<std::uint16_t>(value);
                // Writing a 1 to an IF bit clears it: 0x00010001 sets IE to 1 and acknowledges
                // request 0. A halfword write arrives masked to 16 bits, so its upper half is 0
                // and IF stays as it was.
                if_ = static_cast<std::uint16_t>(if_ & ~(value >> 16));
                break;
            case 0x04000202: if_ = static_cast<std::uint16_t>(if_ & ~value); break;
            case 0x04000208: ime = static_cast<std::uint16_t>(value & 1); break;
            case RAISE_IRQ: if_ = static_cast<std::uint16_t>(if_ | value); break;
            default: break;
        }
    }
};

// A file that cannot be opened gives an empty vector, which callers must check for. Binary mode
// keeps bytes from being translated as line ends.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zelvo::gba::cpu::test
