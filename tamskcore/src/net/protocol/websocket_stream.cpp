/*
 * Runs a client WebSocket session over an inner stream: connect performs the HTTP upgrade, reads
 * strip frame headers and writes wrap each buffer in masked binary frames. Reads pass through
 * nextDataFrame, which parses headers and answers control frames until payloadLeft_ is nonzero;
 * the payload then comes from in_ through takeBuffered or, when in_ is empty, straight from the
 * inner stream into the caller's buffer, where unframeInPlace cuts out further data frame headers.
 * in_ and payloadLeft_ together mark one position in the frame sequence and are kept consistent by
 * all three. sendFrame holds writeMutex_, so pongs and close replies sent during a read never
 * interleave with a caller's frame.
 */
#include "net/protocol/websocket_stream.h"

#include "net/io/net_error.h"
#include "net/io/read_buffer.h"
#include "net/protocol/aead_cipher.h"
#include "net/protocol/base64.h"
#include "net/protocol/http_head.h"

#include <cstring>

namespace tamsk::net {

namespace {
constexpr std::size_t frameReadBufferSize = 32 * 1024;
// A write of up to a streaming read's worth goes out as one frame.
constexpr std::size_t maxFramePayload = PooledBuffer::streamingSize;
// sendFrame builds a header and up to maxFramePayload bytes in one pooled buffer; this check makes
// the larger pooled size always big enough.
static_assert(maxWebSocketHeaderSize + maxFramePayload <= PooledBuffer::sealedStreamingSize);
} // namespace

awaitable<std::shared_ptr<WebSocketStream>> WebSocketStream::connect(StreamPtr inner, const WebSocketRequest &request)
{
    // 16 random bytes, base64-encoded, form the Sec-WebSocket-Key; the same text is needed later
    // to check the server's accept value.
    std::uint8_t nonce[16];
    randomBytes(nonce);
    const auto key = base64Encode({reinterpret_cast<const char *>(nonce), sizeof nonce});

    HttpRequestHead head;
    head.method = "GET";
    head.target = request.path.empty() ? "/" : request.path;
    head.headers.add("Host", request.host);
    head.headers.add("Upgrade", "websocket");
    head.headers.add("Connection", "Upgrade");
    head.headers.add("Sec-WebSocket-Key", key);
    head.headers.add("Sec-WebSocket-Version", "13");
    for (const auto &[name, value] : request.headers)
        head.headers.set(name, value);
    const auto text = head.serialize();
    co_await writeAll(*inner, asio::buffer(text));

    ReadBuffer buffer;
    // The head may be at most 16 KiB; bytes read past it may already belong to the first frames.
    auto headSize = co_await readHttpHead(buffer, *inner, 16 * 1024);
    auto response = parseResponseHead(buffer.view().substr(0, headSize));
    if (!response)
        throwNetError(NetErrc::protocolError, "bad answer to the WebSocket upgrade");
    if (response->status != 101)
        throwNetError(NetErrc::upstreamRefused,
                      "the server refused the WebSocket upgrade with " + std::to_string(response->status));
    const auto *accept = response->headers.find("Sec-WebSocket-Accept");
    if (!accept || *accept != webSocketAccept(key))
        throwNetError(NetErrc::protocolError, "the WebSocket server answered with a wrong Sec-WebSocket-Accept");
    // What follows the head goes to the constructor, so frames sent together with the 101 answer
    // are not lost.
    buffer.consume(headSize);
    co_return std::make_shared<WebSocketStream>(std::move(inner), buffer.take());
}

WebSocketStream::WebSocketStream(StreamPtr inner, std::vector<std::uint8_t> received)
    : LayeredStream(std::move(inner)), in_(frameReadBufferSize)
{
    // in_ is seeded with those bytes, so nextDataFrame parses them before reading the inner
    // stream.
    in_.assign(received);
}

awaitable<error_code> WebSocketStream::nextDataFrame()
{
    using Status = WebSocketHeaderParse::Status;
    // Loops until a data frame with payload left is current: empty data frames and control frames
    // both go round again.
    while (payloadLeft_ == 0) {
        // After a close frame, reads end even if more bytes were buffered.
        if (closed_)
            co_return asio::error::eof;
        if (auto ec = co_await in_.fill(*inner_, 2))
            co_return ec;
        auto parse = parseWebSocketFrameHeader(in_.bytes());
        // Asks for one more byte each round until the header parses; a server header with an
        // 8-byte length needs 10 bytes.
        while (parse.status == Status::incomplete) {
            if (auto ec = co_await in_.fill(*inner_, in_.size() + 1))
                co_return ec;
            parse = parseWebSocketFrameHeader(in_.bytes());
        }
        // Frames from a server must not be masked.
        if (parse.status == Status::invalid || parse.header.masked)
            co_return make_error_code(NetErrc::protocolError);
        const auto &header = parse.header;
        in_.consume(header.headerSize);
        // Text, binary and continuation frames are all read alike, as plain payload bytes.
        if ((header.opcode & 0x08) == 0) {
            payloadLeft_ = header.payloadSize; // an empty data frame carries nothing: read on
            continue;
        }
        // Control frames are short (125 bytes at most) and read whole.
        const auto size = static_cast<std::size_t>(header.payloadSize);
        // At most 125 bytes, which in_ holds whole.
        if (auto ec = co_await in_.fill(*inner_, size))
            co_return ec;
        std::vector<std::uint8_t> payload(in_.data(), in_.data() + size);
        in_.consume(size);
        if (header.opcode == websocket_opcode::ping) {
            // The pong echoes the ping's payload.
            if (auto ec = co_await sendFrame(websocket_opcode::pong, payload.data(), payload.size()))
                co_return ec;
        } else if (header.opcode == websocket_opcode::close) {
            closed_ = true;
            // The reply echoes at most the status code's 2 bytes; its result is not checked, and
            // the next round returns eof because closed_ is set.
            co_await sendFrame(websocket_opcode::close, payload.data(), std::min<std::size_t>(payload.size(), 2));
        }
    }
    co_return error_code{};
}

awaitable<IoResult> WebSocketStream::readSome(asio::mutable_buffer buffer)
{
    // A zero-sized read returns 0 without touching the frame state.
    if (buffer.size() == 0)
        co_return IoResult{error_code{}, 0};
    auto *out = static_cast<std::uint8_t *>(buffer.data());
    for (;;) {
        auto frame = co_await nextDataFrame();
        if (frame)
            co_return IoResult{frame, 0};
        // Buffered bytes are served first so the byte order stays intact.
        if (in_.size() > 0)
            co_return IoResult{error_code{}, takeBuffered(out, buffer.size())};
        // Nothing buffered: the bytes go straight into the caller's buffer, and the headers of the frames behind the
        // current one are cut out there.
        auto [ec, n] = co_await inner_->readSome(buffer);
        // The inner stream ending mid-payload is a protocol error; a regular end arrives as a
        // close frame.
        if (ec)
            co_return IoResult{ec == asio::error::eof ? make_error_code(NetErrc::protocolError) : ec, 0};
        // A read holding only headers yields 0 payload, and the loop reads again.
        if (auto payload = unframeInPlace(out, n))
            co_return IoResult{error_code{}, payload};
    }
}

// kept is the write position and at the read position; kept never passes at, so payload only moves
// backwards. With 3 bytes left of a frame, then a 2-byte header announcing 4, then those 4 bytes:
// 9 bytes in, 7 kept.
std::size_t WebSocketStream::unframeInPlace(std::uint8_t *bytes, std::size_t size)
{
    std::size_t kept = 0;
    std::size_t at = 0;
    while (at < size) {
        if (payloadLeft_ == 0) {
            auto parse = parseWebSocketFrameHeader({bytes + at, size - at});
            // The rest goes into in_, which readSome only reaches with in_ empty; its next round
            // hands it to nextDataFrame.
            if (parse.status != WebSocketHeaderParse::Status::complete || parse.header.masked ||
                (parse.header.opcode & 0x08) != 0) {
                // An unfinished header, a control frame or something invalid: nextDataFrame takes it from here.
                in_.assign({bytes + at, size - at});
                break;
            }
            at += parse.header.headerSize;
            payloadLeft_ = parse.header.payloadSize;
            continue;
        }
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, size - at));
        if (kept != at)
            std::memmove(bytes + kept, bytes + at, n);
        kept += n;
        at += n;
        payloadLeft_ -= n;
    }
    return kept;
}

