// A 65C816 on the flat test bus with small helpers for placing code and reading the access log.
#pragma once

#include <cstdint>
#include <vector>

#include "zelvo/snes/cpu/flat_bus.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"

namespace zelvo::snes::cpu::testing {

template <class BusType = FlatBus>
struct Machine {
    explicit Machine(std::uint8_t access_time = 8) : bus(access_time) { bus.record = true; }

    // Places bytes at bank:address and points pb:pc at them.
    void code(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
        bus.load(at, bytes);
        cpu.regs.pb = static_cast<std::uint8_t>(at >> 16);
        cpu.regs.pc = static_cast<std::uint16_t>(at);
    }
    void native() {
        cpu.regs.emulation = false;
        cpu.regs.p = 0x00;  // 16-bit A and index
    }
    void poke16(std::uint32_t at, std::uint16_t v) {
        bus.memory[at & 0xFFFFFF] = static_cast<std::uint8_t>(v);
        bus.memory[(at + 1) & 0xFFFFFF] = static_cast<std::uint8_t>(v >> 8);
    }
    unsigned exec() {
        bus.log.clear();
        return cpu.execute(bus);
    }
    // Data accesses of the last instruction: everything after the opcode fetch.
    std::vector<FlatAccess> data() const {
        return bus.log.empty() ? std::vector<FlatAccess>{}
                               : std::vector<FlatAccess>(bus.log.begin() + 1, bus.log.end());
    }
    std::vector<std::uint32_t> addresses(FlatAccess::Kind kind) const {
        std::vector<std::uint32_t> out;
        for (const auto& a : data()) {
            if (a.kind == kind) out.push_back(a.address);
        }
        return out;
    }

    BusType bus;
    Cpu65816 cpu;
};

}  // namespace zelvo::snes::cpu::testing
