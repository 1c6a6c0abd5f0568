#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsk::fs {

class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The whole content of a regular file of at most `maxBytes`. Devices, pipes and directories are refused
// before they are opened, so a path naming one cannot block or exhaust the core. Throws FileError.
std::string readRegularFile(const std::filesystem::path &path, std::size_t maxBytes);

// Replaces `path` with `content` so that readers see the old or the new file, never a part: the bytes go
// to a fresh user-only file beside it, which is flushed and renamed over the target. Throws FileError.
void replaceFileAtomically(const std::filesystem::path &path, std::string_view content);

// When the file was last written; nothing when it does not exist.
std::optional<std::chrono::system_clock::time_point> lastWriteTime(const std::filesystem::path &path);

} // namespace tamsk::fs
