#pragma once
// Heap allocations of the whole program, counted by the replaced global operator new. A program
// that calls `allocation_count` links the replacement; others keep the standard allocator.

#include <cstdint>

namespace zelvo::test_support {

// Allocations through operator new since the program started.
std::uint64_t allocation_count() noexcept;

}  // namespace zelvo::test_support
