/*
 * Names, sorts, reads and writes the files the debugger opens and saves. Names are cut from the
 * path in its native bytes and decoded to UTF-8 only for the caller, with bad bytes replaced. The
 * read and write functions wrap the shared file helpers and hand back plain error text.
 */
#include "save/files.hpp"

#include "zelvo/common/file_io.hpp"
#include "zelvo/common/text.hpp"
#include "zelvo/core-api/savestate.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::debugger::save {

namespace {

std::string lossy(const std::string& native) { return text::decode_utf8_lossy(std::string_view(native)); }

std::string final_component(const std::filesystem::path& path) {
    // For "dir/" filename() is empty and the parent's name, "dir", is used. The root "/" is its
    // own parent, so its name stays empty.
    std::filesystem::path name = path.filename();
    // "dir/" names the folder itself.
    if (name.empty() && path.has_parent_path() && path.parent_path() != path) name = path.parent_path().filename();
    return name.native();
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string file_name_text(const std::filesystem::path& path) {
    std::string name = final_component(path);
    // With no usable name, as for "/", the whole path is given instead.
    if (name.empty() || name == "..") return lossy(path.native());
    return lossy(name);
}

std::string display_path(const std::filesystem::path& path) { return lossy(path.native()); }

bool has_lua_extension(const std::filesystem::path& path) {
    const std::string name = final_component(path);
    if (name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return ascii_iequals(std::string_view(name).substr(dot + 1), "lua");
}

OpenKind classify(std::string_view file_name, std::span<const std::uint8_t> bytes) {
    // The name is tested before the content, so a ".lua" file is a script whatever it holds.
    // Anything unrecognised falls through to Rom, and load_rom then refuses what it can't use.
    if (file_name.size() >= 4 && ascii_iequals(file_name.substr(file_name.size() - 4), ".lua")) return OpenKind::Script;
    if (savestate::is_savestate(bytes)) return OpenKind::Savestate;
    return OpenKind::Rom;
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const std::filesystem::path& path) {
    return core_factory::read_rom_limited(path);
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    auto bytes = file_io::read_file(path, file_io::script);
    if (!bytes) return std::unexpected(bytes.error().message());
    std::string content(bytes->begin(), bytes->end());
    // Invalid text is refused, not repaired, so the caller gets either the file's exact bytes or
    // an error.
    if (!text::is_valid_utf8(content)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return content;
}

std::expected<void, std::string> write_atomically(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  const BeforeReplace& before_replace) {
    auto written = file_io::write_atomically(path, bytes, {.before_replace = before_replace});
    if (!written) return std::unexpected(written.error().message());
    return {};
}

}  // namespace zelvo::debugger::save
