/*
 * Adapts a framing::LineFramer set to end lines at LF or CR. Each feed copies the framed non-empty
 * lines into a fresh result and counts each overlong-line callback.
 */
#include "core/link_line_splitter.h"

#include <string_view>

LinkLineSplitter::LinkLineSplitter(qsizetype maxLineBytes)
    : m_framer(std::size_t(maxLineBytes), framing::LineFramer::LineEnds::lfOrCr)
{
}

LinkLineSplitter::Lines LinkLineSplitter::feed(QByteArrayView chunk)
{
    Lines out;
    m_framer.feed(
        std::string_view(chunk.data(), std::size_t(chunk.size())),
        [&](std::string_view line) {
            if (!line.empty())
                out.lines.append(QByteArray(line.data(), qsizetype(line.size())));
        },
        [&] { ++out.droppedOverlong; });
    return out;
}

void LinkLineSplitter::reset()
{
    m_framer.reset();
}
