#pragma once

// The line framing of the three programs' byte streams (the core link both ways, the core's output read by the
// helper service): plain C++, so that the Qt-free core and helper service use it as the application does.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace framing {

// Cuts a byte stream, fed in chunks of any size, into lines. A line ends at LF, or also at a lone CR when asked
// (so CR LF then ends a line and an empty one); the line's end is not part of it, and empty lines are handed on
// like any other. A line that grows past the limit is never held whole: it is reported once, when it passes the
// limit, and its bytes are skipped up to its end.
class LineFramer
{
public:
    enum class LineEnds
    {
        lf,
        lfOrCr,
    };
    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    explicit LineFramer(std::size_t maxLineBytes, LineEnds ends = LineEnds::lf)
        : maxLineBytes_(maxLineBytes), ends_(ends)
    {
    }

    // Goes on cutting with `bytes`: `onLine(std::string_view)` for every line completed (the view lasts for the
    // call), `onOverlong()` for every line that passes the limit.
    template <typename OnLine, typename OnOverlong>
    void feed(std::string_view bytes, OnLine &&onLine, OnOverlong &&onOverlong)
    {
        while (!bytes.empty()) {
            const std::size_t end = ends_ == LineEnds::lf ? bytes.find('\n') : bytes.find_first_of("\n\r");
            const std::string_view piece = bytes.substr(0, end);
            if (!skipping_ && partial_.size() + piece.size() > maxLineBytes_) {
                skipping_ = true;
                std::string().swap(partial_);
                onOverlong();
            }
            if (end == std::string_view::npos) {
                if (!skipping_)
                    partial_.append(piece);
                return;
            }
            if (skipping_) {
                skipping_ = false;
            } else if (partial_.empty()) {
                onLine(piece);
            } else {
                partial_.append(piece);
                onLine(std::string_view(partial_));
                partial_.clear();
            }
            bytes.remove_prefix(end + 1);
        }
    }

    // The bytes of the line not yet ended: at the stream's end, its last piece (nothing while skipping).
    std::string_view pending() const
    {
        return partial_;
    }

    void reset()
    {
        std::string().swap(partial_);
        skipping_ = false;
    }

private:
    std::size_t maxLineBytes_;
    LineEnds ends_;
    std::string partial_;
    bool skipping_ = false; // inside an overlong line, until its end
};

} // namespace framing
