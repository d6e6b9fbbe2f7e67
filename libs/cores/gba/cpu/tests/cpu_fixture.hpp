// Fixture for processor tests: a test bus, a powered-on processor, and helpers that place code and
// run it to a given address.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "test_bus.hpp"
#include "zelvo/gba/cpu/interpreter.hpp"

namespace zelvo::gba::cpu::test {

inline constexpr std::uint32_t CODE = 0x08000000;

class CpuTest : public ::testing::Test {
protected:
    TestBus bus;
    Arm7 cpu;

    void SetUp() override { cpu.power_on(); }

    // Places ARM code at CODE (then an endless loop) and points the processor at it in ARM state.
    void arm(std::initializer_list<std::uint32_t> code) {
        bus.place_arm(CODE, code);
        bus.poke32(CODE + 4 * static_cast<std::uint32_t>(code.size()), 0xEAFFFFFE);  // b .
        cpu.cpsr &= ~CPSR_T;
        cpu.flush();
        cpu.regs[15] = CODE;
    }
    void thumb(std::initializer_list<std::uint16_t> code) {
        bus.place_thumb(CODE, code);
        bus.poke16(CODE + 2 * static_cast<std::uint32_t>(code.size()), 0xE7FE);  // b .
        cpu.cpsr |= CPSR_T;
        cpu.flush();
        cpu.regs[15] = CODE;
    }

    // Steps until the instruction at `address` is the next to execute (it sits in the decode slot).
    void run_until(std::uint32_t address, int max_steps = 1000) {
        for (int i = 0; i < max_steps; ++i) {
            cpu.step(bus);
            if (cpu.pipeline[1].valid != 0 && cpu.pipeline[1].address == address) return;
        }
        FAIL() << std::hex << "never reached 0x" << address << ", pc 0x" << cpu.current_pc();
    }
    // Runs the first `count` instructions of the ARM code placed at CODE.
    void run_arm(std::uint32_t count) { run_until(CODE + 4 * count); }
    void run_thumb(std::uint32_t count) { run_until(CODE + 2 * count); }
};

}  // namespace zelvo::gba::cpu::test
