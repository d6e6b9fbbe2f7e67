#pragma once
// Which of the SNES processors a debugger id names. Ids are compared as exact texts; most
// operations answer an unknown id for the main CPU, the listings and hashes answer it with nothing.

#include <optional>
#include <string_view>

namespace zelvo::snes::debug {

enum class Processor { main, spc, gsu, sa1 };

inline constexpr std::string_view main_cpu_id = "cpu.65c816";
inline constexpr std::string_view spc_id = "apu.spc700";
inline constexpr std::string_view gsu_id = "cart.gsu";
inline constexpr std::string_view sa1_id = "cart.sa1";

// None for an id that is not exactly one of the four.
constexpr std::optional<Processor> exact_processor(std::string_view id) noexcept {
    if (id == sa1_id) return Processor::sa1;
    if (id == gsu_id) return Processor::gsu;
    if (id == spc_id) return Processor::spc;
    if (id == main_cpu_id) return Processor::main;
    return std::nullopt;
}

// Unknown ids select the main CPU.
constexpr Processor select_processor(std::string_view id) noexcept {
    return exact_processor(id).value_or(Processor::main);
}

}  // namespace zelvo::snes::debug
