#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace helper::hub {

// The body of a reader thread: reads one pipe of the core through an 8 KiB buffer and hands each line to
// `onLine` (see LineSplitter), until the end of the stream, a read error or a line that is not UTF-8.
// `read` returns the number of bytes read, 0 at the end of the stream, or a negative number on error.
void pumpCoreOutput(const std::function<std::ptrdiff_t(char *, std::size_t)> &read,
                    const std::function<void(std::string_view)> &onLine);

} // namespace helper::hub
