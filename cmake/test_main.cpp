// The main() of every test program: the environment the tests expect (no display, no sound
// card) and the sanitizer options, which must be in place before the program starts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "detect_leaks=1:strict_string_checks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char* __lsan_default_options() { return "suppressions=" ZELVO_LSAN_SUPPRESSIONS; }

int main(int argc, char** argv) {
    // Values given by the caller win.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("NO_COLOR", "1", 0);
    // No session bus to start: without an address, libdbus (reached through SDL) forks a bus
    // launcher, and a forked child of a threaded sanitizer build can hang on the allocator's lock.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-test-bus", 0);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // CTest runs a whole suite in one process: the suite counts as skipped only when none of its
    // cases ran to a verdict.
    const auto& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0 &&
        run.failed_test_count() == 0) {
        std::puts("zelvo-test: every selected case was skipped");
    }
    return result;
}
