#pragma once

#include "net/io/buffer_pool.h"
#include "net/io/layered_stream.h"
#include "net/io/receive_buffer.h"
#include "net/protocol/vmess_codec.h"

#include <functional>
#include <memory>

namespace tamsk::net {

// The client side of a vmess session over another stream (see vmess_codec.h). Each write goes out as sealed
// chunks; a read hands out the chunks already received that fit, and a UDP session's read exactly one chunk
// (one datagram). The server's silence is not an error, but a server that closes before its response
// header (what a wrong uuid and a target out of its reach get) is reported once through `onNoAnswer`.
class VmessStream final : public LayeredStream, public std::enable_shared_from_this<VmessStream>
{
public:
    VmessStream(StreamPtr inner, const VmessRequest &request, std::function<void()> onNoAnswer);

    // Sends the request header, so that the server connects at once (also for protocols in which the server
    // speaks first).
    awaitable<void> start(std::int64_t unixSeconds);

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override;
    awaitable<error_code> waitReadable() override;
    // Sends the empty chunk that ends our direction, then passes the half-close on.
    void shutdownWrite() override;

private:
    awaitable<error_code> readResponseHeader();
    // The body size the buffered length announces: nothing while the length is incomplete, SIZE_MAX when it is
    // invalid.
    std::optional<std::size_t> bufferedChunkSize() const;
    // Opens the completely buffered next chunk into `out` and consumes it; false when authentication fails.
    bool openBufferedChunk(std::uint8_t *out);

    VmessRequest request_;
    std::function<void()> onNoAnswer_;
    VmessChunkCipher sealer_;
    VmessChunkCipher opener_;
    VmessKey responseKey_;
    VmessKey responseIv_;
    bool answered_ = false; // the response header arrived
    bool ended_ = false;    // the server's direction ended with its empty chunk

    ReceiveBuffer in_;

    PooledBuffer plain_; // an opened payload that did not fit the caller's buffer
    std::size_t plainStart_ = 0;
    std::size_t plainEnd_ = 0;
};

} // namespace tamsk::net
