/*
 * Reads, parses, checks and rewrites HTTP/1 message heads. readHttpHead buffers bytes until
 * findHeadEnd sees the empty line. parseRequestHead and parseResponseHead split the head into
 * lines and fill HttpHeaders, which keeps fields in arrival order, duplicates included, matched by
 * case-insensitive name. requestFraming and responseFraming then decide how the body is delimited
 * for the body code. removeHopByHopFields strips fields that concern one connection, and serialize
 * writes the head back with CRLF line ends.
 */
#include "net/protocol/http_head.h"

#include "net/io/net_error.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tamsk::net {

namespace {

// Bytes are cast to unsigned char before std::tolower, since passing it a negative char is
// undefined.
bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips only spaces and tabs, the optional whitespace around HTTP field values.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The tchar set of HTTP tokens: letters, digits and these symbols.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Whether `found` holds for one of the comma-separated tokens of the headers called `name`, tried in order.
template <typename Found>
bool findToken(const std::vector<HttpHeader> &headers, std::string_view name, Found found)
{
    for (const auto &header : headers) {
        if (!equalsIgnoreCase(header.name, name))
            continue;
        std::string_view rest = header.value;
        // Empty tokens are skipped, so "a, ,b" yields a and b. A callback that always returns
        // false visits every token.
        while (!rest.empty()) {
            auto comma = rest.find(',');
            if (auto token = trim(rest.substr(0, comma)); !token.empty() && found(token))
                return true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

// Splits a head into lines (CRLF or bare LF), without the final empty line.
std::vector<std::string_view> splitLines(std::string_view head)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        auto lf = head.find('\n');
        auto line = head.substr(0, lf);
        // A CR is dropped only at the end of a line; one inside stays there for parseHeaders to
        // refuse.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The first empty line ends the head, and anything after it is ignored.
        if (line.empty())
            break;
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        head.remove_prefix(lf + 1);
    }
    return lines;
}

bool parseVersion(std::string_view text, int &minor)
{
    // Only these two exact versions are accepted; a lowercase name or any other version is
    // refused.
    if (text == "HTTP/1.1")
        minor = 1;
    else if (text == "HTTP/1.0")
        minor = 0;
    else
        return false;
    return true;
}

bool parseHeaders(const std::vector<std::string_view> &lines, HttpHeaders &headers)
{
    // lines[0] is the start line, so 128 fields give 129 lines and still pass.
    if (lines.size() > maxHttpHeaderCount + 1)
        return false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        auto colon = line.find(':');
        // A line without a colon, or one that starts with it, is malformed.
        if (colon == 0 || colon == std::string_view::npos)
            return false;
        auto name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), isTokenChar))
            return false; // also refuses obsolete folding and blanks before the colon
        auto value = trim(line.substr(colon + 1));
        // An empty value is allowed, but NUL, CR or LF inside a value is not.
        if (value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
            return false;
        headers.add(std::string(name), std::string(value));
    }
    return true;
}

void appendHeaders(std::string &out, const HttpHeaders &headers)
{
    for (const auto &header : headers.list()) {
        out += header.name;
        out += ": ";
        out += header.value;
        out += "\r\n";
    }
    // The empty line that ends the head.
    out += "\r\n";
}

std::optional<std::uint64_t> parseContentLength(const HttpHeaders &headers, bool &conflict)
{
    std::optional<std::uint64_t> length;
    conflict = false;
    for (const auto &header : headers.list()) {
        if (!equalsIgnoreCase(header.name, "Content-Length"))
            continue;
        std::uint64_t value = 0;
        const auto &text = header.value;
        // from_chars refuses a sign, so "-1" and "+5" conflict. "5, 5" in one field stops early
        // and conflicts too. Overflow conflicts as well. Leading zeros pass, so "007" is 7.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Repeated fields are allowed only when equal: "5" twice gives 5, while "5" then "6"
        // conflicts.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || (length && *length != value)) {
            conflict = true;
            return std::nullopt;
        }
        length = value;
    }
    return length;
}

