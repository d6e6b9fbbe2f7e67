#pragma once
// Detached worker threads with the names the launcher's workers carry in debuggers and `top`.

#include <expected>
#include <functional>
#include <string>

namespace zelvo::launcher::worker {

// Starts `body` on a detached thread named `name` (at most 15 characters on Linux); the system's
// error text when the thread cannot be created.
std::expected<void, std::string> spawn_detached(const std::string& name, std::function<void()> body);

}  // namespace zelvo::launcher::worker
