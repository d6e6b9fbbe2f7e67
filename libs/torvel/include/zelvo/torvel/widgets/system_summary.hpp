#pragma once
// The display record of the loaded system behind the status bar: its name, the game's title, the core's
// feature tags and the debugger's one-line run status.

#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::torvel {

struct SystemSummary {
    std::vector<SharedString> tags;
    SharedString system;
    SharedString title;
    SharedString status;

    // The core's description field by field; the status starts empty.
    static SystemSummary from_core(SystemInfo info);
};

}  // namespace zelvo::torvel
