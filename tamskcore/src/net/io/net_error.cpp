/*
 * Defines the error category for NetErrc codes, the NetError exception whose what() is a detail
 * text or else its code's message, and userText, which turns a caught exception into a readable
 * line. make_error_code pairs a NetErrc with the single category object.
 */
#include "net/io/net_error.h"

namespace tamsk::net {

namespace {

class NetCategory final : public boost::system::error_category
{
public:
    const char *name() const noexcept override
    {
        return "tamsk.net";
    }

    std::string message(int value) const override
    {
        // A value outside the enum falls out of the switch to the default text below.
        switch (static_cast<NetErrc>(value)) {
        case NetErrc::rejected:
            return "rejected by rule";
        case NetErrc::authenticationFailed:
            return "the proxy server refused the line's credentials";
        case NetErrc::closedWithoutAnswer:
            return "the proxy server closed the connection without answering";
        case NetErrc::protocolError:
            return "protocol error";
        case NetErrc::timedOut:
            return "timed out";
        case NetErrc::unsupported:
            return "not supported";
        case NetErrc::addressTypeNotSupported:
            return "address type not supported";
        case NetErrc::upstreamRefused:
            return "upstream proxy refused the target";
        case NetErrc::messageTooLarge:
            return "message too large";
        case NetErrc::tlsFailed:
            return "TLS handshake failed";
        case NetErrc::badConfiguration:
            return "bad configuration";
        case NetErrc::udpNotSupported:
            return "UDP not supported on this route";
        case NetErrc::noRoute:
            return "no route";
        }
        return "unknown error";
    }
};

} // namespace

const boost::system::error_category &netCategory()
{
    // A function-local static is made once, on first use, so every NetErrc code refers to the same
    // category object.
    static const NetCategory category;
    return category;
}

error_code make_error_code(NetErrc e)
{
    return {static_cast<int>(e), netCategory()};
}

// An empty detail takes the code's message: NetErrc::timedOut gives "timed out".
NetError::NetError(error_code code, const std::string &detail)
    : system_error(code), text_(detail.empty() ? code.message() : detail)
{
}

void throwNetError(NetErrc e, const std::string &detail)
{
    throw NetError(make_error_code(e), detail);
}

std::string userText(const std::exception &e)
{
    // NetError is tested first: it is also a system_error, and its code's message would drop the
    // detail.
    if (dynamic_cast<const NetError *>(&e))
        return e.what();
    if (auto *socketError = dynamic_cast<const system_error *>(&e))
        return socketError->code().message();
    return e.what();
}

} // namespace tamsk::net
