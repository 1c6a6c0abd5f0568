// The core's output as the hub reads it into its log: bytes cut into lines, arriving in reads of any size.

#include "hub/line_splitter.h"
#include "text/utf8.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace helper::hub;
    if (size == 0)
        return 0;
    // The first byte is the size of each read (0: the whole input at once).
    const std::string_view output(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::size_t readSize = data[0] == 0 ? output.size() + 1 : data[0];
    std::size_t delivered = 0;
    LineSplitter splitter([&delivered](std::string_view line) {
        // Only well-formed text without its line feed reaches the log.
        if (!::text::isWellFormedUtf8(line) || line.find('\n') != std::string_view::npos)
            std::abort();
        delivered += line.size() + 1;
    });
    for (std::size_t at = 0; at < output.size(); at += readSize)
        if (!splitter.feed(output.substr(at, readSize)))
            break;
    splitter.finish();
    if (delivered > output.size() + 1)
        std::abort();
    return 0;
}
