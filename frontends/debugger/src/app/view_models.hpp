#pragma once
// The clock the debugger's views count their animations and pacing by. Each panel's own records live beside the
// panel under panels/.

#include <chrono>

namespace zelvo::debugger::app {

using Clock = std::chrono::steady_clock;

}  // namespace zelvo::debugger::app
