#pragma once
// Another program holding a lock file (the settings file's, say) with flock until the test releases it: a child
// process, so the lock is held the way another program holds it. Header only, so every test program has it, as it
// has the wait.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace zelvo::test_support {

class OtherProcessLock {
public:
    // Returns once the child holds the lock (or failed to take it: see held()).
    explicit OtherProcessLock(const std::filesystem::path& lock_file) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release_) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe in the child of a threaded process.
            const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
    OtherProcessLock(const OtherProcessLock&) = delete;
    OtherProcessLock& operator=(const OtherProcessLock&) = delete;
    ~OtherProcessLock() { release(); }

    bool held() const { return held_; }

    // Ends the child, and with it the lock; waits for it to be gone.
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

}  // namespace zelvo::test_support
