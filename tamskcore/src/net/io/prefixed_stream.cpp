/*
 * Serves reads from the held prefix until it is used up, then from the inner stream; writes and
 * the rest pass straight through.
 */
#include "net/io/prefixed_stream.h"

#include <cstring>

namespace tamsk::net {

PrefixedStream::PrefixedStream(StreamPtr inner, std::vector<std::uint8_t> prefix)
    : LayeredStream(std::move(inner)), prefix_(std::move(prefix))
{
}

StreamPtr PrefixedStream::wrap(StreamPtr inner, std::vector<std::uint8_t> prefix)
{
    if (prefix.empty())
        return inner;
    return std::make_shared<PrefixedStream>(std::move(inner), std::move(prefix));
}

awaitable<IoResult> PrefixedStream::readSome(asio::mutable_buffer buffer)
{
    if (offset_ < prefix_.size()) {
        auto n = std::min(buffer.size(), prefix_.size() - offset_);
        std::memcpy(buffer.data(), prefix_.data() + offset_, n);
        offset_ += n;
        if (offset_ == prefix_.size())
            std::vector<std::uint8_t>().swap(prefix_), offset_ = 0;
        co_return IoResult{error_code{}, n};
    }
    co_return co_await inner_->readSome(buffer);
}

awaitable<error_code> PrefixedStream::waitReadable()
{
    // Unread prefix bytes make the stream readable at once.
    if (offset_ < prefix_.size())
        co_return error_code{};
    co_return co_await inner_->waitReadable();
}

} // namespace tamsk::net
