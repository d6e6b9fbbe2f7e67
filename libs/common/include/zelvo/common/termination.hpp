#pragma once
// The signals that ask a program to end the way closing its window does: SIGTERM (a service manager, `kill`),
// SIGINT (Ctrl+C in its terminal) and SIGHUP (the terminal or the session going away). Their handlers only write
// the signal's number to a pipe, the one thing a handler may safely do; the program's event loop watches the
// pipe's read end and runs its own close path, so the save RAM and the settings are written as on a close.

#include <expected>
#include <optional>
#include <string>

namespace zelvo::termination {

// Installs the handlers, once per process, and returns the pipe's read end (non-blocking, closed on exec); later
// calls return the same end. Called first in main, before a library starts threads or installs handlers of its
// own (a library that finds a handler in place leaves it).
std::expected<int, std::string> install();

// The first signal waiting in the pipe, the pipe drained; none when nothing came since the last call.
std::optional<int> take(int fd);

}  // namespace zelvo::termination
