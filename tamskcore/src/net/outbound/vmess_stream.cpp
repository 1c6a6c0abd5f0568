/*
 * Runs the client end of a vmess session over an inner stream. start() writes the sealed request
 * header; after that, writes are cut into sealed chunks by sealer_, batched in a pooled buffer and
 * written together. Reads take the response header the first time, opened with keys derived from
 * the request's body key and IV, then open chunks with opener_ out of the receive buffer in_. A
 * chunk that does not fit the caller's buffer is kept in plain_ and handed out over the next
 * reads. An empty chunk marks the end of a direction both ways.
 */
#include "net/outbound/vmess_stream.h"

#include "net/io/net_error.h"

#include <cstring>
#include <limits>

namespace tamsk::net {

namespace {
// Pooled sizes, so that buffers taken while bytes move come from the free list: a streaming read's worth of
// sealed chunks either way.
constexpr std::size_t sealedReadBufferSize = PooledBuffer::sealedStreamingSize;
// The outgoing buffer uses the same pooled size as the read buffer.
constexpr std::size_t outBufferSize = PooledBuffer::sealedStreamingSize;
// The out buffer must hold at least four full chunks with room to spare, so one write to the inner
// stream carries several chunks.
static_assert(outBufferSize >= 4 * (VmessChunkCipher::lengthSize + VmessChunkCipher::maxPayload + 64));
} // namespace

// The opener and the response header keys are both derived from the request's body key and IV, so
// both ends agree on them without sending them.
VmessStream::VmessStream(StreamPtr inner, const VmessRequest &request, std::function<void()> onNoAnswer)
    : LayeredStream(std::move(inner)), request_(request), onNoAnswer_(std::move(onNoAnswer)),
      sealer_(request.security, request.bodyKey, request.bodyIv, true),
      opener_(request.security, vmessResponseKey(request.bodyKey), vmessResponseKey(request.bodyIv), false),
      responseKey_(vmessResponseKey(request.bodyKey)), responseIv_(vmessResponseKey(request.bodyIv)), in_(sealedReadBufferSize)
{
}

awaitable<void> VmessStream::start(std::int64_t unixSeconds)
{
    auto header = sealVmessRequest(request_, unixSeconds);
    co_await writeAll(*inner_, asio::buffer(header));
}

awaitable<IoResult> VmessStream::write(asio::const_buffer buffer)
{
    const auto *data = static_cast<const std::uint8_t *>(buffer.data());
    const auto size = buffer.size();
    auto out = PooledBuffer::acquire(outBufferSize);
    constexpr auto chunkRoom = VmessChunkCipher::lengthSize + VmessChunkCipher::maxPayload + 16;
    std::size_t done = 0;
    while (done < size) {
        std::size_t used = 0;
        // Chunks are sealed into the out buffer until it lacks room for one more full chunk, then
        // the batch is written and the buffer reused.
        while (done < size && out.size() - used >= chunkRoom) {
            auto chunk = std::min(size - done, VmessChunkCipher::maxPayload);
            used += sealer_.sealChunk({data + done, chunk}, out.data() + used);
            done += chunk;
        }
        auto [ec, n] = co_await inner_->write(asio::buffer(out.data(), used));
        if (ec)
            co_return IoResult{ec, done};
    }
    co_return IoResult{error_code{}, size};
}

void VmessStream::shutdownWrite()
{
    // shutdownWrite cannot wait, so the end marker goes out from a detached coroutine; the
    // shared_from_this capture keeps the stream alive until that write finishes.
    asio::co_spawn(
        inner_->executor(),
        [self = shared_from_this()]() -> awaitable<void> {
            std::uint8_t end[VmessChunkCipher::lengthSize + 16];
            // An empty payload seals to the end marker: just a length and a tag.
            auto size = self->sealer_.sealChunk({}, end);
            auto [ec, n] = co_await self->inner_->write(asio::buffer(end, size));
            // The inner stream is half-closed only once the marker is written.
            if (!ec)
                self->inner_->shutdownWrite();
        },
        asio::detached);
}

awaitable<error_code> VmessStream::readResponseHeader()
{
    using Status = VmessResponseParse::Status;
    for (;;) {
        // Parsing restarts on the whole buffer each time more bytes arrive; only a complete header
        // is consumed.
        auto parse = openVmessResponseHeader(responseKey_, responseIv_, request_.responseAuth, in_.bytes());
        if (parse.status == Status::complete) {
            in_.consume(parse.size);
            answered_ = true;
            co_return error_code{};
        }
        if (parse.status == Status::invalid)
            co_return make_error_code(NetErrc::protocolError);
        // Asking for one byte more than is held makes each round wait for new data.
        if (auto ec = co_await in_.fill(*inner_, in_.size() + 1)) {
            // An end, a reset or a framing error before any header is taken for a server that
            // refused the request.
            if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == NetErrc::protocolError) {
                if (onNoAnswer_)
                    std::exchange(onNoAnswer_, nullptr)();
                co_return make_error_code(NetErrc::closedWithoutAnswer);
            }
            co_return ec;
        }
    }
}

