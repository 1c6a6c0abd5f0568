#pragma once

#include "support/test_servers.h"

#include <filesystem>
#include <string>

namespace tamsk::net::fixtures {

// A self-signed certificate for "localhost" and 127.0.0.1, made at run time.
struct TestCertificate
{
    std::string certificatePem;
    std::string keyPem;
    static TestCertificate generate();
};

// A TLS terminator on 127.0.0.1: takes TLS clients and relays the plain bytes to a backend port (for
// example a tinyproxy, which makes an "http" proxy with TLS).
class TlsFront
{
public:
    TlsFront(asio::io_context &io, std::uint16_t backendPort, const TestCertificate &certificate);
    ~TlsFront();
    std::uint16_t port() const
    {
        return port_;
    }
    std::size_t handshakes() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::uint16_t port_ = 0;
};

} // namespace tamsk::net::fixtures
