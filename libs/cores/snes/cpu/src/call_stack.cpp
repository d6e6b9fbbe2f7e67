// Call-stack bookkeeping of the 65C816 for the debugger; no effect on emulation.
#include "zelvo/snes/cpu/call_stack.hpp"

#include <algorithm>

namespace zelvo::snes::cpu {

void CallStack::push(const CallStackEntry& entry) {
    while (size_ > 0 && entries_[size_ - 1].sp < entry.sp) --size_;
    if (size_ >= capacity) {
        std::copy(entries_.begin() + dropped_when_full, entries_.begin() + static_cast<std::ptrdiff_t>(size_),
                  entries_.begin());
        size_ -= dropped_when_full;
    }
    entries_[size_++] = entry;
}

void CallStack::unwind(std::uint16_t s) {
    while (size_ > 0 && entries_[size_ - 1].sp < s) --size_;
}

}  // namespace zelvo::snes::cpu
