#pragma once
// Files the user hands to the debugger: what a path and its bytes are (script, savestate or ROM), reading them
// under the size limit of their kind (special files refused unread), and replacing a user-chosen file without ever
// leaving it half written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/file_io.hpp"

namespace zelvo::debugger::save {

// The final component as text (invalid UTF-8 replaced by U+FFFD); the whole path when it ends in "..".
std::string file_name_text(const std::filesystem::path& path);
// The path as shown in messages.
std::string display_path(const std::filesystem::path& path);
// The text after the last dot of the final component is "lua" in any case; ".lua" itself has no extension.
bool has_lua_extension(const std::filesystem::path& path);

enum class OpenKind : std::uint8_t { Script, Savestate, Rom };
// For a file read as bytes: a name ending ".lua" (any case) is a script, the savestate magic a savestate, the rest
// a ROM.
OpenKind classify(std::string_view file_name, std::span<const std::uint8_t> bytes);

// The whole file, refused above the ROM size limit or when it is not a regular file; the error is the system's
// text or the refusal's.
std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const std::filesystem::path& path);
// The whole file, refused above the script size limit, and the bytes must be valid UTF-8.
std::expected<std::string, std::string> read_text(const std::filesystem::path& path);

using BeforeReplace = file_io::BeforeReplace;
// file_io::write_atomically with the system's text (or the hook's) as the error.
std::expected<void, std::string> write_atomically(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  const BeforeReplace& before_replace = {});

}  // namespace zelvo::debugger::save
