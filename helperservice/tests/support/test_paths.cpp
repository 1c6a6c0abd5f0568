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
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

} // namespace helper::test
