// The launcher while another process holds settings.toml.lock: a save gives up after a bounded wait with the lock
// named in the status, the record keeps the change, and the next save once the lock is free writes it with every
// other program's keys; the artwork key typed meanwhile stays in its field until it can be stored.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "app/launcher.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::launcher::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using K = session::CommandKind;

// Another process holding the lock until released.
class OtherProgramsLock {
public:
    explicit OtherProgramsLock(const fs::path& lock) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            char byte = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char byte = 'n';
        held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    OtherProgramsLock(const OtherProgramsLock&) = delete;
    OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;
    ~OtherProgramsLock() { release(); }
    bool held() const { return held_; }
    void release() {
        if (pid_ <= 0) return;
        (void)!::write(release_[1], "x", 1);
        ::close(release_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        held_ = false;
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

struct SettingsLockFixture : ::testing::Test {
    fs::path dir;
    Instant now{500s};
    std::unique_ptr<Launcher> l;

    SettingsLockFixture() {
        std::random_device device;
        dir = fs::temp_directory_path() / ("zelvo-launcher-lock-" + std::to_string(device()));
        fs::create_directories(dir);
        std::ofstream(dir / "settings.toml") << others;
        EXPECT_TRUE(settings::load_settings_from(dir / "settings.toml"));  // as the launcher's start does
        l = std::make_unique<Launcher>(Settings{}, dir / "settings.toml", now);
        l->app.cues.disabled = true;
    }
    ~SettingsLockFixture() override {
        l.reset();
        fs::remove_all(dir);
    }
    void act(K kind, int delta = 0) { l->perform_action(Command::step(kind, delta), now); }
    std::string file() const {
        std::ifstream in(dir / "settings.toml");
        return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
    }
    // What other programs keep in the file.
    static constexpr std::string_view others =
        "[artwork]\napi_key = \"other-key\"\n\n[frontends.debugger]\nshow_bytes = true\n";
};

TEST_F(SettingsLockFixture, ASaveGivesUpOnAHeldLockSaysWhyAndTheNextOneWritesTheKeptChange) {
    OtherProgramsLock holder(dir / "settings.toml.lock");
    ASSERT_TRUE(holder.held());
    act(K::Fullscreen);
    act(K::OpenSettings);
    ASSERT_EQ(l->app.screen, Screen::Settings);
    act(K::Back);  // saves on the way out
    EXPECT_EQ(l->app.screen, Screen::Library);
    EXPECT_TRUE(l->app.status.live(now));
    EXPECT_NE(l->app.status.kind, 0);
    EXPECT_EQ(l->app.status.text, settings::lock_busy_text(dir / "settings.toml"));
    EXPECT_EQ(file(), others);
    EXPECT_TRUE(l->app.settings.fullscreen);  // kept for the next save

    holder.release();
    act(K::OpenSettings);
    act(K::Back);
    const std::string text = file();
    EXPECT_NE(text.find("fullscreen = true"), std::string::npos) << text;
    EXPECT_NE(text.find("show_bytes = true"), std::string::npos) << text;
    EXPECT_NE(text.find("api_key = \"other-key\""), std::string::npos) << text;
}

TEST_F(SettingsLockFixture, AnArtworkKeyTypedWhileTheLockIsHeldStaysInItsFieldUntilStored) {
    OtherProgramsLock holder(dir / "settings.toml.lock");
    ASSERT_TRUE(holder.held());
    l->app.entering_artwork_key = true;
    l->app.artwork_key = "new-key";
    l->finish_api_key_entry(true, now);
    EXPECT_TRUE(l->app.entering_artwork_key);
    EXPECT_EQ(l->app.artwork_key, "new-key");
    EXPECT_EQ(l->app.status.text, settings::lock_busy_text(dir / "settings.toml"));
    EXPECT_EQ(file(), others);

    holder.release();
    l->finish_api_key_entry(true, now);
    EXPECT_FALSE(l->app.entering_artwork_key);
    const std::string text = file();
    EXPECT_NE(text.find("api_key = \"new-key\""), std::string::npos) << text;
    EXPECT_NE(text.find("show_bytes = true"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelvo::launcher::app
