#pragma once

#include "net/io/stream.h"

#include <functional>
#include <vector>

namespace tamsk::net::fixtures {

// A stream without a peer, whose reads a test scripts: writes are taken and dropped, it is always readable.
class PeerlessStream : public Stream
{
public:
    explicit PeerlessStream(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    asio::any_io_executor executor() override
    {
        return executor_;
    }
    awaitable<IoResult> write(asio::const_buffer buffer) override
    {
        co_return IoResult{error_code{}, buffer.size()};
    }
    awaitable<error_code> waitReadable() override
    {
        co_return error_code{};
    }
    void shutdownWrite() override {}
    void close() override {}

private:
    asio::any_io_executor executor_;
};

// Each read hands out as many of the bytes 0, 1, 2, ... (mod 256) as `nextRead` says for the room the reader
// offers (0: the end), recording that room.
class ScriptedStream final : public PeerlessStream
{
public:
    ScriptedStream(asio::any_io_executor executor, std::function<std::size_t(std::size_t offered)> nextRead)
        : PeerlessStream(std::move(executor)), nextRead_(std::move(nextRead))
    {
    }

    std::vector<std::size_t> offered;
    std::size_t handedOut = 0;

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override
    {
        offered.push_back(buffer.size());
        auto n = std::min(nextRead_(buffer.size()), buffer.size());
        if (n == 0)
            co_return IoResult{asio::error::eof, 0};
        auto *out = static_cast<std::uint8_t *>(buffer.data());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(handedOut++);
        co_return IoResult{error_code{}, n};
    }

private:
    std::function<std::size_t(std::size_t)> nextRead_;
};

} // namespace tamsk::net::fixtures
