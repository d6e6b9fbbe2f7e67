#pragma once
// The check every function that takes a system value starts with.

#include <expected>
#include <string>

#include <fmt/format.h>

#include "zelvo/core-api/records.hpp"
#include "zelvo/core-handle/ffi.hpp"

namespace zelvo::ffi {

inline std::expected<System, std::string> to_system(SystemValue value) {
    if (value > 1) return std::unexpected(fmt::format("unknown core system {}", value));
    return static_cast<System>(value);
}

}  // namespace zelvo::ffi
