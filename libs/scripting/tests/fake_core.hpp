/*
 * Answers the host from public containers that a test may edit between scripts, and logs register,
 * bus, patch and button calls as text to compare. Two tables work together: regions says which
 * regions exist and where they start, while memory holds their bytes under the same id. The write
 * calls leave memory and the register view as they were, so a test checks them through the log and
 * not by reading back. The helpers run and eval send a script through a ScriptHost and return its
 * console output as strings.
 */
#pragma once
// A scripted DebugCore for the script host's tests: two processors, three regions of plain
// memory, a register view, hookable events, and a record of every call the host makes.

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/scripting/host.hpp"

namespace zelvo::scripting::fake {

class FakeCore final : public DebugCore {
public:
    // The sizes match the regions table below. The aram region is listed there but gets no bytes
    // here, so peeking it returns nullopt, unlike an address out of range, which gives an empty
    // vector.
    FakeCore() {
        memory["bus"] = std::vector<std::uint8_t>(0x10000, 0);
        memory["wram"] = std::vector<std::uint8_t>(0x20000, 0);
        memory["rom"] = std::vector<std::uint8_t>(0x40000, 0);
    }

    void reset() override {}
    void step_instruction() override {}
    void run_frame() override {}
    std::optional<AudioSpec> audio_spec() const override { return std::nullopt; }
    void drain_audio(std::vector<std::int16_t>&) override {}
    // Logged as port:button:pressed with the button as its enum number, for example "0:3:true".
    void set_button(unsigned port, Button button, bool pressed) override {
        buttons.push_back(fmt::format("{}:{}:{}", port, static_cast<int>(button), pressed));
    }
    std::vector<ControllerInfo> controllers() const override { return {}; }
    std::optional<CartridgeInfo> cartridge_info() const override { return std::nullopt; }
    SystemInfo system_info() const override { return {}; }
    FrameView frame() const override { return {}; }
    std::optional<std::chrono::nanoseconds> frame_interval() const override { return std::nullopt; }
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override { return {}; }
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t>) override { return {}; }
    std::optional<std::span<const std::uint8_t>> save_ram() const override { return std::nullopt; }
    bool load_save_ram(std::span<const std::uint8_t>) override { return false; }

    std::vector<CpuInfo> processors() const override { return cpus; }
    // An unknown id reads as 0 and is no error, so a test can't tell it from a processor standing
    // at address 0.
    std::uint32_t pc(std::string_view cpu) const override {
        const auto it = pcs.find(std::string(cpu));
        return it == pcs.end() ? 0 : it->second;
    }
    void set_pc(std::string_view cpu, std::uint32_t address) override { pcs[std::string(cpu)] = address; }
    RegisterView registers(std::string_view) const override { return view; }
    // Accepts the name A alone, in upper case. The write is logged but view keeps its value, so
    // registers still reports 0x1234 for A afterwards.
    bool set_register(std::string_view cpu, std::string_view name, std::uint32_t value) override {
        if (name != "A") return false;
        writes.push_back(fmt::format("reg {} {} {}", cpu, name, value));
        return true;
    }
    void debug_step() override {}
    // Returns at once without running anything or looking at the breakpoints.
    StopReason run_until_break(std::span<const Breakpoint>) override { return StopReason::Completed; }
    const CartridgePanel& cartridge_panel() const override { return panel_; }
    void set_cover_art(std::shared_ptr<const Image>) override {}
    std::string status_line(std::string_view state) const override { return std::string(state); }
    std::vector<LabeledId> hook_events() const override { return events; }
    std::vector<MemoryRegion> memory_regions() const override { return regions; }

