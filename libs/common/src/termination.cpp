// Handlers of SIGTERM, SIGINT and SIGHUP that hand the signal to the event loop through a pipe.

#include "zelvo/common/termination.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace zelvo::termination {

namespace {

constexpr std::array signals{SIGTERM, SIGINT, SIGHUP};

// Written once before the handlers are installed, read by them afterwards.
int write_end = -1;

void handle(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request the loop has not read: this one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(write_end, &byte, 1);
    errno = saved;
}

std::expected<int, std::string> install_once() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected(fmt::format("cannot create the signal pipe: {}", std::strerror(errno)));
    write_end = fds[1];
    struct sigaction action {};
    action.sa_handler = handle;
    // The other signals of the set wait while one is handled; interrupted calls of other threads resume.
    sigemptyset(&action.sa_mask);
    for (const int number : signals) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : signals) {
        if (::sigaction(number, &action, nullptr) != 0)
            return std::unexpected(fmt::format("cannot handle signal {}: {}", number, std::strerror(errno)));
    }
    // A thread started before this one may have blocked them; the main thread at least takes them.
    sigset_t set;
    sigemptyset(&set);
    for (const int number : signals) sigaddset(&set, number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return fds[0];
}

}  // namespace

std::expected<int, std::string> install() {
    static const std::expected<int, std::string> installed = install_once();
    return installed;
}

std::optional<int> take(int fd) {
    std::optional<int> first;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n > 0) {
            if (!first) first = bytes[0];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return first;
    }
}

}  // namespace zelvo::termination
