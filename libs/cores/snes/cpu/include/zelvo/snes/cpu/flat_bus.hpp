// A flat 16 MiB memory bus for running the 65C816 alone (tests and benchmarks): every address is
// RAM, each 256-byte page has an access time (default fixed), and the interrupt lines and the next
// event time are plain fields. The S-CPU variant charges time; the SA-1 variant does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "zelvo/snes/cpu/bus.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"

namespace zelvo::snes::cpu {

struct FlatAccess {
    enum class Kind : std::uint8_t { read, write };
    Kind kind = Kind::read;
    std::uint32_t address = 0;  // bank << 16 | address
    std::uint8_t value = 0;
    std::uint64_t clock = 0;  // the clock when the access happened (after its own access time)
    friend bool operator==(const FlatAccess&, const FlatAccess&) = default;
};

template <BusKind K>
class BasicFlatBus {
public:
    static constexpr BusKind kind = K;
    static constexpr std::size_t size = std::size_t{1} << 24;
    static constexpr std::uint64_t no_event = std::numeric_limits<std::uint64_t>::max();

    explicit BasicFlatBus(std::uint8_t access_time = 8) : memory(size, 0), page_time(size >> 8, access_time) {}

    std::uint8_t read(std::uint16_t address, std::uint8_t bank) {
        const std::uint32_t a = join(address, bank);
        charge(a);
        ++reads;
        const std::uint8_t v = memory[a];
        if (record) note(FlatAccess::Kind::read, a, v);
        return v;
    }
    void write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
        const std::uint32_t a = join(address, bank);
        charge(a);
        ++writes;
        if (record) note(FlatAccess::Kind::write, a, value);
        memory[a] = value;
    }
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) {
        ++peeks;
        return memory[join(address, bank)];
    }

    // S-CPU side of the contract.
    unsigned access_time(std::uint16_t address, std::uint8_t bank) const { return page_time[join(address, bank) >> 8]; }
    void add_cycles(std::uint64_t n) { clock += n; }
    bool take_nmi() {
        const bool taken = nmi_pending;
        nmi_pending = false;
        return taken;
    }
    bool irq_line() const { return irq; }
    std::uint64_t cycles_to_next_event() const {
        return next_event == no_event || next_event <= clock ? 0 : next_event - clock;
    }
    void set_instruction_pc(std::uint32_t pc) { instruction_pc = pc; }
    void begin_instruction() {
        in_instruction = true;
        ++instructions_begun;
    }
    void end_instruction() { in_instruction = false; }

    // Sets the access time of every page of [first, last] (24-bit addresses).
    void set_access_time(std::uint32_t first, std::uint32_t last, std::uint8_t time) {
        for (std::uint32_t page = first >> 8; page <= (last >> 8); ++page) page_time[page] = time;
    }
    void load(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) memory[(address + i) & 0xFFFFFF] = bytes[i];
    }

    std::vector<std::uint8_t> memory;
    std::vector<std::uint8_t> page_time;
    std::uint64_t clock = 0;
    bool nmi_pending = false;
    bool irq = false;
    std::uint64_t next_event = no_event;
    std::uint32_t instruction_pc = 0;
    bool in_instruction = false;
    std::uint64_t instructions_begun = 0;
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::uint64_t peeks = 0;
    bool record = false;
    std::vector<FlatAccess> log;

private:
    static std::uint32_t join(std::uint16_t address, std::uint8_t bank) {
        return (static_cast<std::uint32_t>(bank) << 16) | address;
    }
    [[gnu::noinline]] void note(FlatAccess::Kind k, std::uint32_t a, std::uint8_t v) {
        log.push_back({k, a, v, clock});
    }
    void charge(std::uint32_t a) {
        if constexpr (K == BusKind::main) clock += page_time[a >> 8] - 6u;
    }
};

using FlatBus = BasicFlatBus<BusKind::main>;
using FlatSa1Bus = BasicFlatBus<BusKind::sa1>;

static_assert(MainBus<FlatBus>);
static_assert(Bus<FlatSa1Bus> && !MainBus<FlatSa1Bus>);

extern template class BasicFlatBus<BusKind::main>;
extern template class BasicFlatBus<BusKind::sa1>;

}  // namespace zelvo::snes::cpu
