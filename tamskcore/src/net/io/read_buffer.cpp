#include "net/io/read_buffer.h"

#include "net/io/net_error.h"
#include "net/protocol/http_head.h"

namespace tamsk::net {

void ReadBuffer::consume(std::size_t n)
{
    start_ += std::min(n, size());
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
        if (data_.capacity() > 64 * 1024)
            data_.shrink_to_fit();
    }
}

std::vector<std::uint8_t> ReadBuffer::take()
{
    std::vector<std::uint8_t> rest(data_.begin() + static_cast<std::ptrdiff_t>(start_), data_.end());
    data_.clear();
    data_.shrink_to_fit();
    start_ = 0;
    return rest;
}

awaitable<error_code> ReadBuffer::readMore(Stream &stream, std::size_t maxChunk)
{
    if (start_ > 0 && start_ >= data_.size() / 2) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    auto old = data_.size();
    data_.resize(old + maxChunk);
    auto [ec, n] = co_await stream.readSome(asio::buffer(data_.data() + old, maxChunk));
    data_.resize(old + n);
    co_return ec;
}

awaitable<std::size_t> ReadBuffer::readHead(Stream &stream, std::size_t limit)
{
    std::size_t searched = 0;
    for (;;) {
        // Resume the search a few bytes back, where a line end may have been split between reads.
        auto from = searched > 3 ? searched - 3 : 0;
        auto end = findHeadEnd(view().substr(from));
        if (end != std::string_view::npos)
            co_return from + end;
        searched = size();
        if (size() >= limit)
            throwNetError(NetErrc::messageTooLarge, "HTTP head too large");
        if (auto ec = co_await readMore(stream, std::min<std::size_t>(16 * 1024, limit - size() + 4)))
            throw system_error(ec);
    }
}

} // namespace tamsk::net
