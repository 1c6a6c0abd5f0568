#pragma once

#include <filesystem>

namespace helper::test {

// The running test binary: the caller the hub under test expects.
std::filesystem::path currentExecutable();

} // namespace helper::test
