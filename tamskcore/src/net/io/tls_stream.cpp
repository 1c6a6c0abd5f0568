#include "net/io/tls_stream.h"

#include "net/io/buffer_pool.h"
#include "net/io/net_error.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <mutex>

namespace tamsk::net {

namespace {

constexpr std::size_t bioPairSize = 64 * 1024;

SSL_CTX *clientContext()
{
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
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? "TLS failure" : text;
}

bool isIpLiteral(const std::string &name)
{
    error_code ec;
    asio::ip::make_address(name, ec);
    return !ec;
}

} // namespace

bool addTrustAnchors(const std::string &pemFile)
{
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
    BIO *internal = nullptr;
    BIO *network = nullptr;
    if (!ssl || BIO_new_bio_pair(&internal, bioPairSize, &network, bioPairSize) != 1) {
        SSL_free(ssl);
        throwNetError(NetErrc::tlsFailed, "cannot create TLS session");
    }
    SSL_set_bio(ssl, internal, internal);
    auto stream = std::make_shared<TlsStream>(std::move(inner), ssl, network);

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
        std::vector<unsigned char> wire;
        for (const auto &protocol : options.alpn) {
            wire.push_back(static_cast<unsigned char>(protocol.size()));
            wire.insert(wire.end(), protocol.begin(), protocol.end());
        }
        SSL_set_alpn_protos(ssl, wire.data(), static_cast<unsigned>(wire.size()));
    }
    SSL_set_connect_state(ssl);
    if (auto ec = co_await stream->handshake()) {
        if (ec.category() == netCategory())
            throwNetError(NetErrc::tlsFailed, lastTlsError(ssl));
        throw system_error(ec);
    }
    co_return stream;
}

TlsStream::TlsStream(StreamPtr inner, SSL *ssl, BIO *network) : inner_(std::move(inner)), ssl_(ssl), network_(network)
{
}

TlsStream::~TlsStream()
{
    SSL_free(ssl_);
    BIO_free(network_);
}

awaitable<error_code> TlsStream::handshake()
{
    for (;;) {
        ERR_clear_error();
        int result = SSL_do_handshake(ssl_);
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
        if (error == SSL_ERROR_WANT_WRITE)
            continue;
        co_return make_error_code(NetErrc::tlsFailed);
    }
}

awaitable<error_code> TlsStream::flush()
{
    if (BIO_ctrl_pending(network_) == 0)
        co_return error_code{};
    auto guard = co_await writeMutex_.lock();
    PooledBuffer buffer;
    while (BIO_ctrl_pending(network_) > 0) {
        if (!buffer)
            buffer = PooledBuffer::acquire();
        int n = BIO_read(network_, buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0)
            break;
        auto [ec, written] = co_await inner_->write(asio::buffer(buffer.data(), static_cast<std::size_t>(n)));
        if (ec)
            co_return ec;
    }
    co_return error_code{};
}

awaitable<error_code> TlsStream::receive()
{
    auto room = BIO_ctrl_get_write_guarantee(network_);
    if (room == 0)
        co_return error_code{};
    auto buffer = PooledBuffer::acquire();
    auto [ec, n] = co_await inner_->readSome(asio::buffer(buffer.data(), std::min(room, buffer.size())));
    if (ec)
        co_return ec;
    BIO_write(network_, buffer.data(), static_cast<int>(n));
    co_return error_code{};
}

awaitable<IoResult> TlsStream::readSome(asio::mutable_buffer buffer)
{
    for (;;) {
        ERR_clear_error();
        int n = SSL_read(ssl_, buffer.data(), static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
        if (n > 0) {
            // Records already received join the first while they fit: servers that write small records are then
            // relayed in few large writes.
            auto total = static_cast<std::size_t>(n);
            while (total < buffer.size()) {
                ERR_clear_error();
                int more = SSL_read(ssl_, static_cast<std::uint8_t *>(buffer.data()) + total,
                                    static_cast<int>(std::min<std::size_t>(buffer.size() - total, INT_MAX)));
                if (more <= 0)
                    break;
                total += static_cast<std::size_t>(more);
            }
            if (BIO_ctrl_pending(network_) > 0)
                if (auto ec = co_await flush())
                    co_return IoResult{ec, 0};
            co_return IoResult{error_code{}, total};
        }
        int error = SSL_get_error(ssl_, n);
        // Reading may have produced records for the peer (key updates, alerts).
        if (auto ec = co_await flush())
            co_return IoResult{ec, 0};
        if (error == SSL_ERROR_WANT_READ) {
            if (auto ec = co_await receive())
                co_return IoResult{ec, 0};
            continue;
        }
        if (error == SSL_ERROR_WANT_WRITE)
            continue;
        if (error == SSL_ERROR_ZERO_RETURN)
            co_return IoResult{asio::error::eof, 0};
        co_return IoResult{make_error_code(NetErrc::tlsFailed), 0};
    }
}

awaitable<IoResult> TlsStream::write(asio::const_buffer buffer)
{
    auto *data = static_cast<const std::uint8_t *>(buffer.data());
    std::size_t done = 0;
    while (done < buffer.size()) {
        ERR_clear_error();
        auto chunk = static_cast<int>(std::min<std::size_t>(buffer.size() - done, 16 * 1024));
        int n = SSL_write(ssl_, data + done, chunk);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
            if (auto ec = co_await flush())
                co_return IoResult{ec, done};
            continue;
        }
        co_return IoResult{make_error_code(NetErrc::tlsFailed), done};
    }
    if (auto ec = co_await flush())
        co_return IoResult{ec, done};
    co_return IoResult{error_code{}, done};
}

awaitable<error_code> TlsStream::waitReadable()
{
    if (SSL_pending(ssl_) > 0 || BIO_ctrl_pending(SSL_get_rbio(ssl_)) > 0)
        co_return error_code{};
    co_return co_await inner_->waitReadable();
}

} // namespace tamsk::net
