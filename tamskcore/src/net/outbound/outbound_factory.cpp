/*
 * Turns one proxy entry of the configuration into an outbound, or refuses it with a configuration
 * error. A small reader reads the loosely typed fields of the proxy's raw mapping and fails on a
 * value of the wrong type. It also builds the TLS and WebSocket transport that trojan, vmess and
 * vless share. buildOutbound switches on the proxy kind. makeOutbound prefixes the proxy's name to
 * any fault, and whyNotCarried runs the same build for http, socks5 and shadowsocks only,
 * returning the fault's text instead of throwing. builtinOutbound answers the fixed names and
 * needs no configuration.
 */
#include "net/outbound/outbound_factory.h"

#include "net/io/net_error.h"
#include "net/outbound/direct_outbound.h"
#include "net/outbound/http_outbound.h"
#include "net/outbound/shadowsocks_outbound.h"
#include "net/outbound/socks5_outbound.h"
#include "net/outbound/trojan_outbound.h"
#include "net/outbound/vless_outbound.h"
#include "net/outbound/vmess_outbound.h"

namespace tamsk::net {

namespace {

// The dialect fields of one proxy kind, from the proxy's own mapping. The configuration checked the fields every
// kind needs; what is read here is what this core can carry.
struct Reader
{
    // A reference, so a Reader lives only while buildOutbound runs on the proxy it reads.
    const config::ProxyConfig &proxy;

    // Every refusal passes through here, so each one is a NetError with badConfiguration that
    // makeOutbound can catch and prefix with the proxy's name.
    [[noreturn]] void fail(const std::string &message) const
    {
        throwNetError(NetErrc::badConfiguration, message);
    }

    // YAML types a plain password of digits as a number; it is still the text written.
    std::string text(const char *key) const
    {
        // A missing key and an explicit null both read as the empty text, which callers treat as
        // "not set". Any other type, such as a list, a boolean or a fraction, is refused.
        auto it = proxy.raw.find(key);
        if (it == proxy.raw.end() || it->is_null())
            return {};
        if (it->is_string())
            return it->get<std::string>();
        if (it->is_number_integer())
            return std::to_string(it->get<long long>());
        fail(std::string("\"") + key + "\" must be a text");
    }

    bool flag(const char *key) const
    {
        // An absent or null flag is false. Any non-boolean is refused, the text "true" included.
        auto it = proxy.raw.find(key);
        if (it == proxy.raw.end() || it->is_null())
            return false;
        if (!it->is_boolean())
            fail(std::string("\"") + key + "\" must be a boolean");
        return it->get<bool>();
    }

    Destination server() const
    {
        return Destination::fromHost(proxy.server, proxy.port);
    }

    Uuid uuid() const
    {
        auto uuid = parseUuid(text("uuid"));
        if (!uuid)
            fail("\"uuid\" is not a UUID");
        return *uuid;
    }

