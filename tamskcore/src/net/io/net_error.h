#pragma once

#include "net/io/asio_types.h"

#include <string>

namespace tamsk::net {

// Failures of the proxy protocols themselves (as opposed to socket errors, which keep their system codes).
enum class NetErrc
{
    rejected = 1,            // a rule or a REJECT outbound refused the connection
    authenticationFailed,    // the upstream refused our credentials
    closedWithoutAnswer,     // the upstream closed before answering: a target out of its reach, or our credentials
    protocolError,           // the peer spoke something we cannot accept
    timedOut,                // a handshake, dial or test ran out of time
    unsupported,             // a command, address type or feature we do not offer
    addressTypeNotSupported, // SOCKS5 address type outside 1, 3, 4
    upstreamRefused,         // the upstream proxy answered with a failure for the target
    messageTooLarge,         // a head, chunk or body over its bound
    tlsFailed,               // TLS handshake or certificate verification failed
    badConfiguration,        // a proxy, rule or provider definition that cannot be used
    udpNotSupported,         // the chosen route cannot carry UDP
    noRoute,                 // a rule target that names nothing known
};

const boost::system::error_category &netCategory();
error_code make_error_code(NetErrc e);

// A failure of the data plane: a system_error whose what() is the text for the user (the detail, else the
// code's message), without the category tag and source location boost::system adds.
class NetError : public system_error
{
public:
    NetError(error_code code, const std::string &detail);
    const char *what() const noexcept override
    {
        return text_.c_str();
    }

private:
    std::string text_;
};

// Throws NetError with the given code and an optional detail text.
[[noreturn]] void throwNetError(NetErrc e, const std::string &detail = {});

// The text of a caught exception as a user may read it: a socket error (from Asio) says what failed in words,
// without its category tag and source location.
std::string userText(const std::exception &e);

} // namespace tamsk::net

template <>
struct boost::system::is_error_code_enum<tamsk::net::NetErrc> : std::true_type
{
};
