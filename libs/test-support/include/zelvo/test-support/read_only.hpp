#pragma once
// A folder that a test's code sees read-only, whoever runs the test: root ignores file modes, so the folder is
// bind-mounted read-only in a mount namespace of a child process's own, and a write there fails with the system's
// "Read-only file system" as on a real read-only disk.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace zelvo::test_support {

// Runs `body` in a child process in which `folder` (and everything under it) is read-only, and returns the text
// `body` returned there. The error is why no such mount can be made on this machine (no mount rights, no user
// namespaces), for the test to skip with. A child that dies instead of returning fails the test.
std::expected<std::string, std::string> run_with_read_only(const std::filesystem::path& folder,
                                                           const std::function<std::string()>& body);

}  // namespace zelvo::test_support