    // TLS (always for trojan, else with "tls"), the server name in `serverNameKey`, and the WebSocket of
    // "network: ws" with its "ws-opts" (path, headers with Host).
    TransportSettings transport(bool tls, const char *serverNameKey) const
    {
        TransportSettings settings;
        if (proxy.raw.contains("reality-opts"))
            fail("REALITY is not supported");
        // The server name falls back to the server's host. It serves both as the TLS server name
        // and as the WebSocket Host.
        auto serverName = text(serverNameKey);
        if (serverName.empty())
            serverName = server().hostText();
        if (tls) {
            TlsClientOptions options;
            options.serverName = serverName;
            // Verification stays on unless "skip-cert-verify" is explicitly true.
            options.verifyCertificate = !flag("skip-cert-verify");
            if (auto alpn = proxy.raw.find("alpn"); alpn != proxy.raw.end() && !alpn->is_null()) {
                if (!alpn->is_array())
                    fail("\"alpn\" must be a list of texts");
                for (const auto &protocol : *alpn) {
                    // Each ALPN name must be 1 to 255 bytes, since TLS carries a protocol name's
                    // length in one byte.
                    if (!protocol.is_string() || protocol.get<std::string>().empty() ||
                        protocol.get<std::string>().size() > 255)
                        fail("\"alpn\" must be a list of texts");
                    options.alpn.push_back(protocol.get<std::string>());
                }
            }
            settings.tls = std::move(options);
        }
        // An absent "network" or "tcp" means the plain stream, "ws" adds the WebSocket, and
        // anything else is refused.
        auto network = text("network");
        if (network == "ws") {
            WebSocketRequest request;
            request.host = serverName;
            // A "ws-opts" that is not an object, a path that is not a text and header values that
            // are not texts are ignored rather than refused.
            if (auto opts = proxy.raw.find("ws-opts"); opts != proxy.raw.end() && opts->is_object()) {
                if (auto path = opts->find("path"); path != opts->end() && path->is_string())
                    request.path = path->get<std::string>();
                if (auto headers = opts->find("headers"); headers != opts->end() && headers->is_object())
                    for (const auto &[key, value] : headers->items()) {
                        if (!value.is_string())
                            continue;
                        auto text = value.get<std::string>();
                        // A line end in a name or value, or a colon or blank in a name, would
                        // break the header lines of the upgrade request, so such headers are
                        // refused.
                        if (key.empty() || (key + text).find_first_of("\r\n") != std::string::npos ||
                            key.find_first_of(": ") != std::string::npos)
                            fail("\"ws-opts\" headers must be names and values without line ends");
                        request.headers[key] = std::move(text);
                    }
            }
            // The path always starts with '/': an empty path becomes "/", and "ws" becomes "/ws".
            if (request.path.empty() || request.path.front() != '/')
                request.path.insert(request.path.begin(), '/');
            // Checked after the prefix, on the path exactly as it will be sent.
            if (request.path.find_first_of("\r\n ") != std::string::npos)
                fail("\"ws-opts\" path must not contain blanks or line ends");
            settings.webSocket = std::move(request);
        } else if (!network.empty() && network != "tcp") {
            fail("network \"" + network + "\" is not supported (tcp, ws)");
        }
        return settings;
    }
};

} // namespace

// Names match exactly and are case-sensitive. REJECT-DROP builds the same RejectOutbound as REJECT
// but keeps its own name. Any other name gives nullptr.
OutboundPtr builtinOutbound(std::string_view name)
{
    if (name == "DIRECT")
        return std::make_shared<DirectOutbound>("DIRECT");
    if (name == "REJECT" || name == "REJECT-DROP")
        return std::make_shared<RejectOutbound>(std::string(name));
    return nullptr;
}

namespace {

// makeOutbound without the proxy's name in its faults.
OutboundPtr buildOutbound(const config::ProxyConfig &proxy)
{
    using config::ProxyKind;
    const Reader reader{proxy};
    const auto &name = proxy.name;
    switch (proxy.kind) {
    case ProxyKind::Direct:
        return std::make_shared<DirectOutbound>(name);
    case ProxyKind::Reject:
    case ProxyKind::RejectDrop:
        return std::make_shared<RejectOutbound>(name);
    // Credentials are set only when the username is non-empty, and the password may then be empty.
    // Header values that are not texts are dropped without a fault.
    case ProxyKind::Http: {
        HttpProxySettings settings;
        auto user = reader.text("username");
        if (!user.empty())
            settings.credentials = std::pair{user, reader.text("password")};
        settings.tls = proxy.tls;
        settings.skipCertVerify = reader.flag("skip-cert-verify");
        settings.sni = reader.text("sni");
        if (auto headers = proxy.raw.find("headers"); headers != proxy.raw.end() && headers->is_object())
            for (const auto &[key, value] : headers->items())
                if (value.is_string())
                    settings.headers[key] = value.get<std::string>();
        return std::make_shared<HttpOutbound>(name, reader.server(), std::move(settings));
    }
    case ProxyKind::Socks5: {
        // Only plain SOCKS5 is built, so a proxy marked "tls" is refused rather than silently sent
        // in the clear.
        if (proxy.tls)
            reader.fail("SOCKS5 over TLS is not supported");
        std::optional<Socks5Credentials> credentials;
        auto user = reader.text("username");
        if (!user.empty())
            credentials = Socks5Credentials{user, reader.text("password")};
        // SOCKS5 user/password authentication carries each length in one byte, so 256 bytes or
        // more cannot be sent.
        if (credentials && (credentials->username.size() > 255 || credentials->password.size() > 255))
            reader.fail("user name and password are limited to 255 bytes");
        return std::make_shared<Socks5Outbound>(name, reader.server(), std::move(credentials), proxy.udp);
    }
    case ProxyKind::Shadowsocks: {
        auto cipher = reader.text("cipher");
        // An unknown cipher name, or an absent one (the empty text), gives no suite.
        auto suite = AeadSuite::fromName(cipher);
        if (!suite)
            reader.fail("cipher \"" + cipher +
                        "\" is not supported (aes-128-gcm, aes-256-gcm, chacha20-ietf-poly1305)");
        // Any non-empty "plugin" is refused.
        if (!reader.text("plugin").empty())
            reader.fail("plugins are not supported");
        return std::make_shared<ShadowsocksOutbound>(name, reader.server(), *suite, reader.text("password"), proxy.udp);
    }
    case ProxyKind::Trojan:
        // Trojan always runs over TLS, and its server name comes from "sni" rather than
        // "servername".
        return std::make_shared<TrojanOutbound>(name, reader.server(), reader.transport(true, "sni"),
                                                reader.text("password"), proxy.udp);
    case ProxyKind::Vmess: {
        auto alterId = proxy.raw.find("alterId");
        // "alterId" may be absent, null or the integer 0. Anything else is refused, including 1,
        // and 0 written as a text.
        if (alterId != proxy.raw.end() && !alterId->is_null() && (!alterId->is_number_integer() || *alterId != 0))
            reader.fail("only \"alterId\" 0 (the AEAD header) is supported");
        auto cipher = reader.text("cipher");
        auto security = parseVmessSecurity(cipher);
        if (!security)
            reader.fail("cipher \"" + cipher + "\" is not supported (auto, aes-128-gcm, chacha20-poly1305, none)");
        return std::make_shared<VmessOutbound>(name, reader.server(), reader.transport(proxy.tls, "servername"),
                                               reader.uuid(), *security, proxy.udp);
    }
    case ProxyKind::Vless:
        // Any non-empty "flow" is refused; only plain VLESS is built.
        if (!reader.text("flow").empty())
            reader.fail("flow \"" + reader.text("flow") + "\" is not supported");
        return std::make_shared<VlessOutbound>(name, reader.server(), reader.transport(proxy.tls, "servername"),
                                               reader.uuid(), proxy.udp);
    default:
        // Kinds this switch does not name end here, with the configuration's own type text in the
        // message.
        reader.fail("type \"" + proxy.type + "\" is not supported");
    }
}

} // namespace

// Only NetError is caught and re-thrown with "proxy <name>: " in front. Any other exception passes
// through unchanged.
OutboundPtr makeOutbound(const config::ProxyConfig &proxy)
{
    try {
        return buildOutbound(proxy);
    } catch (const NetError &e) {
        throwNetError(NetErrc::badConfiguration, "proxy " + proxy.name + ": " + e.what());
    }
}

std::optional<std::string> whyNotCarried(const config::ProxyConfig &proxy)
{
    using config::ProxyKind;
    // trojan, vmess, vless and unknown kinds always answer nothing here, even when makeOutbound
    // would refuse them.
    if (proxy.kind != ProxyKind::Http && proxy.kind != ProxyKind::Socks5 && proxy.kind != ProxyKind::Shadowsocks)
        return std::nullopt;
    try {
        // This builds a real outbound only to see whether it throws, then discards it. For
        // shadowsocks that includes deriving the master key.
        buildOutbound(proxy);
    } catch (const NetError &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace tamsk::net