std::optional<std::size_t> VmessStream::bufferedChunkSize() const
{
    if (in_.size() < VmessChunkCipher::lengthSize)
        return std::nullopt;
    auto size = opener_.bodySize(
        std::span<const std::uint8_t, VmessChunkCipher::lengthSize>(in_.data(), VmessChunkCipher::lengthSize));
    // SIZE_MAX marks a length that cannot be opened, kept apart from an incomplete length.
    return size ? *size : std::numeric_limits<std::size_t>::max();
}

awaitable<IoResult> VmessStream::readSome(asio::mutable_buffer buffer)
{
    // Bytes left over from an oversized chunk are handed out first, before anything new is read.
    if (plainStart_ < plainEnd_) {
        auto n = std::min(buffer.size(), plainEnd_ - plainStart_);
        std::memcpy(buffer.data(), plain_.data() + plainStart_, n);
        plainStart_ += n;
        if (plainStart_ == plainEnd_) {
            plainStart_ = plainEnd_ = 0;
            // The pooled buffer goes back as soon as its last byte is handed out.
            plain_.release();
        }
        co_return IoResult{error_code{}, n};
    }
    // Once the end marker has been read, every further read reports eof.
    if (ended_)
        co_return IoResult{asio::error::eof, 0};
    // The response header is read on the first read, not in start().
    if (!answered_)
        if (auto ec = co_await readResponseHeader())
            co_return IoResult{ec, 0};
    if (auto ec = co_await in_.fill(*inner_, VmessChunkCipher::lengthSize))
        co_return IoResult{ec, 0};
    auto bodySize = bufferedChunkSize();
    if (*bodySize == std::numeric_limits<std::size_t>::max())
        co_return IoResult{make_error_code(NetErrc::protocolError), 0};
    if (auto ec = co_await in_.fill(*inner_, VmessChunkCipher::lengthSize + *bodySize))
        co_return IoResult{ec, 0};
    const auto size = *bodySize - opener_.overhead();
    // A chunk whose body is only the tag is the server's end marker; it is still opened into a
    // one-byte scratch space so its tag is checked, and a bad tag gives protocolError instead of
    // eof.
    if (size == 0) {
        std::uint8_t nothing[1];
        bool ok = openBufferedChunk(nothing);
        ended_ = true;
        co_return IoResult{ok ? asio::error::eof : make_error_code(NetErrc::protocolError), 0};
    }
    auto *out = static_cast<std::uint8_t *>(buffer.data());
    if (size > buffer.size()) {
        // The whole chunk is opened into a pooled buffer of at least the default size; the caller
        // gets its first buffer.size() bytes, and the rest waits in plain_.
        plain_ = PooledBuffer::acquire(std::max(size, PooledBuffer::defaultSize));
        if (!openBufferedChunk(plain_.data()))
            co_return IoResult{make_error_code(NetErrc::protocolError), 0};
        std::memcpy(out, plain_.data(), buffer.size());
        plainStart_ = buffer.size();
        plainEnd_ = size;
        co_return IoResult{error_code{}, buffer.size()};
    }
    if (!openBufferedChunk(out))
        co_return IoResult{make_error_code(NetErrc::protocolError), 0};
    // Servers send small chunks: those already received join the first while they fit, so that the bytes move on
    // in few large writes. A datagram session keeps one datagram per read.
    std::size_t total = size;
    while (request_.command == vmess_command::tcp) {
        auto next = bufferedChunkSize();
        // The next chunk joins only if its length is valid, it is not the end marker, it is fully
        // buffered and its plain size fits what is left. For example, with a 16384-byte buffer, a
        // 1000-byte chunk followed by a fully received 500-byte one gives 1500.
        if (!next || *next == std::numeric_limits<std::size_t>::max() || *next <= opener_.overhead() ||
            in_.size() < VmessChunkCipher::lengthSize + *next || *next - opener_.overhead() > buffer.size() - total)
            break;
        if (!openBufferedChunk(out + total))
            co_return IoResult{make_error_code(NetErrc::protocolError), 0};
        total += *next - opener_.overhead();
    }
    co_return IoResult{error_code{}, total};
}

// The caller must have checked that the chunk is fully buffered and its length valid; the chunk is
// consumed even when authentication fails.
bool VmessStream::openBufferedChunk(std::uint8_t *out)
{
    auto bodySize = *bufferedChunkSize();
    bool ok = opener_.openChunk({in_.data() + VmessChunkCipher::lengthSize, bodySize}, out);
    in_.consume(VmessChunkCipher::lengthSize + bodySize);
    return ok;
}

awaitable<error_code> VmessStream::waitReadable()
{
    // Buffered bytes, even a partial chunk, count as readable, as does an ended stream, so
    // readSome can report what it has or eof.
    if (plainStart_ < plainEnd_ || in_.size() > 0 || ended_)
        co_return error_code{};
    co_return co_await inner_->waitReadable();
}

} // namespace tamsk::net
