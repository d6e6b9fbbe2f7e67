// The debugger's list of open subroutine calls and interrupts of one 65C816. Bounded: when it holds
// 512 entries the oldest 256 are dropped. Fixed storage, so tracking never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvo::snes::cpu {

enum class CallKind : std::uint8_t { Jsr = 0, Jsl = 1, Interrupt = 2 };

struct CallStackEntry {
    std::uint32_t from = 0;  // JSR/JSL: bank:address of the call; interrupt: the pushed return address
    std::uint32_t to = 0;    // bank:address of the routine or handler
    std::uint16_t sp = 0;    // S after the return address (and bank, flags) were pushed
    CallKind kind = CallKind::Jsr;
    friend bool operator==(const CallStackEntry&, const CallStackEntry&) = default;
};

class CallStack {
public:
    static constexpr std::size_t capacity = 512;
    static constexpr std::size_t dropped_when_full = 256;

    // Drops frames left without a return (their sp is below the new one), halves the list when
    // full, then appends.
    void push(const CallStackEntry& entry);
    // After RTS, RTL or RTI: drops the frames whose sp is below the new S.
    void unwind(std::uint16_t s);
    void clear() { size_ = 0; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const CallStackEntry& operator[](std::size_t i) const { return entries_[i]; }
    const CallStackEntry& back() const { return entries_[size_ - 1]; }
    // Oldest first.
    std::span<const CallStackEntry> entries() const { return {entries_.data(), size_}; }
    const CallStackEntry* begin() const { return entries_.data(); }
    const CallStackEntry* end() const { return entries_.data() + size_; }

private:
    std::array<CallStackEntry, capacity> entries_{};
    std::size_t size_ = 0;
};

}  // namespace zelvo::snes::cpu
