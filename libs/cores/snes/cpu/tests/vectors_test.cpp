// The public single-instruction vectors: each file holds 1000 cases of one opcode in one mode;
// every case runs on a flat 16 MiB bus, and the final registers, the memory bytes, the cycle
// count and the bus access of every cycle record (kind, address, value) must match.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/snes/cpu/flat_bus.hpp"
#include "zelvo/snes/cpu/interpreter_impl.hpp"

namespace zelvo::snes::cpu {
namespace {

namespace fs = std::filesystem;

// The flat bus with every byte the processor takes in one list, in order: reads and writes, and
// the peeks with which it fetches operand bytes (the vectors list those as program reads).
struct VectorBus : FlatBus {
    struct Access {
        bool write;
        bool peek;
        std::uint32_t address;
        std::uint8_t value;
    };

    using FlatBus::FlatBus;

    std::uint8_t read(std::uint16_t address, std::uint8_t bank) {
        const std::uint8_t v = FlatBus::read(address, bank);
        accesses.push_back({false, false, join(address, bank), v});
        return v;
    }
    void write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
        FlatBus::write(address, bank, value);
        accesses.push_back({true, false, join(address, bank), value});
    }
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) {
        const std::uint8_t v = FlatBus::peek(address, bank);
        accesses.push_back({false, true, join(address, bank), v});
        return v;
    }

    static std::uint32_t join(std::uint16_t address, std::uint8_t bank) {
        return (static_cast<std::uint32_t>(bank) << 16) | address;
    }

    std::vector<Access> accesses;
};
static_assert(MainBus<VectorBus>);

fs::path vectors_dir() { return fs::path(ZELVO_CPU_TESTS_DIR) / "65816"; }

std::vector<std::string> vector_files() {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(vectors_dir(), ec)) return {"absent"};
    for (const auto& entry : fs::directory_iterator(vectors_dir())) {
        if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Registers registers_of(const nlohmann::json& s) {
    Registers r;
    r.pc = s.at("pc").get<std::uint16_t>();
    r.s = s.at("s").get<std::uint16_t>();
    r.p = s.at("p").get<std::uint8_t>();
    r.a = s.at("a").get<std::uint16_t>();
    r.x = s.at("x").get<std::uint16_t>();
    r.y = s.at("y").get<std::uint16_t>();
    r.db = s.at("dbr").get<std::uint8_t>();
    r.dp = s.at("d").get<std::uint16_t>();
    r.pb = s.at("pbr").get<std::uint8_t>();
    r.emulation = s.at("e").get<int>() != 0;
    return r;
}

std::string describe(const Registers& r) {
    char text[160];
    std::snprintf(text, sizeof text, "pc=%02X:%04X a=%04X x=%04X y=%04X s=%04X d=%04X db=%02X p=%02X e=%d", r.pb, r.pc,
                  r.a, r.x, r.y, r.s, r.dp, r.db, r.p, r.emulation ? 1 : 0);
    return text;
}

class Vectors : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { bus_ = std::make_unique<VectorBus>(6); }
    static void TearDownTestSuite() { bus_.reset(); }
    static std::unique_ptr<VectorBus> bus_;
};
std::unique_ptr<VectorBus> Vectors::bus_;

TEST_P(Vectors, MatchFinalStateAndCycles) {
    if (GetParam() == "absent") GTEST_SKIP() << "65816 test vectors not found in " << vectors_dir();
    std::ifstream in(vectors_dir() / GetParam());
    ASSERT_TRUE(in) << GetParam();
    const nlohmann::json cases = nlohmann::json::parse(in);
    VectorBus& bus = *bus_;
    bus.record = true;
    int failures = 0;
    for (const auto& c : cases) {
        const auto& initial = c.at("initial");
        const auto& final_state = c.at("final");
        for (const auto& cell : initial.at("ram"))
            bus.memory[cell[0].get<std::uint32_t>()] = cell[1].get<std::uint8_t>();
        Cpu65816 cpu;
        // The vectors' emulation-mode states may have S outside page 1 (and the index high bytes
        // set); a running processor never holds such a state, so start from its invariant form.
        cpu.regs = registers_of(initial);
        apply_invariants(cpu.regs);
        bus.clock = 0;
        bus.log.clear();
        bus.accesses.clear();
        const unsigned cycles = cpu.execute(bus);

        Registers expected = registers_of(final_state);
        std::vector<std::uint32_t> listed;
        std::string problem;
        if (!(cpu.regs == expected)) problem += " registers " + describe(cpu.regs) + " expected " + describe(expected);
        for (const auto& cell : final_state.at("ram")) {
            const auto address = cell[0].get<std::uint32_t>();
            listed.push_back(address);
            if (bus.memory[address] != cell[1].get<std::uint8_t>()) problem += " memory at " + std::to_string(address);
        }
        for (const FlatAccess& a : bus.log) {
            if (a.kind == FlatAccess::Kind::write &&
                std::find(listed.begin(), listed.end(), a.address) == listed.end()) {
                problem += " unexpected write at " + std::to_string(a.address);
            }
        }
        // Each cycle that carries a value is one byte the processor takes or puts, in order: its
        // address, its value and whether it is a write. A cycle without a value is an internal
        // operation; the one byte it may stand for is a signature byte (WDM's) that the decoder
        // peeks at its address without a bus cycle.
        std::size_t taken = 0;
        for (const auto& cycle : c.at("cycles")) {
            const auto address = cycle[0].get<std::uint32_t>();
            if (cycle[1].is_null()) {
                if (taken < bus.accesses.size() && bus.accesses[taken].peek && bus.accesses[taken].address == address) {
                    ++taken;
                }
                continue;
            }
            const auto value = cycle[1].get<std::uint8_t>();
            const bool write = cycle[2].get<std::string>().at(3) == 'w';
            if (taken >= bus.accesses.size()) {
                problem += " nothing taken for cycle record " + std::to_string(taken);
                break;
            }
            const VectorBus::Access& a = bus.accesses[taken];
            if (a.write != write || a.address != address || a.value != value) {
                problem += " access " + std::to_string(taken) + (a.write ? " write " : " read ") +
                           std::to_string(a.address) + "=" + std::to_string(a.value) + " expected " +
                           (write ? "write " : "read ") + std::to_string(address) + "=" + std::to_string(value);
                break;
            }
            ++taken;
        }
        if (problem.empty() && taken != bus.accesses.size()) {
            problem += " " + std::to_string(bus.accesses.size()) + " bytes taken for " + std::to_string(taken) +
                       " cycle records with a value";
        }
        if (cycles != c.at("cycles").size()) {
            problem += " cycles " + std::to_string(cycles) + " expected " + std::to_string(c.at("cycles").size());
        }
        if (bus.clock != cycles * 6ull) problem += " master cycles off the fixed access time";
        if (!problem.empty() && ++failures <= 5) ADD_FAILURE() << c.at("name").get<std::string>() << ":" << problem;

        // Put back the zeroes for the next case.
        for (const auto& cell : initial.at("ram")) bus.memory[cell[0].get<std::uint32_t>()] = 0;
        for (const auto address : listed) bus.memory[address] = 0;
        for (const FlatAccess& a : bus.log) bus.memory[a.address] = 0;
    }
    EXPECT_EQ(failures, 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Files, Vectors, ::testing::ValuesIn(vector_files()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                             std::string name = param_info.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace zelvo::snes::cpu

ZELVO_SNES_CPU_INSTANTIATE(zelvo::snes::cpu::VectorBus);
