// Starts Xvfb with -displayfd so the server picks a free display number and reports it, and stops
// it when the test program ends.

#include "platform/testing/test_display.hpp"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace zelvo::launcher::test_support {

namespace {

pid_t server = -1;

void stop_server() {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        server = -1;
    }
}

bool start_server() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          "1920x1200x24", "-nolisten",  "tcp",      "-noreset", nullptr};
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    server = pid;
    std::atexit(stop_server);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

}  // namespace

bool ensure_test_display() {
    static const bool started = [] {
        // Mesa's software rasteriser and SDL's X11 back end, whatever the caller's environment says.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The GL driver is unloaded when the last display connection closes, before the leak check
        // runs; pinned, its own allocations keep their module names and the sanitizer's
        // suppressions for it apply.
        for (const char* driver : {"libGLX_mesa.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(driver, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        return start_server();
    }();
    return started;
}

}  // namespace zelvo::launcher::test_support
