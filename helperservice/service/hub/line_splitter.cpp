#include "line_splitter.h"

#include <cstdint>

namespace helper::hub {

LineSplitter::LineSplitter(LineSink sink) : sink_(std::move(sink)) {}

bool LineSplitter::feed(std::string_view bytes)
{
    if (stopped_)
        return false;
    framer_.feed(
        bytes,
        [this](std::string_view line) {
            if (stopped_)
                return;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            emit(line);
        },
        [] {});
    if (stopped_)
        framer_.reset();
    return !stopped_;
}

void LineSplitter::finish()
{
    if (!stopped_ && !framer_.pending().empty())
        emit(framer_.pending());
    framer_.reset();
    stopped_ = true;
}

void LineSplitter::emit(std::string_view line)
{
    if (isValidUtf8(line))
        sink_(line);
    else
        stopped_ = true;
}

bool isValidUtf8(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0; // no overlong forms
            else if (lead == 0xed)
                high = 0x9f; // no surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace helper::hub
