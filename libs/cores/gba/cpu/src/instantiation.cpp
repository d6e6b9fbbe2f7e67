// Compiles the interpreter once against the bus concept's archetype, so a change that breaks the
// template is caught when this library builds, not first in the core that uses it.

#include "zelvo/gba/cpu/interpreter.hpp"

namespace zelvo::gba::cpu {
namespace {

struct ArchetypeBus {
    std::uint32_t read8(std::uint32_t) { return 0; }
    std::uint32_t read16(std::uint32_t) { return 0; }
    std::uint32_t read32(std::uint32_t) { return 0; }
    void write8(std::uint32_t, std::uint32_t) {}
    void write16(std::uint32_t, std::uint32_t) {}
    void write32(std::uint32_t, std::uint32_t) {}
    void record_access(std::uint32_t, std::uint32_t, AccessWidth, AccessKind) {}
    bool dma_active() { return false; }
    std::uint64_t run_dma() { return 0; }
    bool irq_requested() { return false; }
    void add_cycles(std::uint64_t) {}
};
static_assert(Bus<ArchetypeBus>);

}  // namespace

template void Arm7::step<ArchetypeBus>(ArchetypeBus&);

}  // namespace zelvo::gba::cpu
