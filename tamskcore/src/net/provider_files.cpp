/*
 * Resolves, reads and replaces provider files on disk while keeping them inside a home directory.
 * providerFilePath canonicalizes both the home directory and the requested path and accepts only
 * results beneath the home. Reads are bounded by a size limit, and writes go through a scratch
 * file renamed over the target.
 */
#include "net/provider_files.h"

#include "net/net_error.h"

#include <fstream>
#include <random>

namespace tamsk::net {

namespace fs = std::filesystem;

std::optional<fs::path> providerFilePath(const std::string &homeDirectory, const std::string &path)
{
    if (homeDirectory.empty() || path.empty())
        return std::nullopt;
    std::error_code ec;
    // weakly_canonical resolves symlinks and ".." in the existing part, so the comparison below is
    // between real locations.
    auto home = fs::weakly_canonical(fs::absolute(homeDirectory, ec), ec);
    if (ec)
        return std::nullopt;
    fs::path candidate(path);
    if (candidate.is_relative())
        candidate = home / candidate;
    auto resolved = fs::weakly_canonical(candidate, ec);
    if (ec)
        return std::nullopt;
    // For home /h, "../etc/x" resolves to /etc/x, whose relative form "../etc/x" begins with "..";
    // an empty form means no relative path exists at all.
    auto relative = resolved.lexically_relative(home);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return resolved;
}

std::optional<std::string> readProviderFile(const fs::path &path, std::size_t maxSize)
{
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size > maxSize)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Sized from file_size; gcount trims the string if the file shrank before the read.
    std::string content(size, '\0');
    in.read(content.data(), static_cast<std::streamsize>(size));
    if (!in && !in.eof())
        return std::nullopt;
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

void writeProviderFile(const fs::path &path, const std::string &content)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::random_device random;
    auto scratch = path;
    // A random suffix keeps concurrent writers off one scratch file, and placing it beside the
    // target keeps the rename within one directory.
    scratch += ".tmp-" + std::to_string(random());
    {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            fs::remove(scratch, ec);
            throwNetError(NetErrc::badConfiguration, "cannot write " + path.string());
        }
    }
    fs::rename(scratch, path, ec);
    if (ec) {
        fs::remove(scratch, ec);
        throwNetError(NetErrc::badConfiguration, "cannot replace " + path.string());
    }
}

std::optional<std::chrono::seconds> providerFileAge(const fs::path &path)
{
    std::error_code ec;
    auto written = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    auto age = fs::file_time_type::clock::now() - written;
    // A write time in the future is clamped to an age of zero.
    return std::chrono::duration_cast<std::chrono::seconds>(std::max(age, fs::file_time_type::duration::zero()));
}

} // namespace tamsk::net
