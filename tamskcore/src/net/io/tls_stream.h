#pragma once

#include "net/io/async_mutex.h"
#include "net/io/buffer_pool.h"
#include "net/io/layered_stream.h"

#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct bio_method_st BIO_METHOD;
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

// A TLS client session over another stream (a plain socket or a proxy hop). OpenSSL reads ciphertext from and
// writes it to buffers of this stream's own (a BIO of ours), so that bytes are copied once on their way in and
// out, a large write leaves as one write of all its records, and a read takes in as much as has arrived. The server's
// close_notify reads as the end and is answered at once with ours (writes fail from then on): a server may wait for it
// before it closes.
class TlsStream final : public LayeredStream
{
public:
    // Runs the handshake; throws system_error(NetErrc::tlsFailed) with OpenSSL's reason on failure,
    // including a certificate that does not verify.
    static awaitable<std::shared_ptr<TlsStream>> connect(StreamPtr inner, const TlsClientOptions &options);

    TlsStream(StreamPtr inner, SSL *ssl);
    ~TlsStream() override;

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override;
    awaitable<error_code> waitReadable() override;

private:
    static const BIO_METHOD *bioMethod();
    static int bioRead(BIO *bio, char *out, int size);
    static int bioWrite(BIO *bio, const char *data, int size);

    awaitable<error_code> handshake();
    // Sends every byte OpenSSL has queued for the peer.
    awaitable<error_code> flush();
    // Reads what the inner stream has for OpenSSL.
    awaitable<error_code> receive();
    // Whether the server's close_notify has been read. It may come in one read with the last records, which are
    // handed out first: it is then still to be reported, and a wait for readability must not wait for more bytes.
    bool peerEnded() const;
    // Answers the server's close_notify with ours, once; our sending direction is over then.
    awaitable<void> answerEnd();

    SSL *ssl_;
    // Ciphertext read and not yet taken by OpenSSL, and ciphertext OpenSSL wrote and not yet sent; each buffer is
    // held only while it has bytes. Records OpenSSL writes while a flush is sending are added behind the bytes in
    // flight, which stay where they are.
    PooledBuffer in_;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    PooledBuffer out_;
    std::size_t outEnd_ = 0;
    AsyncMutex writeMutex_;
};

} // namespace tamsk::net
