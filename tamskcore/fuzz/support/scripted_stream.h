#pragma once

#include "net/io/stream.h"

#include <functional>
#include <string_view>

namespace tamsk::fuzz {

// A stream that a fuzz input drives: reads deliver the input in pieces of `pieceSize` bytes (so that parsers see
// messages cut at every point), then end of file; writes are counted and dropped.
class ScriptedStream final : public net::Stream
{
public:
    ScriptedStream(net::asio::any_io_executor executor, std::string_view input, std::size_t pieceSize);

    net::asio::any_io_executor executor() override
    {
        return executor_;
    }
    net::awaitable<net::IoResult> readSome(net::asio::mutable_buffer buffer) override;
    net::awaitable<net::IoResult> write(net::asio::const_buffer buffer) override;
    net::awaitable<net::error_code> waitReadable() override;
    void shutdownWrite() override {}
    void close() override
    {
        closed_ = true;
    }

    std::size_t bytesWritten() const
    {
        return bytesWritten_;
    }

private:
    net::asio::any_io_executor executor_;
    std::string_view input_;
    std::size_t pieceSize_;
    std::size_t bytesWritten_ = 0;
    bool closed_ = false;
};

// Runs `operation` on an I/O context of its own until everything it started has ended; rethrows what it threw.
void runToCompletion(const std::function<net::awaitable<void>(net::asio::any_io_executor)> &operation);

} // namespace tamsk::fuzz
