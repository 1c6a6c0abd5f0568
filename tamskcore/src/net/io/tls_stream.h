#pragma once

#include "net/io/async_mutex.h"
#include "net/io/stream.h"

#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct ssl_ctx_st SSL_CTX;

namespace tamsk::net {

struct TlsClientOptions
{
    std::string serverName;        // SNI (for a domain) and the name the certificate must carry
    bool verifyCertificate = true; // off only where the proxy definition says skip-cert-verify
    std::vector<std::string> alpn; // protocols to offer, e.g. "http/1.1"
};

// Adds PEM certificates to the trust anchors of every later client TLS session (besides the system store).
bool addTrustAnchors(const std::string &pemFile);

// A TLS client session over another stream, driven through OpenSSL memory BIOs so that it layers over any
// Stream (a plain socket or a proxy hop).
class TlsStream final : public Stream
{
public:
    // Runs the handshake; throws system_error(NetErrc::tlsFailed) with OpenSSL's reason on failure,
    // including a certificate that does not verify.
    static awaitable<std::shared_ptr<TlsStream>> connect(StreamPtr inner, const TlsClientOptions &options);

    TlsStream(StreamPtr inner, SSL *ssl, BIO *network);
    ~TlsStream() override;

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
    awaitable<error_code> handshake();
    // Sends every byte OpenSSL has queued for the peer.
    awaitable<error_code> flush();
    // Moves bytes from the inner stream to OpenSSL.
    awaitable<error_code> receive();

    StreamPtr inner_;
    SSL *ssl_;
    BIO *network_;
    AsyncMutex writeMutex_;
};

} // namespace tamsk::net
