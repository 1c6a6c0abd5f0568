#include "net/outbound/outbound_factory.h"

#include "net/outbound/direct_outbound.h"
#include "net/outbound/http_outbound.h"
#include "net/io/net_error.h"
#include "net/outbound/shadowsocks_outbound.h"
#include "net/outbound/socks5_outbound.h"

namespace tamsk::net {

namespace {

struct Reader
{
    const nlohmann::json &json;
    std::string proxyName;

    [[noreturn]] void fail(const std::string &message) const
    {
        throwNetError(NetErrc::badConfiguration, "proxy " + proxyName + ": " + message);
    }

    std::string text(const char *key, bool required) const
    {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) {
            if (required)
                fail(std::string("missing \"") + key + "\"");
            return {};
        }
        if (it->is_string())
            return it->get<std::string>();
        if (it->is_number_integer())
            return std::to_string(it->get<long long>());
        fail(std::string("\"") + key + "\" must be a text");
    }

    bool flag(const char *key, bool fallback = false) const
    {
        auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return fallback;
        if (!it->is_boolean())
            fail(std::string("\"") + key + "\" must be a boolean");
        return it->get<bool>();
    }

    Destination server() const
    {
        auto host = text("server", true);
        auto it = json.find("port");
        long long port = 0;
        if (it != json.end() && it->is_number_integer())
            port = it->get<long long>();
        else if (it != json.end() && it->is_string())
            try {
                port = std::stoll(it->get<std::string>());
            } catch (const std::exception &) {
                port = 0;
            }
        if (host.empty())
            fail("empty \"server\"");
        if (port <= 0 || port > 65535)
            fail("\"port\" must be 1..65535");
        return Destination::fromHost(host, static_cast<std::uint16_t>(port));
    }
};

} // namespace

OutboundPtr builtinOutbound(std::string_view name)
{
    if (name == "DIRECT")
        return std::make_shared<DirectOutbound>("DIRECT");
    if (name == "REJECT" || name == "REJECT-DROP")
        return std::make_shared<RejectOutbound>(std::string(name));
    return nullptr;
}

OutboundPtr makeOutbound(const nlohmann::json &definition)
{
    if (!definition.is_object())
        throwNetError(NetErrc::badConfiguration, "proxy definition must be an object");
    Reader reader{definition, "?"};
    reader.proxyName = reader.text("name", true);
    if (reader.proxyName.empty())
        reader.fail("empty \"name\"");
    auto type = reader.text("type", true);
    const auto &name = reader.proxyName;

    if (type == "direct")
        return std::make_shared<DirectOutbound>(name);
    if (type == "reject")
        return std::make_shared<RejectOutbound>(name);
    if (type == "http") {
        HttpProxySettings settings;
        auto user = reader.text("username", false);
        if (!user.empty())
            settings.credentials = std::pair{user, reader.text("password", false)};
        settings.tls = reader.flag("tls");
        settings.skipCertVerify = reader.flag("skip-cert-verify");
        settings.sni = reader.text("sni", false);
        if (auto headers = definition.find("headers"); headers != definition.end() && headers->is_object())
            for (const auto &[key, value] : headers->items())
                if (value.is_string())
                    settings.headers[key] = value.get<std::string>();
        return std::make_shared<HttpOutbound>(name, reader.server(), std::move(settings));
    }
    if (type == "socks5") {
        if (reader.flag("tls"))
            reader.fail("SOCKS5 over TLS is not supported");
        std::optional<Socks5Credentials> credentials;
        auto user = reader.text("username", false);
        if (!user.empty())
            credentials = Socks5Credentials{user, reader.text("password", false)};
        if (credentials && (credentials->username.size() > 255 || credentials->password.size() > 255))
            reader.fail("user name and password are limited to 255 bytes");
        return std::make_shared<Socks5Outbound>(name, reader.server(), std::move(credentials), reader.flag("udp"));
    }
    if (type == "ss") {
        auto cipher = reader.text("cipher", true);
        auto suite = AeadSuite::fromName(cipher);
        if (!suite)
            reader.fail("cipher \"" + cipher + "\" is not supported (aes-128-gcm, aes-256-gcm, chacha20-ietf-poly1305)");
        if (auto plugin = definition.find("plugin"); plugin != definition.end() && !plugin->is_null() &&
                                                     !(plugin->is_string() && plugin->get<std::string>().empty()))
            reader.fail("plugins are not supported");
        auto password = reader.text("password", true);
        return std::make_shared<ShadowsocksOutbound>(name, reader.server(), *suite, password, reader.flag("udp"));
    }
    reader.fail("type \"" + type + "\" is not supported");
}

} // namespace tamsk::net
