/*
 * Starts a named, detached thread and turns a failed start into an error text.
 */
#include "worker/thread.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace zelvo::launcher::worker {

std::expected<void, std::string> spawn_detached(const std::string& name, std::function<void()> body) {
    try {
        std::thread thread([name, body = std::move(body)] {
            // Linux rejects names over 15 characters plus the terminator, so longer ones are cut.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            body();
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.code().message());
    }
    return {};
}

}  // namespace zelvo::launcher::worker
