/*
 * Serves listings, single lines and window hashes from one flat byte array, so a test shapes a
 * program by assigning to public fields and then reads back what was asked. The listing and the
 * hash both step through addresses with length_at, so the same request covers the same
 * instructions in each. Only the processor named "cpu" is answered. The counters and the request
 * log are mutable because the queries that update them are const. Separate helpers build a real
 * core from a demo ROM on disk.
 */
#pragma once
// A DebugCore whose instruction stream the tests shape byte by byte: the instruction at an address is as long as
// `lengths` says (1 by default); it counts every disassembly and hash request.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "disasm/tests/quiet_core.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/core-factory/debug_factory.hpp"

namespace zelvo::debugger::disasm::test {

class StreamCore : public debugger::test::QuietCore {
public:
    std::uint32_t pc(std::string_view) const override { return pc_value; }
    void set_pc(std::string_view, std::uint32_t address) override { pc_value = address; }
    std::optional<std::uint32_t> fetch_pc(std::string_view) const override { return fetch; }
    std::vector<MemoryRegion> memory_regions() const override { return regions; }
    std::string format_address(std::string_view, std::uint32_t address) const override {
        return fmt::format("{:06X}", address);
    }
    std::string register_name_at(std::uint32_t address) const override { return address == 0x2100 ? "INIDISP" : ""; }

    std::vector<DisasmLine> disassemble(std::string_view cpu, const DisasmRequest& request) const override {
        ++disassemble_calls;
        requests.push_back(request);
        std::vector<DisasmLine> lines;
        if (cpu != "cpu") return lines;
        // The cursor is 64 bits wide, so adding a length cannot wrap it back below memory.size().
        // With lengths[0x1000] = 3, a request for two lines from 0x1000 gives lines at 0x1000 and
        // 0x1003.
        std::uint64_t a = request.start;
        for (std::uint64_t i = 0; i < request.count && a < memory.size(); ++i) {
            lines.push_back(line_at(static_cast<std::uint32_t>(a), request));
            a += lines.back().length;
        }
        return lines;
    }
    std::optional<std::uint64_t> code_hash(std::string_view cpu, const DisasmRequest& request) const override {
        ++hash_calls;
        // The call is already counted here, so a test with hashes off still sees that a hash was
        // asked for.
        if (!hashes || cpu != "cpu") return std::nullopt;
        // FNV-1a over the bytes the window covers, with the mode folded in.
        std::uint64_t h = 1469598103934665603ull;
        std::uint64_t a = request.start;
        for (std::uint64_t i = 0; i < request.count && a < memory.size(); ++i) {
            const std::uint8_t len = length_at(static_cast<std::uint32_t>(a));
            // An instruction that runs past the end of memory adds only the bytes that exist.
            // Lengths are not hashed themselves: lengths 1 then 2 give the same result as 2 then 1
            // over the same three bytes.
            for (std::uint8_t k = 0; k < len && a + k < memory.size(); ++k) h = (h ^ memory[a + k]) * 1099511628211ull;
            a += len;
        }
        // std::hash is stable only within one run, so compare these values and do not store them.
        if (request.mode) h ^= std::hash<std::string_view>{}(request.mode->view());
        return h;
    }
    std::optional<DisasmLine> disassemble_one(std::string_view cpu, const DisasmRequest& request) const override {
        if (cpu != "cpu" || request.start >= memory.size()) return std::nullopt;
        DisasmLine line = line_at(request.start, request);
        line.annotation = SharedString(annotation);
        return line;
    }

    std::uint8_t length_at(std::uint32_t a) const {
        const auto it = lengths.find(a);
        return it == lengths.end() ? 1 : it->second;
    }

    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000, 0xEA);
    std::map<std::uint32_t, std::uint8_t> lengths;
    std::uint32_t pc_value = 0x1000;
    std::optional<std::uint32_t> fetch;
    bool hashes = true;
    std::string annotation;
    std::vector<MemoryRegion> regions = {MemoryRegion::with_cpus(MemoryRegion::make("bus", "Bus", 0, 0x10000),
                                                                 {Accessor::processor(SharedString("cpu"))}),
                                         MemoryRegion::make("vram", "VRAM", 0, 0x10000)};
    mutable std::size_t disassemble_calls = 0;
    mutable std::size_t hash_calls = 0;
    mutable std::vector<DisasmRequest> requests;

private:
    // The caller must have checked that a is inside memory, as the index is not checked here. Only
    // the first byte is shown, whatever the length: by default 0x1000 without a mode reads "1000",
    // "EA", "opEA live".
    DisasmLine line_at(std::uint32_t a, const DisasmRequest& request) const {
        const std::string mode = request.mode ? std::string(request.mode->view()) : std::string("live");
        return DisasmLine::make(a, length_at(a), fmt::format("{:04X}", a), fmt::format("{:02X}", memory[a]),
                                fmt::format("op{:02X} {}", memory[a], mode), {});
    }
};

// A file that cannot be opened yields an empty vector, not an error.
inline std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The demo program's core, or none when the program was not built.
inline std::unique_ptr<DebugCore> demo_core(System system, const char* path) {
    if (!std::filesystem::exists(path)) return nullptr;
    auto core = core_factory::core_for_rom(system, read_file(path), "demo");
    // A ROM the factory refuses also gives null, so callers have one case to test for.
    return core ? std::move(*core) : nullptr;
}

}  // namespace zelvo::debugger::disasm::test
