/*
 * Answers the debugger's basic questions about the processors: which exist, where they stand and
 * what the status line says. These queries read the machine afresh on each call, while the
 * cartridge panel is built once, in the constructor. The coprocessor kind decides which ids are
 * listed, and pc compares against the same ids.
 */
#include "zelvo/snes/debug/core.hpp"

#include <fmt/format.h>

#include "zelvo/snes/debug/cartridge.hpp"
#include "zelvo/snes/registers/catalogue.hpp"

namespace zelvo::snes::debug {

namespace {

constexpr std::string_view main_cpu = "cpu.65c816";

// Bank $7E with program counter $1234 gives $7E1234.
std::uint32_t cpu_address(const cpu::Registers& r) { return std::uint32_t{r.pb} << 16 | r.pc; }

}  // namespace

SnesDebugCore::SnesDebugCore(cartridge::SnesCartridge cartridge, std::string display_name)
    : panel_(info_lines(cartridge)) {
    // The initializer list has already built the panel from the cartridge, which must happen
    // before this move empties it.
    core_ = std::make_unique<SnesCore>(std::move(cartridge), std::move(display_name));
    state_replaced();
}

// Also drops a pending frame boundary, so the next run does not report a frame of the replaced
// state.
void SnesDebugCore::state_replaced() {
    clear_debug_state(core_->machine(), state_);
    unreported_boundary_.reset();
}

std::vector<CpuInfo> SnesDebugCore::processors() const {
    std::vector<CpuInfo> out{CpuInfo::make(main_cpu, "65C816", "bus"), CpuInfo::make("apu.spc700", "SPC700", "spc")};
    const auto kind = core_->machine().bus.cartridge.coprocessor.kind;
    if (kind == cartridge::Coprocessor::superfx) out.push_back(CpuInfo::make("cart.gsu", "GSU", "gsu"));
    if (kind == cartridge::Coprocessor::sa1) out.push_back(CpuInfo::make("cart.sa1", "65C816", "sa1"));
    return out;
}

// Ids the core does not know answer for the main processor.
std::uint32_t SnesDebugCore::pc(std::string_view cpu) const {
    const SnesMachine& m = core_->machine();
    if (cpu == "apu.spc700") return m.apu.cpu.pc;
    if (cpu == "cart.sa1") return cpu_address(m.sa1.cpu.regs);
    if (cpu == "cart.gsu") return std::uint32_t{m.superfx.pbr} << 16 | m.superfx.pipeline_address;
    return cpu_address(m.cpu.regs);
}

void SnesDebugCore::set_access_tracking(TrackingMode mode) { state_.tracking = mode; }

std::string SnesDebugCore::status_line(std::string_view state) const {
    const auto& r = core_->machine().cpu.regs;
    return fmt::format("{} @ {:02X}:{:04X}", state, r.pb, r.pc);
}

// The bank is ignored: $7E:2100 names INIDISP too.
std::string SnesDebugCore::register_name_at(std::uint32_t address) const {
    const auto* d = registers::find_by_address(static_cast<std::uint16_t>(address));
    return d ? std::string(d->name) : std::string();
}

}  // namespace zelvo::snes::debug
