/*
 * Runs an OpenSSL client session over any Stream through a custom BIO whose callbacks only move
 * bytes between OpenSSL and this object's in_ and out_ buffers. The coroutines do the real I/O:
 * receive fills in_ from the inner stream, and flush sends out_ under writeMutex_. Handshake,
 * readSome and write each loop over an OpenSSL call: they flush what it queued, receive when it
 * wants input and retry. One SSL_CTX and one BIO method are built once and shared; SSL_new and
 * trust loading share a mutex because both touch that context. A server close_notify reads as eof
 * and is answered once, and writes fail after that.
 */
#include "net/io/tls_stream.h"

#include "net/io/net_error.h"
#include "net/io/tcp_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace tamsk::net {

namespace {

SSL_CTX *clientContext()
{
    // Built on first use and never freed; every session draws its trust store from it, so anchors
    // added later apply to later sessions. Partial writes let SSL_write_ex return after the
    // records out_ could take; a moving write buffer lets the retry pass a different pointer.
    static SSL_CTX *context = [] {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(ctx);
        SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
        return ctx;
    }();
    return context;
}

std::mutex trustMutex;

std::string lastTlsError(SSL *ssl)
{
    std::string text;
    if (ssl) {
        long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            text = std::string("certificate: ") + X509_verify_cert_error_string(verify);
    }
    // Draining the error queue also keeps these codes from showing up in a later report.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? "TLS failure" : text;
}

// An IP literal is sent without SNI and is verified against the certificate's IP addresses instead
// of a host name.
bool isIpLiteral(const std::string &name)
{
    error_code ec;
    asio::ip::make_address(name, ec);
    return !ec;
}

} // namespace

bool addTrustAnchors(const std::string &pemFile)
{
    // Taken with the same lock as SSL_new in connect, so the context's store is not changed while
    // a session is being created from it.
    std::lock_guard lock(trustMutex);
    return SSL_CTX_load_verify_locations(clientContext(), pemFile.c_str(), nullptr) == 1;
}

awaitable<std::shared_ptr<TlsStream>> TlsStream::connect(StreamPtr inner, const TlsClientOptions &options)
{
    SSL *ssl = nullptr;
    {
        std::lock_guard lock(trustMutex);
        ssl = SSL_new(clientContext());
    }
    if (!ssl)
        throwNetError(NetErrc::tlsFailed, "cannot create TLS session");
    // The stream exists before the BIO because the BIO's data pointer is the stream. The stream
    // owns ssl, which owns the BIO, so the pointer lives as long as the BIO.
    auto stream = std::make_shared<TlsStream>(std::move(inner), ssl);
    BIO *bio = BIO_new(bioMethod());
    if (!bio)
        throwNetError(NetErrc::tlsFailed, "cannot create TLS session");
    BIO_set_data(bio, stream.get());
    BIO_set_init(bio, 1);
    // One BIO serves both directions; SSL_free in the destructor frees it together with the
    // session.
    SSL_set_bio(ssl, bio, bio);

    const auto &name = options.serverName;
    if (!name.empty() && !isIpLiteral(name))
        SSL_set_tlsext_host_name(ssl, name.c_str());
    if (options.verifyCertificate) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (isIpLiteral(name))
            X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
    } else {
        SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    }
    if (!options.alpn.empty()) {
        // ALPN wire format puts a one-byte length before each name, so "http/1.1" becomes 8
        // followed by its eight bytes.
        std::vector<unsigned char> wire;
        for (const auto &protocol : options.alpn) {
            wire.push_back(static_cast<unsigned char>(protocol.size()));
            wire.insert(wire.end(), protocol.begin(), protocol.end());
        }
        SSL_set_alpn_protos(ssl, wire.data(), static_cast<unsigned>(wire.size()));
    }
    SSL_set_connect_state(ssl);
    // Errors in the net category are OpenSSL failures and are rethrown with OpenSSL's reason.
    // Socket errors from the inner stream pass through as they are.
    if (auto ec = co_await stream->handshake()) {
        if (ec.category() == netCategory())
            throwNetError(NetErrc::tlsFailed, lastTlsError(ssl));
        throw system_error(ec);
    }
    // From here on only this session reads the socket.
    if (auto *plain = dynamic_cast<TcpStream *>(stream->inner_.get()); plain && peerIsLocal(*plain->plainSocket()))
        plain->readInBatches();
    co_return stream;
}

TlsStream::TlsStream(StreamPtr inner, SSL *ssl) : LayeredStream(std::move(inner)), ssl_(ssl) {}

