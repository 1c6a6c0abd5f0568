#pragma once

#include "net/io/async_mutex.h"
#include "net/io/layered_stream.h"
#include "net/io/receive_buffer.h"
#include "net/protocol/websocket_frame.h"

#include <map>
#include <string>

namespace tamsk::net {

struct WebSocketRequest
{
    std::string host;                           // the Host header
    std::string path = "/";                     // the request target, with its query if any
    std::map<std::string, std::string> headers; // further headers of the upgrade request
};

// A WebSocket client session over another stream, carrying a byte stream in binary messages: each write goes
// out as one masked frame, reads hand out the payload of data frames as it arrives. Pings are answered; a close
// frame from the server reads as the end of the stream.
class WebSocketStream final : public LayeredStream
{
public:
    // Sends the upgrade request and checks the server's 101 answer; throws NetErrc::protocolError (a refusal says
    // the status) or the inner stream's error.
    static awaitable<std::shared_ptr<WebSocketStream>> connect(StreamPtr inner, const WebSocketRequest &request);

    WebSocketStream(StreamPtr inner, std::vector<std::uint8_t> received);

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override;
    awaitable<error_code> waitReadable() override;

private:
    // Reads the next frame header and handles control frames until a data frame's payload is due.
    awaitable<error_code> nextDataFrame();
    // Copies buffered payload, across the headers of further data frames, into `out`; returns the bytes copied.
    std::size_t takeBuffered(std::uint8_t *out, std::size_t room);
    // Turns `size` bytes just read into `bytes` into the payload they carry, in place, and returns its size; an
    // unfinished header or a control frame among them is left, with what follows it, in in_.
    std::size_t unframeInPlace(std::uint8_t *bytes, std::size_t size);
    awaitable<error_code> sendFrame(std::uint8_t opcode, const std::uint8_t *data, std::size_t size);

    ReceiveBuffer in_;              // bytes read from the inner stream and not yet handed out
    std::uint64_t payloadLeft_ = 0; // of the current data frame
    bool closed_ = false;           // the server sent a close frame
    AsyncMutex writeMutex_;
};

} // namespace tamsk::net