    // Addresses are in the region's own numbering, so the base is taken off before indexing.
    // Reading stops at the first byte outside the region, which can make the result shorter than
    // asked: in wram (base 0x7E0000, size 0x20000) four bytes from 0x7FFFFE give two, since
    // 0x7FFFFE is offset 0x1FFFE and offset 0x20000 is past the end. An address below the base
    // gives an empty vector.
    std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view region, std::uint32_t address,
                                                         std::size_t length) const override {
        // Counted and logged before the region lookup, so peeks of unknown regions show up too.
        ++peeks;
        peeked.push_back(fmt::format("{} {:X} {}", region, address, length));
        const auto it = memory.find(std::string(region));
        if (it == memory.end()) return std::nullopt;
        std::uint32_t base = 0;
        for (const auto& r : regions)
            if (r.id == region) base = r.base;
        std::vector<std::uint8_t> out;
        // The counter is 64 bits wide because address plus length can pass 32 bits; at 0xFFFFFFFF
        // with length 2 a 32-bit end would wrap to 1 and the loop would not run at all.
        for (std::uint64_t a = address; a < std::uint64_t{address} + length; ++a) {
            if (a < base || a - base >= it->second.size()) break;
            out.push_back(it->second[a - base]);
        }
        return out;
    }
    // The value carries its own address under a fixed top byte: reading 0x2100 returns 0xAB002100.
    // A test can thus tell a bus read from a peek, which would return the zeros in memory. A
    // refused read of rom is not logged.
    std::expected<std::uint32_t, TransactionError> bus_read(std::string_view region, std::uint32_t address,
                                                            BusWidth width) override {
        if (region == "rom") return std::unexpected(TransactionError::unsupported());
        writes.push_back(fmt::format("bus_read {} {:X} {}", region, address, static_cast<int>(width)));
        return 0xAB000000u | address;
    }
    // Refuses rom with a different error than bus_read does, so a test can tell the two failures
    // apart. An accepted write is only logged, for example "bus_write bus 2100 1 F".
    std::expected<void, TransactionError> bus_write(std::string_view region, std::uint32_t address, BusWidth width,
                                                    std::uint32_t value) override {
        if (region == "rom") return std::unexpected(TransactionError::out_of_range());
        writes.push_back(fmt::format("bus_write {} {:X} {} {:X}", region, address, static_cast<int>(width), value));
        return {};
    }
    // Reports every byte as written, whatever the region or address, and changes no memory. Two
    // bytes 1 and 255 at the start of wram are logged as "patch wram 7E0000 01 FF".
    std::size_t patch_memory(std::string_view region, std::uint32_t address,
                             std::span<const std::uint8_t> bytes) override {
        std::string text = fmt::format("patch {} {:X}", region, address);
        for (const auto b : bytes) text += fmt::format(" {:02X}", b);
        writes.push_back(text);
        return bytes.size();
    }

    // The third argument is a region id. It must match an entry in regions, because an execute
    // hook for a processor lands in that region when the script names none.
    std::vector<CpuInfo> cpus = {CpuInfo::make("cpu.65c816", "65C816", "bus"),
                                 CpuInfo::make("apu.spc700", "SPC700", "aram")};
    // Only bus and aram name a processor that reaches them; the hook tests rely on wram refusing a
    // read hook. The nonzero base of wram makes a mix-up of address and offset visible.
    std::vector<MemoryRegion> regions = {
        MemoryRegion::with_cpus(MemoryRegion::make("bus", "CPU bus", 0, 0x10000), {Accessor::processor("cpu.65c816")}),
        MemoryRegion::make("wram", "Work RAM", 0x7E0000, 0x20000),
        MemoryRegion::make("rom", "ROM", 0, 0x40000),
        MemoryRegion::with_cpus(MemoryRegion::make("aram", "Audio RAM", 0, 0x10000),
                                {Accessor::processor("apu.spc700")}),
    };
    std::vector<LabeledId> events = {LabeledId::make("scanline", "Scanline"), LabeledId::make("nmi", "NMI (vblank)")};
    // X is listed twice with different values, so code that looks up a register by name has to
    // cope with a duplicate.
    RegisterView view{
        {{"A", 0x1234, 16, 0}, {"X", 7, 16, 0}, {"X", 9, 16, 0}}, {{"N", true}, {"Z", false}}, SharedString("m8")};
    std::map<std::string, std::uint32_t> pcs = {{"cpu.65c816", 0x8000}, {"apu.spc700", 0xFFC0}};
    std::map<std::string, std::vector<std::uint8_t>> memory;
    std::vector<std::string> writes;
    std::vector<std::string> buttons;
    // Mutable because peek_memory is const in the interface but still has to record its calls.
    mutable std::vector<std::string> peeked;
    mutable std::size_t peeks = 0;

private:
    CartridgePanel panel_;
};

// Runs a script and returns the console text, one line per entry as "level:text".
inline std::vector<std::string> run(ScriptHost& host, FakeCore& core, std::string_view script) {
    // A failing script shows up as a line in the result. The tests expect level 0 for print, 1 for
    // the summary after a run and 3 for an error, so a plain print('a') gives "0:a" followed by
    // "1:script ran, no hooks".
    host.run_script(script, core);
    std::vector<std::string> out;
    for (const auto& line : host.drain_console())
        out.push_back(fmt::format("{}:{}", static_cast<int>(line.level), line.text));
    return out;
}

}  // namespace zelvo::scripting::fake

namespace zelvo::scripting::fake {

// The first console line of a script that prints `expression`, or the error it raised.
inline std::string eval(ScriptHost& host, FakeCore& core, std::string_view expression) {
    // The expression is pasted between the parentheses of print, so a list such as "1, 2" is
    // allowed and comes back as "1 2".
    host.run_script(fmt::format("print({})", expression), core);
    const auto lines = host.drain_console();
    // Only the first line counts; the summary that follows a successful print is dropped. When the
    // script prints nothing, that summary is itself the first line.
    return lines.empty() ? std::string("<nothing>") : lines.front().text.str();
}

}  // namespace zelvo::scripting::fake
