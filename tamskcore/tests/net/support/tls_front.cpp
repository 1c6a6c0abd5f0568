/*
 * Makes a throwaway self-signed certificate with OpenSSL and runs a TLS terminator that relays the
 * decrypted bytes to a loopback backend. The key and certificate go into a shared State as PEM
 * text. Its accept coroutine spawns one coroutine per client, which does the handshake, connects
 * to the backend and copies both ways until either direction ends. Every coroutine holds the State
 * by shared_ptr, so the State outlives the TlsFront object. The destructor only closes the
 * acceptor.
 */
#include "support/tls_front.h"

#include <boost/asio/ssl.hpp>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <future>

namespace tamsk::net::fixtures {

namespace ssl = asio::ssl;

namespace {

std::string bioText(BIO *bio)
{
    char *data = nullptr;
    // BIO_get_mem_data returns the length and points `data` into the BIO's own buffer. The string
    // copies those bytes, so it stays valid after the BIO is freed.
    auto size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Passing the certificate as both issuer and subject fits a self-signed certificate, for
    // extensions that refer to the issuer.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Each read of up to 16 KiB is written out in full before the next read, so bytes keep their
// order. The first read or write error ends this direction.
awaitable<void> pump(auto &from, auto &to)
{
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), asTuple);
        if (ec)
            co_return;
        auto [writeError, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), asTuple);
        if (writeError)
            co_return;
    }
}

} // namespace

TestCertificate TestCertificate::generate()
{
    EVP_PKEY *key = EVP_EC_gen("prime256v1");
    X509 *certificate = X509_new();
    // Version value 2 means X.509 v3, which the extensions added below require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // The certificate is valid from one hour before now to seven days after, so small clock
    // differences do not make it fail.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1,
                               0);
    // Issuer name equals subject name, and the same key signs it below, so the certificate is its
    // own issuer.
    X509_set_issuer_name(certificate, name);
    addExtension(certificate, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    X509_sign(certificate, key, EVP_sha256());

    TestCertificate result;
    BIO *certificateBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    result.certificatePem = bioText(certificateBio);
    BIO *keyBio = BIO_new(BIO_s_mem());
    // The key is written as unencrypted PEM, with no cipher and no passphrase.
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.keyPem = bioText(keyBio);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

// The State is shared between the TlsFront object and every coroutine it starts, so the acceptor,
// the TLS context and the counter stay alive while any of them runs.
struct TlsFront::State
{
    State(asio::io_context &io, std::uint16_t backend)
        : io(io), context(ssl::context::tls_server), acceptor(io), backendPort(backend)
    {
    }

    asio::io_context &io;
    ssl::context context;
    tcp::acceptor acceptor;
    std::uint16_t backendPort;
    std::atomic<std::size_t> handshakes{0};
};

std::size_t TlsFront::handshakes() const
{
    return state_->handshakes;
}

TlsFront::TlsFront(asio::io_context &io, std::uint16_t backendPort, const TestCertificate &certificate)
    : state_(std::make_shared<State>(io, backendPort))
{
    // Both PEM texts are loaded from memory, so the certificate never touches the disk.
    state_->context.use_certificate_chain(asio::buffer(certificate.certificatePem));
    state_->context.use_private_key(asio::buffer(certificate.keyPem), ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    asio::co_spawn(
        io,
        [state = state_]() -> awaitable<void> {
            for (;;) {
                // An accept error ends the loop, for example when the destructor closes the
                // acceptor.
                auto [ec, socket] = co_await state->acceptor.async_accept(asTuple);
                if (ec)
                    co_return;
                asio::co_spawn(
                    state->io,
                    [state, socket = std::move(socket)]() mutable -> awaitable<void> {
                        auto tls = std::make_shared<ssl::stream<tcp::socket>>(std::move(socket), state->context);
                        // A failed handshake drops only that client and is not counted.
                        auto [handshakeError] = co_await tls->async_handshake(ssl::stream_base::server, asTuple);
                        if (handshakeError)
                            co_return;
                        ++state->handshakes;
                        tcp::socket backend(state->io);
                        auto [connectError] = co_await backend.async_connect(
                            tcp::endpoint(asio::ip::address_v4::loopback(), state->backendPort), asTuple);
                        if (connectError)
                            co_return;
                        using namespace asio::experimental::awaitable_operators;
                        // The || operator finishes when either pump returns and cancels the other.
                        // Closing one side therefore ends the relay, and both sockets go away with
                        // this coroutine.
                        co_await (pump(*tls, backend) || pump(backend, *tls));
                    },
                    asio::detached);
            }
        },
        asio::detached);
}

TlsFront::~TlsFront()
{
    std::promise<void> closed;
    // The acceptor is closed by a handler posted to the io_context, so it is never touched at the
    // same time as the accept coroutine running there. The io_context must be running on another
    // thread, such as a FixtureThread, or this wait does not return.
    asio::post(state_->io, [&] {
        error_code ignored;
        state_->acceptor.close(ignored);
        closed.set_value();
    });
    closed.get_future().wait();
}

} // namespace tamsk::net::fixtures