// Frees the session and, with it, the BIO that points back at this object.
TlsStream::~TlsStream()
{
    SSL_free(ssl_);
}

const BIO_METHOD *TlsStream::bioMethod()
{
    static BIO_METHOD *method = [] {
        auto *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tamsk stream");
        BIO_meth_set_read(m, &TlsStream::bioRead);
        BIO_meth_set_write(m, &TlsStream::bioWrite);
        // Only flush is reported as done, because sending is left to flush(); every other control
        // command is declined with 0.
        BIO_meth_set_ctrl(m,
                          [](BIO *, int command, long, void *) -> long { return command == BIO_CTRL_FLUSH ? 1 : 0; });
        return m;
    }();
    return method;
}

// Hands OpenSSL the bytes of in_ between inStart_ and inEnd_. With none left, it sets the retry
// flag and returns -1, which SSL_get_error reports as SSL_ERROR_WANT_READ, so the caller runs
// receive(). For 100 bytes held and a request for 40, inStart_ moves from 0 to 40.
int TlsStream::bioRead(BIO *bio, char *out, int size)
{
    auto *self = static_cast<TlsStream *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    auto n = std::min(self->inEnd_ - self->inStart_, static_cast<std::size_t>(std::max(size, 0)));
    if (n == 0) {
        BIO_set_retry_read(bio);
        return -1;
    }
    std::memcpy(out, self->in_.data() + self->inStart_, n);
    self->inStart_ += n;
    // Once in_ is drained, both offsets reset and the buffer goes back, so receive() starts
    // filling at offset 0.
    if (self->inStart_ == self->inEnd_) {
        self->inStart_ = self->inEnd_ = 0;
        self->in_.release();
    }
    return static_cast<int>(n);
}

// Appends OpenSSL's records behind outEnd_, acquiring a buffer on demand. When out_ is full it
// sets the retry flag, which surfaces as SSL_ERROR_WANT_WRITE, so callers flush and call OpenSSL
// again. A partial fit returns only the count taken.
int TlsStream::bioWrite(BIO *bio, const char *data, int size)
{
    auto *self = static_cast<TlsStream *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (!self->out_)
        self->out_ = PooledBuffer::acquire(PooledBuffer::sealedStreamingSize);
    auto n = std::min(self->out_.size() - self->outEnd_, static_cast<std::size_t>(std::max(size, 0)));
    if (n == 0) {
        BIO_set_retry_write(bio);
        return -1;
    }
    std::memcpy(self->out_.data() + self->outEnd_, data, n);
    self->outEnd_ += n;
    return static_cast<int>(n);
}

awaitable<error_code> TlsStream::handshake()
{
    for (;;) {
        ERR_clear_error();
        int result = SSL_do_handshake(ssl_);
        // Every step is flushed, even a failing one, so what OpenSSL queued (handshake messages or
        // an alert) reaches the server before the next read or the error return.
        if (auto ec = co_await flush())
            co_return ec;
        if (result == 1)
            co_return error_code{};
        int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ) {
            if (auto ec = co_await receive())
                co_return ec == asio::error::eof ? make_error_code(NetErrc::tlsFailed) : ec;
            continue;
        }
        // Want-write means out_ was full; the flush above has emptied it, so the step can be
        // retried.
        if (error == SSL_ERROR_WANT_WRITE)
            continue;
        co_return make_error_code(NetErrc::tlsFailed);
    }
}

awaitable<error_code> TlsStream::flush()
{
    if (outEnd_ == 0)
        co_return error_code{};
    // The reading and writing coroutines both flush: the reader for key updates and close_notify,
    // the writer for its records. The lock keeps their sends from interleaving on the inner
    // stream.
    auto guard = co_await writeMutex_.lock();
    while (outEnd_ > 0) {
        // The queued length is taken before the await; records appended meanwhile land behind it,
        // and the memmove slides them to the front. If 500 bytes are sending and 200 are added,
        // 200 remain at offset 0 for the next round.
        const auto sending = outEnd_;
        auto [ec, written] = co_await inner_->write(asio::buffer(out_.data(), sending));
        if (ec)
            co_return ec;
        std::memmove(out_.data(), out_.data() + sending, outEnd_ - sending);
        outEnd_ -= sending;
    }
    // Reached only with out_ empty, so the buffer goes back to the pool between bursts.
    out_.release();
    co_return error_code{};
}

