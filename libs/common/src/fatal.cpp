/*
 * Reports a message through the log, flushes it, repeats it on stderr in case logging shows
 * nothing, then aborts without running destructors.
 */
#include "zelvo/common/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "zelvo/common/log.hpp"

namespace zelvo {

namespace {
constinit log::Target fatal_target{"zelvo::fatal"};
}

void fatal(std::string_view message) {
    ZELVO_LOG(fatal_target, log::Level::error, "internal error: {}", message);
    log::flush();
    std::fprintf(stderr, "zelvo: internal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace zelvo
