/*
 * Compares two paths by the file they reach, and converts paths to and from UTF-8 text by copying
 * code units through std::u8string.
 */
#include "file_identity.h"

#include <string>

namespace helper::hub {

bool isSameFile(const std::filesystem::path &a, const std::filesystem::path &b)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    // A missing file sets the error, so it never counts as the same file.
    return same && !error;
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace helper::hub
