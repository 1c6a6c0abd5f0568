/*
 * Implements a Shadowsocks AEAD stream over an inner stream. Each direction starts with its own
 * salt, from which a subkey is derived. After the salt come chunks: a sealed two-byte length, then
 * the sealed payload. write packs as many chunks as fit into one pooled buffer per inner write,
 * with the send salt in front of the first. readSome buffers ciphertext through fill and consume
 * and derives the decryptor from the first salt received. Opened plaintext that does not fit the
 * caller's buffer is kept in plain_ for the next read. start must run first so that the target
 * address is the first payload sent.
 */
#include "net/outbound/shadowsocks_stream.h"

#include "net/io/net_error.h"
#include "net/protocol/socks_address.h"

#include <cstring>
#include <utility>

namespace tamsk::net {

namespace {
// A sealed length item: two length bytes plus the tag.
constexpr std::size_t lengthItemSize = 2 + AeadSuite::tagSize;
// A streaming read's worth of payload, sealed in chunks, goes out in one write; ciphertext is read as much
// at a time.
constexpr std::size_t cipherBufferSize = PooledBuffer::sealedStreamingSize;
} // namespace

ShadowsocksStream::ShadowsocksStream(StreamPtr inner, const AeadSuite &suite,
                                     std::shared_ptr<const std::vector<std::uint8_t>> masterKey)
    : inner_(std::move(inner)), suite_(suite), masterKey_(std::move(masterKey))
{
    sendSalt_.resize(suite_.saltSize);
    randomBytes(sendSalt_);
    // The encryptor is made at construction, so its nonce sequence starts with the first chunk
    // that write seals.
    encryptor_ = std::make_unique<AeadCrypter>(suite_, deriveSubkey(*masterKey_, sendSalt_), true);
}

awaitable<void> ShadowsocksStream::start(const Destination &target)
{
    std::vector<std::uint8_t> address;
    appendSocksAddress(address, target);
    // The address goes out through write as ordinary payload, so it shares the salt and the first
    // chunk. A failure is thrown, since start returns nothing.
    auto [ec, n] = co_await write(asio::buffer(address));
    if (ec)
        throw system_error(ec);
}

awaitable<IoResult> ShadowsocksStream::write(asio::const_buffer buffer)
{
    const auto *data = static_cast<const std::uint8_t *>(buffer.data());
    const auto size = buffer.size();
    auto out = PooledBuffer::acquire(cipherBufferSize);
    std::size_t done = 0;
    while (done < size) {
        std::size_t used = 0;
        // The salt goes only into the very first buffer this stream writes.
        if (!saltSent_) {
            std::memcpy(out.data(), sendSalt_.data(), sendSalt_.size());
            used = sendSalt_.size();
            saltSent_ = true;
        }
        // Chunks continue while the buffer can hold a length item, at least one payload byte and
        // its tag. Otherwise the filled buffer is written and a new round begins.
        while (done < size && out.size() - used >= lengthItemSize + 1 + AeadSuite::tagSize) {
            auto room = out.size() - used - lengthItemSize - AeadSuite::tagSize;
            // With 1000 bytes left, room 600 and maxPayload larger, the chunk is 600. The rest
            // goes into the next buffer.
            auto chunk = std::min({size - done, maxPayload, room});
            std::uint8_t length[2] = {static_cast<std::uint8_t>(chunk >> 8), static_cast<std::uint8_t>(chunk & 0xff)};
            // The length is sealed before its payload, and each seal advances the nonce, so the
            // reader must open them in the same order.
            encryptor_->seal(length, out.data() + used);
            used += lengthItemSize;
            encryptor_->seal({data + done, chunk}, out.data() + used);
            used += chunk + AeadSuite::tagSize;
            done += chunk;
        }
        auto [ec, n] = co_await inner_->write(asio::buffer(out.data(), used));
        if (ec)
            co_return IoResult{ec, done};
    }
    co_return IoResult{error_code{}, size};
}

void ShadowsocksStream::consume(std::size_t size)
{
    // Once every buffered ciphertext byte is consumed, both offsets reset and the pooled buffer is
    // given back.
    cipherStart_ += size;
    if (cipherStart_ == cipherEnd_) {
        cipherStart_ = cipherEnd_ = 0;
        cipher_.release();
    }
}

awaitable<error_code> ShadowsocksStream::fill(std::size_t size)
{
    while (buffered() < size) {
        if (!cipher_)
            cipher_ = PooledBuffer::acquire(cipherBufferSize);
        // When the unread bytes sit too far into the buffer to leave room for `size` more, they
        // are moved to the front first.
        if (cipherStart_ > 0 && cipher_.size() - cipherStart_ < size) {
            std::memmove(cipher_.data(), cipher_.data() + cipherStart_, buffered());
            cipherEnd_ -= cipherStart_;
            cipherStart_ = 0;
        }
        // Reads whatever the inner stream has, into the free tail, until `size` bytes are
        // buffered. `size` must not exceed the cipher buffer.
        auto [ec, n] =
            co_await inner_->readSome(asio::buffer(cipher_.data() + cipherEnd_, cipher_.size() - cipherEnd_));
        if (ec) {
            // A session that ends inside a chunk was cut, not closed.
            if (ec == asio::error::eof && buffered() > 0)
                co_return make_error_code(NetErrc::protocolError);
            co_return ec;
        }
        cipherEnd_ += n;
    }
    co_return error_code{};
}

bool ShadowsocksStream::nextItemBuffered() const
{
    // The next item is the peer's salt until the decryptor exists, then a length item, then a
    // payload of the known size.
    if (!decryptor_)
        return buffered() >= suite_.saltSize;
    if (payloadSize_ == 0)
        return buffered() >= lengthItemSize;
    return buffered() >= payloadSize_ + AeadSuite::tagSize;
}

awaitable<IoResult> ShadowsocksStream::readSome(asio::mutable_buffer buffer)
{
    auto *out = static_cast<std::uint8_t *>(buffer.data());
    std::size_t delivered = 0;
    // Leftover plaintext from a previous read is delivered before anything is decrypted.
    if (plainStart_ < plainEnd_) {
        delivered = std::min(buffer.size(), plainEnd_ - plainStart_);
        std::memcpy(out, plain_.data() + plainStart_, delivered);
        plainStart_ += delivered;
        if (plainStart_ == plainEnd_) {
            plainStart_ = plainEnd_ = 0;
            plain_.release();
        }
    }
    if (!decryptor_) {
        // The first read takes the server's salt and derives the decryptor from it.
        if (auto ec = co_await fill(suite_.saltSize))
            co_return IoResult{ec, 0};
        decryptor_ = std::make_unique<AeadCrypter>(
            suite_, deriveSubkey(*masterKey_, {cipher_.data() + cipherStart_, suite_.saltSize}), false);
        consume(suite_.saltSize);
    }
    // Waits for the first chunk only when nothing is delivered yet, then opens every further one already
    // received until the buffer is full, so that a streaming reader gets full buffers; a chunk that does
    // not fit is kept for the next read.
    while (delivered < buffer.size()) {
        if (payloadSize_ == 0) {
            if (delivered > 0 && buffered() < lengthItemSize)
                break;
            if (auto ec = co_await fill(lengthItemSize))
                co_return IoResult{ec, 0};
            std::uint8_t length[2];
            if (!decryptor_->open({cipher_.data() + cipherStart_, lengthItemSize}, length))
                co_return IoResult{make_error_code(NetErrc::protocolError), 0};
            // The length is masked to maxPayload, and a zero length is refused as a protocol
            // error.
            payloadSize_ = ((std::size_t(length[0]) << 8) | length[1]) & maxPayload;
            consume(lengthItemSize);
            if (payloadSize_ == 0)
                co_return IoResult{make_error_code(NetErrc::protocolError), 0};
        }
        const auto sealedSize = payloadSize_ + AeadSuite::tagSize;
        if (delivered > 0 && buffered() < sealedSize)
            break;
        if (auto ec = co_await fill(sealedSize))
            co_return IoResult{ec, 0};
        std::span<const std::uint8_t> sealed{cipher_.data() + cipherStart_, sealedSize};
        // The size is reset before opening, so the next round reads a length item.
        const auto size = std::exchange(payloadSize_, 0);
        const auto room = buffer.size() - delivered;
        auto *target = out + delivered;
        // A chunk larger than the remaining room is opened into plain_. The first `room` bytes are
        // copied out, and the rest waits for the next read.
        if (size > room) {
            plain_ = PooledBuffer::acquire();
            target = plain_.data();
        }
        const bool ok = decryptor_->open(sealed, target);
        // The sealed bytes are consumed even when opening fails, and the read then ends with a
        // protocol error.
        consume(sealedSize);
        if (!ok)
            co_return IoResult{make_error_code(NetErrc::protocolError), 0};
        if (size > room) {
            std::memcpy(out + delivered, plain_.data(), room);
            plainStart_ = room;
            plainEnd_ = size;
        }
        delivered += std::min(size, room);
    }
    co_return IoResult{error_code{}, delivered};
}

awaitable<error_code> ShadowsocksStream::waitReadable()
{
    // Readable at once when plaintext is waiting or a whole next item is already buffered.
    // Otherwise readiness is left to the inner stream.
    if (plainStart_ < plainEnd_ || (buffered() > 0 && nextItemBuffered()))
        co_return error_code{};
    co_return co_await inner_->waitReadable();
}

} // namespace tamsk::net
