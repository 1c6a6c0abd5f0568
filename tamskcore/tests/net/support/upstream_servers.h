#pragma once

#include "support/external_daemon.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace tamsk::net::fixtures {

// Real proxy servers from the system's packages, on 127.0.0.1 with a configuration written by the test.
// Each returns null when its binary is not installed (the caller skips) and otherwise a running daemon
// (ready() false when it did not come up). The proxy definition for the engine is filled in `definition`.
struct Upstream
{
    std::unique_ptr<ExternalDaemon> daemon;
    std::uint16_t port = 0;
    nlohmann::json definition;
    explicit operator bool() const
    {
        return daemon && daemon->ready();
    }
};

struct Credentials
{
    std::string user;
    std::string password;
};

// A profile that sends every connection through the one proxy of `definition`.
nlohmann::json onlyThrough(const nlohmann::json &definition);

// tinyproxy as an "http" proxy, optionally with Basic authentication.
Upstream startTinyproxy(const TempDir &directory, const std::string &name, std::optional<Credentials> credentials = {});
// microsocks as a "socks5" proxy (TCP only), optionally with user/password.
Upstream startMicrosocks(const TempDir &directory, const std::string &name,
                         std::optional<Credentials> credentials = {});
// dante (danted) as a "socks5" proxy with UDP ASSOCIATE, without authentication. Its log has a line for each
// session it passes ("tcp/connect [: ..." when one opens, "udp/udpassociate ]: ..." when one ends).
Upstream startDante(const TempDir &directory, const std::string &name);
// ss-server as an "ss" proxy with TCP and UDP.
Upstream startShadowsocks(const TempDir &directory, const std::string &name, const std::string &cipher,
                          const std::string &password);

// How a test's v2ray server is reached: plain TCP, TLS, WebSocket, or WebSocket inside TLS.
enum class V2rayTransport
{
    tcp,
    tls,
    ws,
    wss
};

// Debian's v2ray as a "vmess", "vless" or "trojan" server (`protocol`) with one user (`secret`: the uuid or the
// password), a freedom outbound and UDP; TLS with a certificate made for the test, WebSocket on the path
// "/tunnel". The definition skips certificate checks and turns UDP on.
Upstream startV2rayServer(const TempDir &directory, const std::string &name, const std::string &protocol,
                          const std::string &secret, V2rayTransport transport);
// Debian's trojan server with one password and a certificate made for the test; what it cannot read as trojan
// goes to a closed port, so that a wrong password ends the session.
Upstream startTrojanServer(const TempDir &directory, const std::string &name, const std::string &password);

} // namespace tamsk::net::fixtures
