#pragma once

#include "net/io/layered_stream.h"

#include <vector>

namespace tamsk::net {

// A stream whose first bytes were already read from the inner stream (behind a protocol head); reads hand
// those out first.
class PrefixedStream final : public LayeredStream
{
public:
    PrefixedStream(StreamPtr inner, std::vector<std::uint8_t> prefix);

    // The inner stream itself when there is nothing to hand out first.
    static StreamPtr wrap(StreamPtr inner, std::vector<std::uint8_t> prefix);

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override
    {
        return inner_->write(buffer);
    }
    awaitable<error_code> waitReadable() override;
    tcp::socket *plainSocket() override
    {
        return prefix_.empty() ? inner_->plainSocket() : nullptr;
    }
    tcp::socket *plainSocketAfterHead() override
    {
        return inner_->plainSocketAfterHead();
    }

private:
    std::vector<std::uint8_t> prefix_;
    std::size_t offset_ = 0;
};

} // namespace tamsk::net
