#pragma once

#include "framing/line_framer.h"

#include <functional>
#include <string_view>

namespace helper::hub {

// Cuts one output stream of the core into text lines. A line ends at a line feed; the line feed and one
// carriage return directly before it are removed. At the end of the stream a last piece without a line
// feed is a line as it is (a trailing carriage return stays). The first line that is not valid UTF-8 ends
// the stream: that line and everything after it are dropped.
class LineSplitter
{
public:
    using LineSink = std::function<void(std::string_view)>;

    explicit LineSplitter(LineSink sink);

    // Returns false once the stream has ended on a line that is not valid UTF-8: stop reading.
    bool feed(std::string_view bytes);
    // The end of the stream: hands over the last piece without a line feed, when there is one.
    void finish();

private:
    void emit(std::string_view line);

    LineSink sink_;
    // The core's output has no line limit of its own: a line is held until its end.
    framing::LineFramer framer_{framing::LineFramer::unlimited};
    bool stopped_ = false;
};

} // namespace helper::hub
