// The zelvo_debugger program on a private X server while another process holds settings.toml.lock: a preference
// changed on the settings page waits for the lock while the window goes on answering clicks and says on its
// status line that the preferences are not saved yet; the preferences land once the lock is released, with every
// other program's keys kept; and what still waits at the close is written there or named on standard error.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include "demo_program.hpp"
#include "x_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zelvo::debugger::program_tests;
namespace fs = std::filesystem;

// Another program's lock on the settings file, held from this process until released.
class HeldLock {
public:
    explicit HeldLock(const fs::path& lock) : fd_(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        held_ = false;
    }

private:
    int fd_;
    bool held_ = false;
};

class PreferenceLockProgram : public XServerSuite {
protected:
    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) return;
        data = fs::temp_directory_path() / fmt::format("zelvo-prefs-lock-e2e-{}-{}", ::getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data);
        fs::create_directories(data);
        std::ofstream(data / "settings.toml") << other_programs;
    }
    void TearDown() override {
        if (!data.empty()) fs::remove_all(data);
    }
    std::string file() const { return slurp(data / "settings.toml"); }
    // What the other programs keep in the file, which every save of the debugger must leave as it is.
    void expect_others_kept(const std::string& text) const {
        for (const char* line : {"[frontends.launcher]", "recent = 3", "[frontends.player]", "scale = 2", "[artwork]",
                                 "api_key = \"other-key\""})
            EXPECT_NE(text.find(line), std::string::npos) << line << " is gone:\n" << text;
    }

    static constexpr std::string_view other_programs =
        "[artwork]\napi_key = \"other-key\"\n\n[frontends.launcher]\nrecent = 3\n\n[frontends.player]\nscale = 2\n";
    // Where the headless harness lays them out in the same 1600x960 window: the title bar's settings button and
    // the page it opens, the "Show bytes" row, the ninth swatch; the status bar along the bottom.
    static constexpr QRect page{1112, 26, 256, 499};
    static constexpr QRect bytes_row{1112, 81, 256, 19};
    static constexpr QRect ninth_swatch{1172, 412, 24, 24};
    static constexpr QRect status_bar{0, 925, 1600, 35};
    fs::path data;
};

TEST_F(PreferenceLockProgram, TheWindowAnswersWhileAPreferenceWaitsForTheLockAndThePreferenceLandsOnceItIsFree) {
    DemoProgram program(*server, data, true);
    ASSERT_TRUE(program.ready()) << "no window";
    ASSERT_TRUE(program.click_and_wait(1377, 17, page, 5000)) << "the settings page did not open";
    ASSERT_TRUE(program.still());

    HeldLock lock(data / "settings.toml.lock");
    ASSERT_TRUE(lock.held());
    const QImage before = program.shot();
    ASSERT_TRUE(program.click_and_wait(1240, 91, bytes_row, 20)) << "Show bytes was not ticked";
    // The save gave up its first wait for the lock and says so, while the window stays live.
    EXPECT_TRUE(settle([&] { return changed(before, program.shot(), status_bar) > 30; },
                       "the status line saying the preferences are not saved yet"));
    ASSERT_TRUE(program.still());
    EXPECT_TRUE(save_shot(program.shot(), "program-preferences-waiting.png"));
    // A click while the preference waits is answered: the swatch is ringed, the lock still held.
    ASSERT_TRUE(program.click_and_wait(1184, 424, ninth_swatch, 10)) << "accent 9 was not ringed";
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(file(), other_programs) << "written while another program held the lock";

    lock.release();
    EXPECT_TRUE(zelvo::test_support::wait_until(
        [&] {
            const std::string text = file();
            return text.find("show_bytes = true") != std::string::npos && text.find("accent = 9") != std::string::npos;
        },
        "both preferences in settings.toml", {.interval = 100ms}));
    const std::string saved = file();
    expect_others_kept(saved);
    EXPECT_EQ(program.close(), 0);
    EXPECT_EQ(program.err().find("not saved"), std::string::npos) << program.err();
}

TEST_F(PreferenceLockProgram, APreferenceStillWaitingAtTheCloseIsWrittenThereOrNamedOnStandardError) {
    struct Case {
        const char* name;
        bool release_before_close;
    };
    for (const Case c : {Case{"lock released before the close", true}, Case{"lock held past the close", false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        DemoProgram program(*server, data, true);
        ASSERT_TRUE(program.ready()) << "no window";
        ASSERT_TRUE(program.click_and_wait(1377, 17, page, 5000)) << "the settings page did not open";
        ASSERT_TRUE(program.still());
        HeldLock lock(data / "settings.toml.lock");
        ASSERT_TRUE(lock.held());
        const QImage before = program.shot();
        ASSERT_TRUE(program.click_and_wait(1240, 91, bytes_row, 20)) << "Show bytes was not ticked";
        EXPECT_TRUE(settle([&] { return changed(before, program.shot(), status_bar) > 30; },
                           "the status line saying the preferences are not saved yet"));
        if (c.release_before_close) lock.release();
        EXPECT_EQ(program.close(), 0);
        const std::string text = file();
        if (c.release_before_close) {
            EXPECT_NE(text.find("show_bytes = true"), std::string::npos) << text;
            expect_others_kept(text);
            EXPECT_EQ(program.err().find("not saved"), std::string::npos) << program.err();
        } else {
            EXPECT_EQ(text, other_programs);
            const std::string said = fmt::format("preferences not saved: {} is held by another program",
                                                 (data / "settings.toml.lock").string());
            EXPECT_NE(program.err().find(said), std::string::npos) << program.err();
        }
    }
}

}  // namespace