// Transfer-Encoding present: chunked must be the last coding; nullopt when it is not.
std::optional<bool> transferIsChunked(const HttpHeaders &headers)
{
    const std::string *last = nullptr;
    // Only the last Transfer-Encoding field counts, and only its last coding: "gzip, chunked" is
    // chunked, "chunked, gzip" gives nullopt, and no field at all gives false.
    for (const auto &header : headers.list())
        if (equalsIgnoreCase(header.name, "Transfer-Encoding"))
            last = &header.value;
    if (!last)
        return false;
    std::string_view value = *last;
    auto comma = value.rfind(',');
    auto coding = trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
    if (equalsIgnoreCase(coding, "chunked"))
        return true;
    return std::nullopt;
}

} // namespace

const std::string *HttpHeaders::find(std::string_view name) const
{
    // Returns the first match in arrival order.
    for (const auto &header : list_)
        if (equalsIgnoreCase(header.name, name))
            return &header.value;
    return nullptr;
}

std::size_t HttpHeaders::count(std::string_view name) const
{
    return static_cast<std::size_t>(
        std::count_if(list_.begin(), list_.end(), [&](const HttpHeader &h) { return equalsIgnoreCase(h.name, name); }));
}

void HttpHeaders::remove(std::string_view name)
{
    std::erase_if(list_, [&](const HttpHeader &h) { return equalsIgnoreCase(h.name, name); });
}

void HttpHeaders::set(std::string_view name, std::string value)
{
    // Example: A: 1, B: 2, A: 3 followed by set("A", "4") gives A: 4, B: 2.
    auto first =
        std::find_if(list_.begin(), list_.end(), [&](const HttpHeader &h) { return equalsIgnoreCase(h.name, name); });
    if (first == list_.end()) {
        list_.push_back({std::string(name), std::move(value)});
        return;
    }
    first->value = std::move(value);
    list_.erase(std::remove_if(std::next(first), list_.end(),
                               [&](const HttpHeader &h) { return equalsIgnoreCase(h.name, name); }),
                list_.end());
}

std::vector<std::string> HttpHeaders::tokens(std::string_view name) const
{
    std::vector<std::string> found;
    // The callback returns false so findToken visits every token instead of stopping at the first.
    findToken(list_, name, [&](std::string_view token) {
        found.emplace_back(token);
        return false;
    });
    return found;
}

bool HttpHeaders::hasToken(std::string_view name, std::string_view token) const
{
    return findToken(list_, name, [&](std::string_view t) { return equalsIgnoreCase(t, token); });
}

void removeHopByHopFields(HttpHeaders &headers, bool upgrade)
{
    // The body is passed on with the framing it came with, and to the host the head names: whatever the Connection
    // field says, these stay.
    constexpr std::string_view kept[] = {"Content-Length", "Transfer-Encoding", "Host"};
    std::string options;
    // tokens() returns a copy, so removing fields inside the loop cannot invalidate it. Each
    // listed token names a field to drop. For example, "Connection: keep-alive, X-Trace" with
    // upgrade false removes X-Trace and leaves "Connection: keep-alive".
    for (const auto &token : headers.tokens("Connection")) {
        const auto is = [&](std::string_view name) { return equalsIgnoreCase(token, name); };
        // Options collected here survive, in their order, in the rewritten Connection field.
        const bool carriedOver = is("close") || is("keep-alive") || (upgrade && is("upgrade"));
        if (carriedOver)
            options += (options.empty() ? "" : ", ") + token;
        if (!(upgrade && is("upgrade")) && std::none_of(std::begin(kept), std::end(kept), is))
            headers.remove(token);
    }
    for (std::string_view name : {"Keep-Alive", "Proxy-Connection", "TE"})
        headers.remove(name);
    if (!upgrade)
        headers.remove("Upgrade");
    // Connection is rebuilt from the carried-over options alone, or dropped when none remain.
    if (options.empty())
        headers.remove("Connection");
    else
        headers.set("Connection", std::move(options));
}

