/*
 * Splits a byte stream, fed in chunks of any size, into frames at LF. feed() keeps an unfinished
 * line in partial_ across calls and queues each finished one. next() hands the queued frames out
 * oldest first.
 */
#include "link/line_framer.h"

#include "common/text.h"

namespace tamsk::link {

LineFramer::LineFramer(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

void LineFramer::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto piece = bytes.substr(0, end);
        if (dropping_) {
            droppedBytes_ += piece.size();
        } else if (partial_.size() + piece.size() > maxLineBytes_) {
            dropping_ = true;
            droppedBytes_ = partial_.size() + piece.size();
            // Swapping frees the buffer, which clear() would keep.
            std::string().swap(partial_);
        } else {
            partial_.append(piece);
        }
        if (end == std::string_view::npos)
            return;
        if (dropping_) {
            ready_.push_back(Frame{std::nullopt, droppedBytes_});
            dropping_ = false;
            droppedBytes_ = 0;
        } else if (const auto line = trimmed(partial_); !line.empty()) {
            ready_.push_back(Frame{std::string(line), 0});
        }
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
}

std::optional<LineFramer::Frame> LineFramer::next()
{
    if (ready_.empty())
        return std::nullopt;
    auto frame = std::move(ready_.front());
    ready_.pop_front();
    return frame;
}

} // namespace tamsk::link
