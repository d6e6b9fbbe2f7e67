// The log panel's clear command (the screen, cartridge, controls and save states panels have their homes under
// panels/).

#include "app/debugger.hpp"

namespace zelvo::debugger::app {

void Debugger::clear_log(Cx& cx) {
    log_view.buffer->clear();
    refresh_log();
    cx.notify();
}

}  // namespace zelvo::debugger::app