std::string HttpRequestHead::serialize() const
{
    std::string out;
    out.reserve(256);
    out += method;
    out += ' ';
    out += target;
    // Any minor version other than 0 is written as HTTP/1.1.
    out += versionMinor == 0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
    appendHeaders(out, headers);
    return out;
}

std::string HttpResponseHead::serialize() const
{
    std::string out = versionMinor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason;
    out += "\r\n";
    appendHeaders(out, headers);
    return out;
}

// Looks for an LF followed by LF or by CRLF. For example, in "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
// the LF ending the Host line is followed by CRLF, so the result is the full length.
std::size_t findHeadEnd(std::string_view data)
{
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        if (i + 1 < data.size() && data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n')
            return i + 3;
    }
    return std::string_view::npos;
}

awaitable<std::size_t> readHttpHead(ReadBuffer &buffer, Stream &stream, std::size_t limit)
{
    std::size_t searched = 0;
    for (;;) {
        // Resume the search a few bytes back, where a line end may have been split between reads.
        auto from = searched > 3 ? searched - 3 : 0;
        auto end = findHeadEnd(buffer.view().substr(from));
        if (end != std::string_view::npos)
            co_return from + end;
        searched = buffer.size();
        if (buffer.size() >= limit)
            throwNetError(NetErrc::messageTooLarge, "HTTP head too large");
        // Each read asks for at most 16 KiB and at most limit - size + 4 bytes. A head still
        // incomplete once the buffer holds limit bytes is refused by the check above. Read errors,
        // eof included, are thrown.
        if (auto ec = co_await buffer.readMore(stream, std::min<std::size_t>(16 * 1024, limit - buffer.size() + 4)))
            throw system_error(ec);
    }
}

bool couldBeRequestLine(std::string_view start)
{
    // Example: "GET /x" with no line end yet passes, while a first byte outside the token set
    // fails at once.
    auto lineEnd = start.find('\n');
    auto line = start.substr(0, lineEnd);
    if (lineEnd != std::string_view::npos && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    auto space = line.find(' ');
    auto method = line.substr(0, space);
    if (method.size() > 32 || !std::all_of(method.begin(), method.end(), isTokenChar))
        return false;
    // Empty input also returns true here.
    if (space == std::string_view::npos)
        return lineEnd == std::string_view::npos; // a method still arriving
    auto rest = line.substr(space + 1);
    // The rest of the line must be printable ASCII, 0x20 to 0x7e.
    return !method.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

std::optional<HttpRequestHead> parseRequestHead(std::string_view head)
{
    auto lines = splitLines(head);
    if (lines.empty())
        return std::nullopt;
    auto requestLine = lines[0];
    // The target lies between the first and last blank, so the line needs exactly two blanks. A
    // third blank lands inside the target, which is then refused.
    auto firstSpace = requestLine.find(' ');
    auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return std::nullopt;
    HttpRequestHead request;
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), isTokenChar) ||
        request.target.empty() || request.target.find(' ') != std::string::npos ||
        !parseVersion(requestLine.substr(lastSpace + 1), request.versionMinor))
        return std::nullopt;
    if (!parseHeaders(lines, request.headers))
        return std::nullopt;
    return request;
}

std::optional<HttpResponseHead> parseResponseHead(std::string_view head)
{
    auto lines = splitLines(head);
    if (lines.empty())
        return std::nullopt;
    auto statusLine = lines[0];
    HttpResponseHead response;
    auto firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos || !parseVersion(statusLine.substr(0, firstSpace), response.versionMinor))
        return std::nullopt;
    auto rest = statusLine.substr(firstSpace + 1);
    // The status must be exactly three digits, at least 100, followed by a blank or the line end.
    // "HTTP/1.1 200" passes with an empty reason, and "HTTP/1.1 200OK" fails. A signed "-12"
    // parses but falls below 100.
    auto codeText = rest.substr(0, 3);
    auto [end, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), response.status);
    if (codeText.size() != 3 || ec != std::errc() || end != codeText.data() + 3 || response.status < 100 ||
        (rest.size() > 3 && rest[3] != ' '))
        return std::nullopt;
    response.reason = std::string(rest.size() > 4 ? rest.substr(4) : std::string_view{});
    if (!parseHeaders(lines, response.headers))
        return std::nullopt;
    return response;
}