awaitable<error_code> TlsStream::receive()
{
    // OpenSSL asks for more only once it has taken everything buffered. Room for all a fast server has sent: the
    // records of one read are decrypted into one read of the caller's.
    if (!in_)
        in_ = PooledBuffer::acquire(PooledBuffer::bulkSize);
    // Reads into the free tail behind inEnd_; any bytes OpenSSL has not taken stay in front of it.
    auto [ec, n] = co_await inner_->readSome(asio::buffer(in_.data() + inEnd_, in_.size() - inEnd_));
    // n counts even when ec is set, so bytes that arrived along with an error are still offered to
    // OpenSSL.
    inEnd_ += n;
    // A read that brought nothing hands the buffer back at once.
    if (inEnd_ == 0)
        in_.release();
    co_return ec;
}

awaitable<IoResult> TlsStream::readSome(asio::mutable_buffer buffer)
{
    auto *out = static_cast<std::uint8_t *>(buffer.data());
    for (;;) {
        ERR_clear_error();
        std::size_t total = 0;
        // Records already received join the first while they fit: servers that write small records are then
        // relayed in few large writes.
        while (total < buffer.size()) {
            std::size_t n = 0;
            // A failed SSL_read_ex ends the gathering; its reason is taken below only if nothing
            // was read at all.
            if (SSL_read_ex(ssl_, out + total, buffer.size() - total, &n) != 1)
                break;
            total += n;
        }
        if (peerEnded()) {
            // The server's end, perhaps read together with its last records (the next read reports it then).
            co_await answerEnd();
            co_return total > 0 ? IoResult{error_code{}, total} : IoResult{asio::error::eof, 0};
        }
        if (total > 0) {
            // Reading may have produced records for the peer (key updates).
            auto ec = co_await flush();
            if (ec)
                co_return IoResult{ec, 0};
            co_return IoResult{error_code{}, total};
        }
        // The reason is read before flush awaits, while OpenSSL's error state still belongs to
        // this read.
        int error = SSL_get_error(ssl_, 0);
        auto flushed = co_await flush();
        if (flushed)
            co_return IoResult{flushed, 0};
        if (error == SSL_ERROR_WANT_READ) {
            auto received = co_await receive();
            if (received)
                co_return IoResult{received, 0};
            continue;
        }
        // Want-write is met by the flush just done, so the read is retried.
        if (error == SSL_ERROR_WANT_WRITE)
            continue;
        co_return IoResult{make_error_code(NetErrc::tlsFailed), 0};
    }
}

bool TlsStream::peerEnded() const
{
    return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0;
}

awaitable<void> TlsStream::answerEnd()
{
    // Our close_notify goes out at most once; a later end returns here at once.
    if (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN)
        co_return;
    // Sent at once: a server may keep its connection until it has our end. A server that has closed already cannot
    // take it, which changes nothing for the reader.
    for (;;) {
        ERR_clear_error();
        const int result = SSL_shutdown(ssl_);
        // Queued behind records still in flight when OpenSSL had no room: sent once they have gone.
        const bool queued = result >= 0 || SSL_get_error(ssl_, result) != SSL_ERROR_WANT_WRITE;
        auto ec = co_await flush();
        if (queued || ec)
            co_return;
    }
}

awaitable<IoResult> TlsStream::write(asio::const_buffer buffer)
{
    // Once our close_notify is out, writes fail with broken_pipe.
    if (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN)
        co_return IoResult{asio::error::broken_pipe, 0};
    const auto *data = static_cast<const std::uint8_t *>(buffer.data());
    std::size_t done = 0;
    while (done < buffer.size()) {
        // As many records as the output buffer takes, then one write of them all.
        ERR_clear_error();
        std::size_t n = 0;
        if (SSL_write_ex(ssl_, data + done, buffer.size() - done, &n) == 1) {
            done += n;
            continue;
        }
        int error = SSL_get_error(ssl_, 0);
        // With out_ full, the records so far go out in one write, and SSL_write_ex continues from
        // done.
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
            auto ec = co_await flush();
            if (ec)
                co_return IoResult{ec, done};
            continue;
        }
        co_return IoResult{make_error_code(NetErrc::tlsFailed), done};
    }
    auto ec = co_await flush();
    if (ec)
        co_return IoResult{ec, done};
    co_return IoResult{error_code{}, done};
}

awaitable<error_code> TlsStream::waitReadable()
{
    // No wait is needed when OpenSSL holds decrypted bytes, ciphertext waits in in_, or a read
    // close_notify is still to be reported as eof.
    if (SSL_pending(ssl_) > 0 || inEnd_ > inStart_ || peerEnded())
        co_return error_code{};
    co_return co_await inner_->waitReadable();
}

} // namespace tamsk::net
