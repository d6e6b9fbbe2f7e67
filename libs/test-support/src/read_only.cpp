/*
 * Runs a test's function in a forked child whose own mount namespace shows one folder read-only,
 * and brings the function's text back over a pipe. The child sends one tag byte and then the text;
 * the parent reads to the end of the pipe, reaps the child and turns the tag into a value or an
 * error. The mounts change in the child alone, so the parent can still write to the folder.
 */
#include "zelvo/test-support/read_only.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace zelvo::test_support {

namespace {

// A pipe may take only part of the text, so the rest is offered again. An error other than EINTR
// ends the loop silently.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool write_file(const char* path, std::string_view text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in a single write, so a short one counts as failure and is not
    // continued.
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

std::string reason(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The child's side: its own mount namespace (and, without root, its own user namespace in which it is root), the
// folder bound onto itself and made read-only. Returns why that failed, empty when it worked.
std::string make_read_only(const std::filesystem::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before the unshare: in a new user namespace without a map both calls would give the
        // overflow id.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return reason("no mount namespace of our own");
        // Without privilege the kernel refuses gid_map until setgroups is denied, so this order
        // matters. User 1000 writes "0 1000 1": one id, 0 inside for 1000 outside.
        if (!write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return reason("cannot map the user into its namespace");
        }
    }
    // With shared propagation the mounts below would also appear in the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return reason("cannot make mounts private");
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        return reason("cannot bind-mount the folder");
    }
    // A mount inherited into a user namespace keeps its flags locked: the remount has to repeat them.
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    if (struct statvfs vfs{}; ::statvfs(folder.c_str(), &vfs) == 0) {
        if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
        if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
        if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
        if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
        if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
        if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    }
    if (::mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0) return reason("cannot remount it read-only");
    // Root passes the mode check, so only EROFS proves the mount works; another error counts as
    // failure too.
    if (::access(folder.c_str(), W_OK) == 0 || errno != EROFS) return "the mount did not make the folder read-only";
    return {};
}

}  // namespace

std::expected<std::string, std::string> run_with_read_only(const std::filesystem::path& folder,
                                                           const std::function<std::string()>& body) {
    int pipe_fds[2];
    // Close-on-exec keeps a program the body starts from holding the write end open, which would
    // delay the parent's end of file.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(reason("no pipe"));
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return std::unexpected(reason("no child process"));
    }
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // The first byte says which it is: 'R' for the body's text, 'U' for why the folder could not be mounted.
        if (const std::string failure = make_read_only(folder); !failure.empty()) {
            write_all(pipe_fds[1], "U" + failure);
        } else {
            write_all(pipe_fds[1], "R" + body());
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // Read before waiting: a child with more text than the pipe holds would block in its write and
    // never exit.
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Even an empty result arrives as "R", so no text at all means the child never reported.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        ADD_FAILURE() << "the read-only child died (status " << status << ") after: " << text;
        return std::string();
    }
    if (text.front() == 'U') return std::unexpected(text.substr(1));
    return text.substr(1);
}

}  // namespace zelvo::test_support
