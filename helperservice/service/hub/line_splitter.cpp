/*
 * Feeds core output through a line framer, strips one trailing carriage return per line, and
 * passes valid UTF-8 lines to the sink until the first invalid line stops everything.
 */
#include "line_splitter.h"

#include "text/utf8.h"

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
    // If a bad line stops the stream partway through a chunk, the reset drops any partial line the
    // framer still holds.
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
    if (text::isWellFormedUtf8(line))
        sink_(line);
    else
        stopped_ = true;
}

} // namespace helper::hub
