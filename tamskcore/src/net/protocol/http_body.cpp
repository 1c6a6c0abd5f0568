/*
 * Delimits and moves one HTTP/1 message body. ChunkedScanner follows chunked framing one byte at a
 * time. walkBody drains the shared ReadBuffer first, then either reads more or hands long runs of
 * known length to a direct mover, passing each piece to a sink. forwardBody writes those pieces to
 * another stream, and readBody collects them into a string. Bytes past the body are never
 * consumed, so they stay in the ReadBuffer for the next message.
 */
#include "net/protocol/http_body.h"

#include "common/text.h"

#include "net/io/net_error.h"
#include "net/io/splice_copy.h"

namespace tamsk::net {

namespace {

// Shorter runs are read: a splice costs more system calls than a read that takes several chunks at once.
constexpr std::uint64_t minDirectRun = 64 * 1024;

using DirectMove = std::function<awaitable<bool>(std::uint64_t)>;

// Runs `sink` over the body bytes as they arrive; with `moveDirect`, a long run of body bytes of known count that
// is not buffered yet goes to it instead (unless it declines).
awaitable<void> walkBody(Stream &from, ReadBuffer &buffered, const BodyFraming &framing,
                         const std::function<awaitable<void>(std::string_view)> &sink,
                         const DirectMove &moveDirect = {})
{
    // A message without a body consumes nothing from the buffer.
    if (framing.kind == BodyKind::none)
        co_return;
    std::uint64_t remaining = framing.length;
    ChunkedScanner scanner;
    for (;;) {
        if (!buffered.empty()) {
            auto data = buffered.view();
            std::size_t take = data.size();
            // An untilClose body takes everything buffered. A length body takes no more than
            // remains, and a chunked body takes what the scanner accepts, framing included, so it
            // is forwarded as it stands.
            if (framing.kind == BodyKind::length)
                take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, take));
            else if (framing.kind == BodyKind::chunked)
                take = scanner.scan(data);
            // scan() stops before the malformed byte, so this check must come before the accepted
            // part is sent.
            if (scanner.failed())
                throwNetError(NetErrc::protocolError, "malformed chunked body");
            if (take > 0)
                co_await sink(data.substr(0, take));
            buffered.consume(take);
            remaining -= std::min<std::uint64_t>(remaining, take);
            if ((framing.kind == BodyKind::length && remaining == 0) || scanner.done())
                co_return;
        }
        // The buffer is empty here, because each branch above consumes all of it unless the body
        // ended. So `known` bytes lie wholly unread on the stream. An untilClose body never has a
        // known run.
        const auto known = framing.kind == BodyKind::length    ? remaining
                           : framing.kind == BodyKind::chunked ? scanner.dataAhead()
                                                               : 0;
        // If moveDirect returns false (declines), control falls through to an ordinary read.
        if (moveDirect && known >= minDirectRun && co_await moveDirect(known)) {
            if (framing.kind == BodyKind::length)
                co_return;
            // The scanner never saw the moved chunk data. skipData() advances it, up to the
            // chunk's CRLF when the whole rest of the chunk moved.
            scanner.skipData(known);
            continue;
        }
        if (auto ec = co_await buffered.readMore(from)) {
            // Eof ends only a body delimited by closing. Anywhere else it means a truncated body
            // and is thrown like any other error.
            if (ec == asio::error::eof && framing.kind == BodyKind::untilClose)
                co_return;
            throw system_error(ec);
        }
    }
}

} // namespace

