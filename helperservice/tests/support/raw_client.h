#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace helper::test {

struct RawReply
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string header(const std::string &lowerCaseName) const
    {
        const auto found = headers.find(lowerCaseName);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Where a request goes: 127.0.0.1:<port>, or (Linux) the hub's local socket when one is given. The request's
// Host names the port either way.
struct Endpoint
{
    Endpoint(std::uint16_t port, std::filesystem::path localSocket = {})
        : port(port), localSocket(std::move(localSocket))
    {
    }
    std::uint16_t port;
    std::filesystem::path localSocket;
};

// Sends the bytes as they are to the endpoint, closes the sending side and reads until the server closes
// the connection (or the time-out passes). Malformed requests go through here unchanged.
std::string rawExchange(const Endpoint &endpoint, std::string_view bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The HTTP/1.x replies in a received byte stream, in order.
std::vector<RawReply> parseReplies(std::string_view stream);

// One well-formed request with Host 127.0.0.1:<port> and Content-Length, plus `extraHeaders`
// ("Name: value\r\n" lines). Returns the first reply, or status 0 when none came.
RawReply request(const Endpoint &endpoint, std::string_view method, std::string_view target, std::string_view body = {},
                 std::string_view extraHeaders = {});

std::string hostHeader(std::uint16_t port);

} // namespace helper::test
