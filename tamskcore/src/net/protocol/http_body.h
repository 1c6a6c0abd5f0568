#pragma once

#include "net/io/read_buffer.h"
#include "net/protocol/http_head.h"

#include <functional>

namespace tamsk::net {

// Follows a chunked body byte by byte so that it can be forwarded as it stands, and tells where it ends.
class ChunkedScanner
{
public:
    // Consumes the bytes of `data` that belong to the body; returns how many. Stops at the end of the body
    // (done()) or at the first malformed byte (failed()). The chunk data, without framing, is appended to
    // `decoded` when given.
    std::size_t scan(std::string_view data, std::string *decoded = nullptr);
    bool done() const
    {
        return state_ == State::done;
    }
    // Chunk data bytes known to come next (0 outside chunk data), and passing them on without scanning them.
    std::uint64_t dataAhead() const
    {
        return state_ == State::data ? remaining_ : 0;
    }
    void skipData(std::uint64_t n);
    bool failed() const
    {
        return state_ == State::failed;
    }

private:
    enum class State
    {
        size,
        extension,
        sizeLf,
        data,
        dataCr,
        dataLf,
        trailerStart,
        trailer,
        lastLf,
        done,
        failed
    };

    State state_ = State::size;
    std::uint64_t remaining_ = 0;
    int sizeDigits_ = 0;
};

// Copies one message body from `from` (whose first bytes may already sit in `buffered`) to `to`, delimited by
// `framing`. Between two plain sockets, long runs of bytes whose count the framing told (a Content-Length body,
// chunk data) move with splice() without being read. Bytes after the body stay in `buffered`. `counted` is told every
// forwarded byte count. Throws on read or write errors, on a malformed chunked body, and on eof before the body ends
// (except for untilClose, which ends there).
awaitable<void> forwardBody(Stream &from, ReadBuffer &buffered, Stream &to, const BodyFraming &framing,
                            const std::function<void(std::size_t)> &counted);

// Reads one body into memory (bounded by maxSize); throws when it is larger.
awaitable<std::string> readBody(Stream &from, ReadBuffer &buffered, const BodyFraming &framing, std::size_t maxSize);

} // namespace tamsk::net