std::size_t WebSocketStream::takeBuffered(std::uint8_t *out, std::size_t room)
{
    // Servers send small frames: the payloads of data frames already received join while they fit, so that the
    // bytes move on in few large writes. Control frames wait for the next read.
    std::size_t total = 0;
    // Stops when the room is full, in_ is empty, or the next header is unfinished, invalid or a
    // control frame.
    while (total < room && in_.size() > 0) {
        if (payloadLeft_ == 0) {
            auto parse = parseWebSocketFrameHeader(in_.bytes());
            if (parse.status != WebSocketHeaderParse::Status::complete || parse.header.masked ||
                (parse.header.opcode & 0x08) != 0)
                break;
            in_.consume(parse.header.headerSize);
            payloadLeft_ = parse.header.payloadSize;
            continue;
        }
        // The smallest of the frame's remaining payload, the caller's room and the buffered bytes.
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>({payloadLeft_, room - total, in_.size()}));
        std::memcpy(out + total, in_.data(), n);
        in_.consume(n);
        payloadLeft_ -= n;
        total += n;
    }
    return total;
}

// A payload larger than maxFramePayload goes out as several final frames, each a message of its
// own with its own mask.
awaitable<error_code> WebSocketStream::sendFrame(std::uint8_t opcode, const std::uint8_t *data, std::size_t size)
{
    auto guard = co_await writeMutex_.lock();
    // The buffer is sized by the first frame: small writes take the default pooled size.
    const auto largest = maxWebSocketHeaderSize + std::min(size, maxFramePayload);
    auto out = PooledBuffer::acquire(largest <= PooledBuffer::defaultSize ? PooledBuffer::defaultSize
                                                                          : PooledBuffer::sealedStreamingSize);
    std::size_t done = 0;
    // do-while, so an empty payload still sends one frame, as a close without a status needs.
    do {
        auto chunk = std::min(size - done, maxFramePayload);
        WebSocketMask mask;
        // A fresh random mask for every frame.
        randomBytes(mask);
        auto headerSize = writeWebSocketFrameHeader(out.data(), opcode, chunk, &mask);
        maskWebSocketPayload({data + done, chunk}, out.data() + headerSize, mask);
        auto [ec, n] = co_await inner_->write(asio::buffer(out.data(), headerSize + chunk));
        if (ec)
            co_return ec;
        done += chunk;
    } while (done < size);
    co_return error_code{};
}

awaitable<IoResult> WebSocketStream::write(asio::const_buffer buffer)
{
    if (buffer.size() == 0)
        co_return IoResult{error_code{}, 0};
    auto ec =
        co_await sendFrame(websocket_opcode::binary, static_cast<const std::uint8_t *>(buffer.data()), buffer.size());
    // On success the whole buffer counts as written.
    co_return IoResult{ec, ec ? 0 : buffer.size()};
}

awaitable<error_code> WebSocketStream::waitReadable()
{
    // Buffered bytes or a received close let a read go ahead without waiting on the inner stream.
    if (in_.size() > 0 || closed_)
        co_return error_code{};
    co_return co_await inner_->waitReadable();
}

} // namespace tamsk::net