std::optional<BodyFraming> requestFraming(const HttpRequestHead &head)
{
    bool conflict = false;
    auto length = parseContentLength(head.headers, conflict);
    bool hasTransfer = head.headers.find("Transfer-Encoding") != nullptr;
    // Unlike a response, a request carrying both Content-Length and Transfer-Encoding is refused.
    if (conflict || (hasTransfer && length))
        return std::nullopt;
    if (hasTransfer) {
        auto chunked = transferIsChunked(head.headers);
        if (!chunked || !*chunked)
            return std::nullopt;
        return BodyFraming{BodyKind::chunked, 0};
    }
    // Content-Length 0 counts as no body.
    if (length && *length > 0)
        return BodyFraming{BodyKind::length, *length};
    return BodyFraming{BodyKind::none, 0};
}

std::optional<BodyFraming> responseFraming(const HttpResponseHead &head, std::string_view requestMethod)
{
    // These responses never carry a body, whatever their fields say.
    if (equalsIgnoreCase(requestMethod, "HEAD") || (head.status >= 100 && head.status < 200) || head.status == 204 ||
        head.status == 304)
        return BodyFraming{BodyKind::none, 0};
    // In a response, Transfer-Encoding takes precedence, and Content-Length is then not checked at
    // all.
    if (head.headers.find("Transfer-Encoding")) {
        auto chunked = transferIsChunked(head.headers);
        // A response whose last coding is not chunked runs until the connection closes.
        if (!chunked || !*chunked)
            return BodyFraming{BodyKind::untilClose, 0};
        return BodyFraming{BodyKind::chunked, 0};
    }
    bool conflict = false;
    auto length = parseContentLength(head.headers, conflict);
    if (conflict)
        return std::nullopt;
    if (length)
        return BodyFraming{*length > 0 ? BodyKind::length : BodyKind::none, *length};
    // Without either field, the body runs until the connection closes.
    return BodyFraming{BodyKind::untilClose, 0};
}

bool keepsAlive(int versionMinor, const HttpHeaders &headers)
{
    // close wins in either version. HTTP/1.0 stays open only with an explicit keep-alive, HTTP/1.1
    // by default.
    if (headers.hasToken("Connection", "close"))
        return false;
    if (versionMinor == 0)
        return headers.hasToken("Connection", "keep-alive");
    return true;
}

std::optional<AbsoluteTarget> parseAbsoluteTarget(std::string_view target)
{
    constexpr std::string_view scheme = "http://";
    // Accepts only the http scheme, matched case-insensitively, and needs something after it.
    if (target.size() <= scheme.size() || !equalsIgnoreCase(target.substr(0, scheme.size()), scheme))
        return std::nullopt;
    auto rest = target.substr(scheme.size());
    // The authority ends at the first '/', '?' or '#'.
    auto pathStart = rest.find_first_of("/?#");
    auto authority = rest.substr(0, pathStart);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1); // user information is never forwarded
    AbsoluteTarget result;
    // The authority is stored after the user information has been cut off.
    result.authority = std::string(authority);
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        result.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        // Without brackets the first colon splits host from port. "a:1:2" leaves "1:2", which then
        // fails the port parse.
        auto colon = authority.find(':');
        result.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (result.host.empty())
        return std::nullopt;
    // An empty port, as in "host:", keeps the default 80.
    if (!portText.empty()) {
        unsigned port = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
            return std::nullopt;
        result.port = static_cast<std::uint16_t>(port);
    }
    if (pathStart == std::string_view::npos) {
        result.originForm = "/";
    } else {
        auto path = rest.substr(pathStart);
        if (auto hash = path.find('#'); hash != std::string_view::npos)
            path = path.substr(0, hash);
        // A query alone gains a leading slash, so "?a" becomes "/?a".
        result.originForm = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
    }
    return result;
}

} // namespace tamsk::net
