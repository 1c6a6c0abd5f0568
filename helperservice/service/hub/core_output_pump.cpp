/*
 * Runs the read loop for one core pipe. Each read of up to 8 KiB goes to a LineSplitter, which
 * calls onLine for each line. The stream's end flushes the unfinished line; an error drops it.
 */
#include "core_output_pump.h"

#include "line_splitter.h"

#include <array>

namespace helper::hub {

void pumpCoreOutput(const std::function<std::ptrdiff_t(char *, std::size_t)> &read,
                    const std::function<void(std::string_view)> &onLine)
{
    LineSplitter splitter(onLine);
    std::array<char, 8192> buffer;
    for (;;) {
        const std::ptrdiff_t count = read(buffer.data(), buffer.size());
        if (count < 0)
            return; // a read error loses the unfinished line
        if (count == 0) {
            splitter.finish();
            return;
        }
        // When feed returns false, reading stops at once and finish is never called.
        if (!splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count))))
            return;
    }
}

} // namespace helper::hub
