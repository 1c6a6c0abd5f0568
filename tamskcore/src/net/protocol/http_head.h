#pragma once

#include "net/io/read_buffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The head of an HTTP/1 message, as the proxy reads and rewrites it.

struct HttpHeader
{
    std::string name;
    std::string value;
};

class HttpHeaders
{
public:
    // The first value of a header, by case-insensitive name.
    const std::string *find(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    void remove(std::string_view name);
    // The header then has this one value, in the place of its first.
    void set(std::string_view name, std::string value);
    void add(std::string name, std::string value)
    {
        list_.push_back({std::move(name), std::move(value)});
    }
    // The comma-separated tokens of every value of the header.
    std::vector<std::string> tokens(std::string_view name) const;
    // Whether any value of the header lists `token` (comma-separated, case-insensitive).
    bool hasToken(std::string_view name, std::string_view token) const;
    const std::vector<HttpHeader> &list() const
    {
        return list_;
    }

private:
    std::vector<HttpHeader> list_;
};

struct HttpRequestHead
{
    std::string method;
    std::string target;
    int versionMinor = 1; // HTTP/1.x
    HttpHeaders headers;

    std::string serialize() const;
};

struct HttpResponseHead
{
    int versionMinor = 1;
    int status = 0;
    std::string reason;
    HttpHeaders headers;

    std::string serialize() const;
};

inline constexpr std::size_t maxHttpHeadSize = 64 * 1024;
inline constexpr std::size_t maxHttpHeaderCount = 128;

// The offset just past the empty line that ends a head at the start of `data`; npos while incomplete.
std::size_t findHeadEnd(std::string_view data);

// Reads from `stream` into `buffer` until a complete head is buffered; returns its size. Throws on eof, errors
// and heads over `limit`.
awaitable<std::size_t> readHttpHead(ReadBuffer &buffer, Stream &stream, std::size_t limit);

// Whether the bytes received so far can still become an HTTP request line (a method of token characters, a
// blank, then printable characters); lets the proxy refuse binary garbage at once instead of waiting for a head.
bool couldBeRequestLine(std::string_view start);

// Parsers of a complete head (as delimited by findHeadEnd); nullopt for anything malformed, including
// obsolete line folding and header names with blanks.
std::optional<HttpRequestHead> parseRequestHead(std::string_view head);
std::optional<HttpResponseHead> parseResponseHead(std::string_view head);

enum class BodyKind
{
    none,
    length,
    chunked,
    untilClose
};

struct BodyFraming
{
    BodyKind kind = BodyKind::none;
    std::uint64_t length = 0;
};

// How a request body is delimited; nullopt when the head is ambiguous (both Content-Length and
// Transfer-Encoding, conflicting lengths, a transfer coding other than chunked last), which must be refused.
std::optional<BodyFraming> requestFraming(const HttpRequestHead &head);
// How a response body is delimited, given the method of its request.
std::optional<BodyFraming> responseFraming(const HttpResponseHead &head, std::string_view requestMethod);

// Whether the connection stays open after this message.
bool keepsAlive(int versionMinor, const HttpHeaders &headers);

// Drops the fields of a message that concern one connection only, before it is passed on (RFC 9110, 7.6.1): those
// Connection names (never the body's framing or Host), Keep-Alive, Proxy-Connection, TE, and Upgrade unless
// `upgrade` (a protocol switch asked for, or agreed to). Connection keeps the options the proxy applies to the next
// connection too: close, keep-alive, and with `upgrade` upgrade.
void removeHopByHopFields(HttpHeaders &headers, bool upgrade);

// An absolute-form request target, split.
struct AbsoluteTarget
{
    std::string authority; // host and port as written, for the Host field
    std::string host;      // as written (brackets removed for IPv6)
    std::uint16_t port = 80;
    std::string originForm; // path and query, "/" at least
};
std::optional<AbsoluteTarget> parseAbsoluteTarget(std::string_view target);

} // namespace tamsk::net
