// Display names of the run states.
#include "zelvo/snes/cpu/registers.hpp"

namespace zelvo::snes::cpu {

std::string_view run_state_name(RunState state) {
    switch (state) {
        case RunState::Running: return "running";
        case RunState::WaitingForInterrupt: return "waiting for interrupt";
        case RunState::Stopped: return "stopped";
    }
    return {};
}

}  // namespace zelvo::snes::cpu
