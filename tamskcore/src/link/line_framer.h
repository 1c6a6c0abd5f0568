#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tamsk::link {

// Cuts the incoming byte stream into lines at LF. Lines are trimmed of white space (so CR LF works);
// empty lines are skipped. A line longer than the limit is never held whole: its bytes are counted and
// dropped up to its LF, and reading goes on with the next line.
class LineFramer
{
public:
    struct Frame
    {
        std::optional<std::string> line; // a complete line, or nothing for a dropped one
        std::size_t droppedBytes = 0;
    };

    explicit LineFramer(std::size_t maxLineBytes);

    void feed(std::string_view bytes);
    std::optional<Frame> next();

private:
    std::size_t maxLineBytes_;
    std::string partial_;
    bool dropping_ = false;
    std::size_t droppedBytes_ = 0;
    std::deque<Frame> ready_;
};

} // namespace tamsk::link
