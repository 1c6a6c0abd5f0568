/*
 * Finds the running executable and, on Linux, prepares programs another user can run. It finds a
 * folder that others cannot enter and copies a program elsewhere with read and run rights for all.
 */
#include "test_paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

namespace helper::test {

std::filesystem::path currentExecutable()
{
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    // The buffer is trimmed to the length GetModuleFileNameW returns.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
#else
    // /proc/self/exe links to the running binary.
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

#ifndef _WIN32
std::optional<std::filesystem::path> folderClosedToOthers(const std::filesystem::path &path)
{
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    const std::filesystem::path parts = absolute.relative_path();
    std::filesystem::path folder = absolute.root_path();
    // Checks the root first, then each longer prefix. For /home/u/src it tests /, /home, /home/u
    // and /home/u/src, and returns the first lacking the others' execute bit.
    for (auto part = parts.begin();; ++part) {
        if ((std::filesystem::status(folder).permissions() & std::filesystem::perms::others_exec) ==
            std::filesystem::perms::none)
            return folder;
        if (part == parts.end())
            return std::nullopt;
        folder /= *part;
    }
}

std::filesystem::path copyRunnableByAll(const std::filesystem::path &program, const std::filesystem::path &folder)
{
    const std::filesystem::path copy = folder / program.filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    using std::filesystem::perms;
    // Mode 0755: only the owner may write, while group and others may read and run.
    std::filesystem::permissions(copy, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                           perms::others_exec);
    return copy;
}
#endif

} // namespace helper::test
