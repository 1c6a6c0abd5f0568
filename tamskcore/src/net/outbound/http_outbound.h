#pragma once

#include "net/outbound/outbound.h"

#include <map>

namespace tamsk::net {

struct HttpProxySettings
{
    std::optional<std::pair<std::string, std::string>> credentials; // user name and password (Basic)
    bool tls = false;
    bool skipCertVerify = false;
    std::string sni;                            // server name for TLS; the server's host when empty
    std::map<std::string, std::string> headers; // extra headers of the CONNECT request
};

// An HTTP proxy server ("http"): a CONNECT tunnel, optionally inside TLS. Carries no UDP.
class HttpOutbound final : public Outbound
{
public:
    HttpOutbound(std::string name, Destination server, HttpProxySettings settings);

    OutboundKind kind() const override
    {
        return OutboundKind::proxy;
    }
    std::string_view typeName() const override
    {
        return "Http";
    }
    bool supportsUdp() const override
    {
        return false;
    }
    std::optional<Destination> server() const override
    {
        return server_;
    }

    awaitable<StreamPtr> connectOver(StreamPtr toServer, const Destination &target,
                                     const DialContext &context) const override;

private:
    Destination server_;
    HttpProxySettings settings_;
    std::string authorization_; // the ready "Basic ..." value, empty without credentials
};

} // namespace tamsk::net
