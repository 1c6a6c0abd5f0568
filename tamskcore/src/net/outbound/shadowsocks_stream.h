#pragma once

#include "net/io/buffer_pool.h"
#include "net/io/destination.h"
#include "net/io/stream.h"
#include "net/protocol/aead_cipher.h"

#include <memory>

namespace tamsk::net {

// A shadowsocks AEAD TCP session over another stream, either side.
//
// Each direction starts with a random salt; the session key is HKDF-SHA1 of the master key and that salt.
// The payload travels in chunks: a sealed 2-byte big-endian length (at most 0x3FFF), then the sealed
// payload, each with its own tag and the next value of the direction's nonce counter. The first payload of
// the client carries the target in the SOCKS5 address form: a client calls start(), a server reads the
// address from the stream. The salt of our direction goes out with our first write.
class ShadowsocksStream final : public Stream
{
public:
    static constexpr std::size_t maxPayload = 0x3FFF;

    ShadowsocksStream(StreamPtr inner, const AeadSuite &suite,
                      std::shared_ptr<const std::vector<std::uint8_t>> masterKey);

    // Sends the salt and the target address, so that the server connects at once (also for protocols in
    // which the server speaks first).
    awaitable<void> start(const Destination &target);

    asio::any_io_executor executor() override
    {
        return inner_->executor();
    }
    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override;
    awaitable<error_code> waitReadable() override;
    void shutdownWrite() override
    {
        inner_->shutdownWrite();
    }
    void close() override
    {
        inner_->close();
    }

private:
    std::size_t buffered() const
    {
        return cipherEnd_ - cipherStart_;
    }
    // Reads from the inner stream until `size` ciphertext bytes are buffered.
    awaitable<error_code> fill(std::size_t size);
    // Whether the next salt, length or payload item is complete in the buffer.
    bool nextItemBuffered() const;
    void consume(std::size_t size);

    StreamPtr inner_;
    AeadSuite suite_;
    std::shared_ptr<const std::vector<std::uint8_t>> masterKey_;
    std::unique_ptr<AeadCrypter> encryptor_;
    std::vector<std::uint8_t> sendSalt_;
    bool saltSent_ = false;
    std::unique_ptr<AeadCrypter> decryptor_;

    PooledBuffer cipher_; // received ciphertext, held while bytes are pending
    std::size_t cipherStart_ = 0;
    std::size_t cipherEnd_ = 0;
    std::size_t payloadSize_ = 0; // decoded length whose payload is still awaited

    PooledBuffer plain_; // opened payload that did not fit the caller's buffer
    std::size_t plainStart_ = 0;
    std::size_t plainEnd_ = 0;
};

} // namespace tamsk::net