// Returns the index where it stopped: the whole length, the byte after the body's last LF, or the
// malformed byte itself, which stays unconsumed.
std::size_t ChunkedScanner::scan(std::string_view data, std::string *decoded)
{
    std::size_t i = 0;
    while (i < data.size() && state_ != State::done && state_ != State::failed) {
        char c = data[i];
        switch (state_) {
        case State::size: {
            int digit = hexDigitValue(c);
            if (digit >= 0) {
                // At most 15 hex digits (60 bits) are allowed, so remaining_ * 16 below cannot
                // overflow. Leading zeros count too, so sixteen zeros fail.
                if (++sizeDigits_ > 15) {
                    state_ = State::failed;
                    return i;
                }
                remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
            } else if (sizeDigits_ > 0 && (c == ';' || c == ' ' || c == '\t')) {
                state_ = State::extension;
            } else if (sizeDigits_ > 0 && c == '\r') {
                state_ = State::sizeLf;
            } else if (sizeDigits_ > 0 && c == '\n') {
                // A bare LF is accepted as a line end. A zero size marks the last chunk and leads
                // to the trailer section.
                state_ = remaining_ > 0 ? State::data : State::trailerStart;
            } else {
                state_ = State::failed;
                return i;
            }
            ++i;
            break;
        }
        // Chunk extensions are skipped unchecked up to the line end.
        case State::extension:
            if (c == '\n')
                state_ = remaining_ > 0 ? State::data : State::trailerStart;
            else if (c == '\r')
                state_ = State::sizeLf;
            ++i;
            break;
        case State::sizeLf:
            if (c != '\n') {
                state_ = State::failed;
                return i;
            }
            state_ = remaining_ > 0 ? State::data : State::trailerStart;
            ++i;
            break;
        case State::data: {
            // Copies a whole run at once rather than one byte, bounded by what is left of the
            // chunk and by the bytes at hand.
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size() - i));
            if (decoded)
                decoded->append(data.substr(i, take));
            remaining_ -= take;
            i += take;
            if (remaining_ == 0)
                state_ = State::dataCr;
            break;
        }
        // After chunk data, the next size line starts. remaining_ is already 0 there, so the new
        // size accumulates afresh.
        case State::dataCr:
            if (c == '\r')
                state_ = State::dataLf;
            else if (c == '\n')
                state_ = State::size, sizeDigits_ = 0;
            else {
                state_ = State::failed;
                return i;
            }
            ++i;
            break;
        case State::dataLf:
            if (c != '\n') {
                state_ = State::failed;
                return i;
            }
            state_ = State::size;
            sizeDigits_ = 0;
            ++i;
            break;
        // An empty line ends the body. Any other line is a trailer field, skipped up to its LF
        // without being checked.
        case State::trailerStart:
            if (c == '\r')
                state_ = State::lastLf;
            else if (c == '\n')
                state_ = State::done;
            else
                state_ = State::trailer;
            ++i;
            break;
        case State::trailer:
            if (c == '\n')
                state_ = State::trailerStart;
            ++i;
            break;
        case State::lastLf:
            if (c != '\n') {
                state_ = State::failed;
                return i;
            }
            state_ = State::done;
            ++i;
            break;
        case State::done:
        case State::failed:
            break;
        }
    }
    return i;
}

// Example: with 100000 chunk bytes left, skipData(100000) leaves 0 and expects the chunk's CRLF
// next. A larger n is clamped.
void ChunkedScanner::skipData(std::uint64_t n)
{
    remaining_ -= std::min(remaining_, n);
    if (remaining_ == 0)
        state_ = State::dataCr;
}

awaitable<void> forwardBody(Stream &from, ReadBuffer &buffered, Stream &to, const BodyFraming &framing,
                            const std::function<void(std::size_t)> &counted)
{
    // Each piece is written whole before `counted` hears its size.
    std::function<awaitable<void>(std::string_view)> sink = [&](std::string_view bytes) -> awaitable<void> {
        co_await writeAll(to, asio::buffer(bytes.data(), bytes.size()));
        if (counted)
            counted(bytes.size());
    };
    DirectMove moveDirect;
    auto *source = from.plainSocket();
    auto *destination = to.plainSocket();
    // Splice is used only when both sides are plain sockets; otherwise walkBody always reads and
    // writes. `counted` is captured by reference, which holds because walkBody is awaited within
    // this call.
    if (source && destination)
        moveDirect = [source, destination, &counted](std::uint64_t n) -> awaitable<bool> {
            co_return co_await spliceExactly(*source, *destination, n, counted);
        };
    co_await walkBody(from, buffered, framing, sink, moveDirect);
}

awaitable<std::string> readBody(Stream &from, ReadBuffer &buffered, const BodyFraming &framing, std::size_t maxSize)
{
    std::string body;
    // A chunked body is decoded here rather than through walkBody, whose sink would also receive
    // the chunk framing.
    if (framing.kind == BodyKind::chunked) {
        ChunkedScanner scanner;
        for (;;) {
            if (!buffered.empty()) {
                buffered.consume(scanner.scan(buffered.view(), &body));
                if (scanner.failed())
                    throwNetError(NetErrc::protocolError, "malformed chunked body");
                // The limit applies to decoded data and is checked after each scanned buffer, so
                // the body can pass maxSize by part of one buffer before the throw.
                if (body.size() > maxSize)
                    throwNetError(NetErrc::messageTooLarge, "body too large");
                if (scanner.done())
                    co_return body;
            }
            // Any read error, eof included, is thrown, since a chunked body must reach its end.
            if (auto ec = co_await buffered.readMore(from))
                throw system_error(ec);
        }
    }
    std::function<awaitable<void>(std::string_view)> sink = [&](std::string_view bytes) -> awaitable<void> {
        // The size is checked before appending, so the body never grows past maxSize. No direct
        // mover is passed, so every byte is read.
        if (body.size() + bytes.size() > maxSize)
            throwNetError(NetErrc::messageTooLarge, "body too large");
        body.append(bytes);
        co_return;
    };
    co_await walkBody(from, buffered, framing, sink);
    co_return body;
}

} // namespace tamsk::net
