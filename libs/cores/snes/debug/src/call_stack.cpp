// The call-stack rows of the debugger: the current position, then the calls the processor has
// open (newest first, at most 64), then a count of the ones left out. The SuperFX keeps no calls.

#include <array>

#include <fmt/format.h>

#include "processor_select.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug {

namespace {

constexpr std::size_t shown_frames = 64;

// By record kind: subroutine call, long call, interrupt (the SPC700's CALL and BRK share them).
constexpr std::array<std::string_view, 3> kind_labels = {"JSR", "JSL", "IRQ"};

struct Call {
    std::uint32_t from;
    std::uint32_t to;
    std::uint8_t kind;
};

}  // namespace

std::vector<CallFrame> SnesDebugCore::call_stack(std::string_view cpu) const {
    const SnesMachine& m = core_->machine();
    const Processor processor = select_processor(cpu);
    if (processor == Processor::gsu) return {};

    std::string_view region = "bus";
    std::string_view pc_id = main_cpu_id;
    std::vector<Call> calls;
    const auto take = [&calls](const auto& records) {
        calls.reserve(records.size());
        for (const auto& e : records) calls.push_back({e.from, e.to, static_cast<std::uint8_t>(e.kind)});
    };
    switch (processor) {
        case Processor::spc:
            region = "spc";
            pc_id = spc_id;
            take(m.apu.call_stack);
            break;
        case Processor::sa1:
            region = "sa1";
            pc_id = sa1_id;
            take(m.sa1.cpu.call_stack);
            break;
        default: take(m.cpu.call_stack); break;
    }
    // Only the main CPU's addresses are looked up in the I/O catalogue.
    const bool symbols = processor == Processor::main;
    const auto symbol = [&](std::uint32_t address) {
        return symbols ? SharedString(register_name_at(address)) : SharedString();
    };

    std::vector<CallFrame> rows;
    rows.reserve(std::min(calls.size(), shown_frames) + 2);
    const std::uint32_t at = pc(pc_id);
    rows.push_back({SharedString("PC"), SharedString(format_address(region, at)), SharedString(), symbol(at)});
    const std::size_t shown = std::min(calls.size(), shown_frames);
    for (std::size_t i = 0; i < shown; ++i) {
        const Call& c = calls[calls.size() - 1 - i];
        const std::string_view label = c.kind < kind_labels.size() ? kind_labels[c.kind] : std::string_view{};
        rows.push_back({SharedString(label), SharedString(format_address(region, c.to)),
                        SharedString(fmt::format("from {}", format_address(region, c.from))), symbol(c.to)});
    }
    if (calls.size() > shown_frames) {
        rows.push_back({SharedString("\u2026"), SharedString(), SharedString(),
                        SharedString(fmt::format("{} older frames", calls.size() - shown_frames))});
    }
    return rows;
}

}  // namespace zelvo::snes::debug
