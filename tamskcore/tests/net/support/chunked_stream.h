#pragma once

#include "support/scripted_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tamsk::net::fixtures {

// Hands out fixed bytes, each read ending at the next of `cuts` (offsets into the bytes, ascending), then the
// end of the stream. `reads` counts the reads asked for, the ones after the end included.
class ChunkedStream final : public PeerlessStream
{
public:
    ChunkedStream(asio::any_io_executor executor, std::vector<std::uint8_t> bytes, std::vector<std::size_t> cuts)
        : PeerlessStream(std::move(executor)), bytes_(std::move(bytes)), cuts_(std::move(cuts))
    {
    }

    std::size_t reads = 0;

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override
    {
        ++reads;
        auto cut = std::upper_bound(cuts_.begin(), cuts_.end(), at_);
        auto end = cut == cuts_.end() ? bytes_.size() : std::min(*cut, bytes_.size());
        auto n = std::min(end - at_, buffer.size());
        if (n == 0)
            co_return IoResult{asio::error::eof, 0};
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        co_return IoResult{error_code{}, n};
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> cuts_;
    std::size_t at_ = 0;
};

} // namespace tamsk::net::fixtures
