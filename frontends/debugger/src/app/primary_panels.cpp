// The log panel's clear command, left here until the log panel has a home of its own.

#include "app/debugger.hpp"

namespace zelvo::debugger::app {

void Debugger::clear_log(Cx& cx) {
    log_view.buffer->clear();
    refresh_log();
    cx.notify();
}

}  // namespace zelvo::debugger::app
