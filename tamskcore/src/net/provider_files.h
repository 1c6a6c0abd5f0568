#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tamsk::net {

// Where a provider's file lives: a relative path resolves against the home directory, and the result must
// stay inside it (a profile from a subscription must not make the core read or overwrite other files).
// nullopt when the path leaves the home directory or there is no home directory.
std::optional<std::filesystem::path> providerFilePath(const std::string &homeDirectory, const std::string &path);

// The file's content, nullopt when it cannot be read or is larger than `maxSize`.
std::optional<std::string> readProviderFile(const std::filesystem::path &path, std::size_t maxSize = 64 * 1024 * 1024);
// Writes through a scratch file beside the target and renames it over the target; throws on failure.
void writeProviderFile(const std::filesystem::path &path, const std::string &content);
// How long ago the file was last written; nullopt when it does not exist.
std::optional<std::chrono::seconds> providerFileAge(const std::filesystem::path &path);

} // namespace tamsk::net
