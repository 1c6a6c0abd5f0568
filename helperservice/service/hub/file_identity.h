#pragma once

#include <filesystem>
#include <string_view>

namespace helper::hub {

// True when both paths name one existing file (after links, case and short names are resolved).
bool isSameFile(const std::filesystem::path &a, const std::filesystem::path &b);

// A path from UTF-8 text (request bodies), right on both platforms.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path &path);

} // namespace helper::hub
