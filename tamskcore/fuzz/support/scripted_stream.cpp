/*
 * Implements a stream that hands a fixed input out in bounded pieces and counts and drops what is
 * written, plus a runner for one coroutine on a private I/O context. Reads take up to the buffer
 * size, the piece size and the input left, then report end of file. After close, reads and writes
 * fail with operation_aborted.
 */
#include "support/scripted_stream.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace tamsk::fuzz {

// A piece size of 0 is raised to 1, so a read into a non-empty buffer always takes at least one
// byte.
ScriptedStream::ScriptedStream(net::asio::any_io_executor executor, std::string_view input, std::size_t pieceSize)
    : executor_(std::move(executor)), input_(input), pieceSize_(std::max<std::size_t>(pieceSize, 1))
{
}

net::awaitable<net::IoResult> ScriptedStream::readSome(net::asio::mutable_buffer buffer)
{
    // Closing is checked before the input, so input still left after close is never delivered.
    if (closed_)
        co_return net::IoResult{net::asio::error::operation_aborted, 0};
    if (input_.empty())
        co_return net::IoResult{net::asio::error::eof, 0};
    // Example: a 100-byte buffer, pieces of 65 and 10 bytes left give a 10-byte read; the next
    // read reports end of file.
    const auto n = std::min({buffer.size(), pieceSize_, input_.size()});
    std::memcpy(buffer.data(), input_.data(), n);
    input_.remove_prefix(n);
    co_return net::IoResult{net::error_code{}, n};
}

net::awaitable<net::IoResult> ScriptedStream::write(net::asio::const_buffer buffer)
{
    if (closed_)
        co_return net::IoResult{net::asio::error::operation_aborted, 0};
    bytesWritten_ += buffer.size();
    // The whole buffer is reported as written, so callers never see a short write.
    co_return net::IoResult{net::error_code{}, buffer.size()};
}

net::awaitable<net::error_code> ScriptedStream::waitReadable()
{
    // Never waits: it is ready at once unless the stream was closed.
    co_return closed_ ? net::error_code(net::asio::error::operation_aborted) : net::error_code{};
}

void runToCompletion(const std::function<net::awaitable<void>(net::asio::any_io_executor)> &operation)
{
    net::asio::io_context context;
    std::exception_ptr failure;
    net::asio::co_spawn(context, operation(context.get_executor()),
                        [&failure](std::exception_ptr error) { failure = error; });
    // run returns once the coroutine and all it started have ended; the stored exception is then
    // rethrown on the caller's thread.
    context.run();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace tamsk::fuzz
