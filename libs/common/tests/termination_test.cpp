// The termination signals' pipe in a process of its own (this test program): a signal raised on any thread is
// read once from the pipe, and a flood of them neither blocks the handler nor leaves more than one to read.

#include "zelvo/common/termination.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace zelvo;

TEST(Termination, EachSignalIsReadOnceFromThePipeWhicheverThreadTookIt) {
    const auto fd = termination::install();
    ASSERT_TRUE(fd) << fd.error();
    EXPECT_EQ(termination::install(), fd) << "a second install makes a second pipe";
    EXPECT_EQ(termination::take(*fd), std::nullopt);

    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(number), 0);
        EXPECT_EQ(termination::take(*fd), number);
        EXPECT_EQ(termination::take(*fd), std::nullopt);
    }

    // Another thread than the main one takes the signal.
    std::thread other([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &set, nullptr), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
    });
    other.join();
    EXPECT_EQ(termination::take(*fd), SIGTERM);
}

TEST(Termination, AFloodOfSignalsNeitherBlocksNorLeavesMoreThanOneRequest) {
    const auto fd = termination::install();
    ASSERT_TRUE(fd) << fd.error();
    // More than a pipe holds: a handler that waited for room would never return.
    for (int i = 0; i < 100'000; ++i) ASSERT_EQ(::raise(i % 2 == 0 ? SIGINT : SIGHUP), 0);
    EXPECT_EQ(termination::take(*fd), SIGINT);
    EXPECT_EQ(termination::take(*fd), std::nullopt);
}

}  // namespace
