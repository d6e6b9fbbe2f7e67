// Runs the public single-instruction SPC700 vectors (one file per opcode, 1000 cases each) against
// the processor on a bare 64 KiB memory, comparing registers, the listed memory and the cycle count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "zelvo/snes/apu/apu.hpp"

namespace zelvo::snes::apu {
namespace {

namespace fs = std::filesystem;

// Replays recorded one-instruction cases on a single sound unit and reports each difference in
// state. The opcode picks the JSON file; for each case the RAM is cleared, the initial state
// loaded, one step run and the result compared with the final state. Writes are collected through
// an access hook, so a write to an unlisted address counts as a difference too. Clearing must come
// before loading, because the cases share the same unit and list only some memory cells.
fs::path vector_dir() { return fs::path(ZELVO_CPU_TESTS_DIR) / "spc700"; }

class Spc700Vectors : public ::testing::TestWithParam<int> {};

void load_state(Apu& apu, const nlohmann::json& s) {
    apu.cpu.pc = s["pc"].get<std::uint16_t>();
    apu.cpu.a = s["a"].get<std::uint8_t>();
    apu.cpu.x = s["x"].get<std::uint8_t>();
    apu.cpu.y = s["y"].get<std::uint8_t>();
    apu.cpu.sp = s["sp"].get<std::uint8_t>();
    apu.cpu.psw = s["psw"].get<std::uint8_t>();
    // Each cell is a pair of address and value. Cells are stored directly in RAM, and addresses
    // not listed keep what they held before.
    for (const auto& cell : s["ram"]) apu.ram[cell[0].get<std::uint16_t>()] = cell[1].get<std::uint8_t>();
}

TEST_P(Spc700Vectors, MatchesRegistersMemoryAndCycles) {
    const fs::path file = vector_dir() / fmt::format("{:02x}.json", GetParam());
    // A checkout without the vector files skips these tests instead of failing them.
    if (!fs::exists(file)) GTEST_SKIP() << "SPC700 test vectors not found at " << file.string();
    std::ifstream in(file);
    const nlohmann::json tests = nlohmann::json::parse(in);
    ASSERT_FALSE(tests.empty());

    auto apu = std::make_unique<Apu>();
    apu->set_bare_memory(true);
    // Every written address must be one the vector lists in its final memory.
    std::vector<std::uint16_t> written;
    // The lambda captures nothing and reaches the list through the context pointer, so written has
    // to stay the same object for as long as steps run.
    apu->set_access_hook({&written, [](void* context, std::uint16_t address, std::uint8_t, bool write, std::uint16_t) {
                              if (write) static_cast<std::vector<std::uint16_t>*>(context)->push_back(address);
                          }});
    int failures = 0;
    for (const auto& t : tests) {
        apu->ram.fill(0);
        load_state(*apu, t["initial"]);
        written.clear();
        const std::uint32_t cycles = apu->step();

        const auto& f = t["final"];
        std::string diff;
        auto check = [&diff](const char* name, unsigned got, unsigned want) {
            if (got != want) diff += fmt::format(" {}={:X} (want {:X})", name, got, want);
        };
        check("pc", apu->cpu.pc, f["pc"].get<unsigned>());
        check("a", apu->cpu.a, f["a"].get<unsigned>());
        check("x", apu->cpu.x, f["x"].get<unsigned>());
        check("y", apu->cpu.y, f["y"].get<unsigned>());
        check("sp", apu->cpu.sp, f["sp"].get<unsigned>());
        check("psw", apu->cpu.psw, f["psw"].get<unsigned>());
        for (const auto& cell : f["ram"]) {
            const unsigned address = cell[0].get<unsigned>();
            check(fmt::format("ram[{:04X}]", address).c_str(), apu->ram[address], cell[1].get<unsigned>());
        }
        // The vector lists one entry per cycle, so the length of that list is the expected count.
        check("cycles", cycles, static_cast<unsigned>(t["cycles"].size()));
        // Comparing values alone would miss a stray write that stores the value already there; the
        // address list catches it.
        for (std::uint16_t address : written) {
            bool listed = false;
            for (const auto& cell : f["ram"]) listed |= cell[0].get<unsigned>() == address;
            if (!listed) diff += fmt::format(" unexpected write to {:04X}", address);
        }
        // Every failing case is counted, but only the first five are printed in detail, so a
        // broken opcode does not flood the log with up to a thousand messages.
        if (!diff.empty() && ++failures <= 5) ADD_FAILURE() << t["name"].get<std::string>() << ":" << diff;
    }
    EXPECT_EQ(failures, 0) << file.filename().string();
}

// The end of the range is exclusive, giving opcodes 0 to 255.
INSTANTIATE_TEST_SUITE_P(AllOpcodes, Spc700Vectors, ::testing::Range(0, 256),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                             return fmt::format("op_{:02X}", param_info.param);
                         });

}  // namespace
}  // namespace zelvo::snes::apu
