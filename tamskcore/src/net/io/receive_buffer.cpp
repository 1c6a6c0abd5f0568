#include "net/io/receive_buffer.h"

#include "net/io/net_error.h"

#include <cstring>

namespace tamsk::net {

void ReceiveBuffer::assign(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    buffer_ = PooledBuffer::acquire(std::max(capacity_, bytes.size()));
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    start_ = 0;
    end_ = bytes.size();
}

void ReceiveBuffer::consume(std::size_t n)
{
    start_ += std::min(n, size());
    if (start_ == end_) {
        start_ = end_ = 0;
        buffer_.release();
    }
}

awaitable<error_code> ReceiveBuffer::fill(Stream &stream, std::size_t n)
{
    while (size() < n) {
        if (!buffer_)
            buffer_ = PooledBuffer::acquire(capacity_);
        if (buffer_.size() < n) {
            auto larger = PooledBuffer::acquire(n);
            std::memcpy(larger.data(), buffer_.data() + start_, size());
            buffer_ = std::move(larger);
            end_ -= start_;
            start_ = 0;
        } else if (start_ > 0) {
            // Only the rest of one unfinished item is pending: moving it to the front is cheap, and lets the read
            // take in as much as the buffer holds (a read into the tail alone would bring a few bytes at a time).
            std::memmove(buffer_.data(), buffer_.data() + start_, size());
            end_ -= start_;
            start_ = 0;
        }
        auto [ec, read] = co_await stream.readSome(asio::buffer(buffer_.data() + end_, buffer_.size() - end_));
        if (ec) {
            if (ec == asio::error::eof && size() > 0)
                co_return make_error_code(NetErrc::protocolError);
            co_return ec;
        }
        end_ += read;
    }
    co_return error_code{};
}

} // namespace tamsk::net
