#include "common/diagnostics.h"

#include "common/text.h"

#include <cstdio>

namespace tamsk {

void diagnostic(std::string_view text)
{
    // The application decodes this stream as UTF-8; bytes quoted from faulty input must not break it.
    const auto line = validUtf8(text);
    std::fprintf(stderr, "TamskCore: %.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

} // namespace tamsk
