/*
 * Keeps read bytes in a vector with an offset past the consumed ones, compacting before reads
 * rather than on each consume.
 */
#include "net/io/read_buffer.h"

namespace tamsk::net {

void ReadBuffer::consume(std::size_t n)
{
    start_ += std::min(n, size());
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
        // A buffer grown past 64 KiB is given back once empty.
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
    // Compacts only when the consumed part is at least half, so an erase moves no more bytes than
    // it drops.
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

} // namespace tamsk::net
