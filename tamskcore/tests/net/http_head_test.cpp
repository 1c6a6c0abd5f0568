/*
 * Checks the HTTP/1.x head handling used by the proxy. It covers finding where a head ends,
 * parsing request and response heads, and telling early whether incoming bytes could still start a
 * request. It also covers choosing body framing and keep-alive from parsed heads, splitting
 * absolute-form targets, scanning chunked bodies fed in pieces, and parsing and resolving URLs. A
 * parsed head is the input to the framing and keep-alive checks, so those tests parse first and
 * then judge the result.
 */
#include "net/protocol/http_body.h"
#include "net/protocol/http_head.h"
#include "net/protocol/url.h"

#include <gtest/gtest.h>

using namespace tamsk::net;

TEST(HttpHead, FindsTheEndOfAHead)
{
    // The result is the offset just past the blank line: 16 bytes of request line, 9 of Host line
    // and 2 of blank line give 27, where the body starts.
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody"), 27u);
    // Bare LF line ends are accepted too: 15 + 8 + 1 = 24.
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\nHost: a\n\nbody"), 24u);
    // Without the closing blank line the head is incomplete and npos comes back.
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nHost: a\r\n"), std::string_view::npos);
}

TEST(HttpHead, ParsesRequestsAndRefusesMalformedOnes)
{
    auto request = parseRequestHead("GET http://a.example/x?y=1 HTTP/1.1\r\nHost: a.example\r\nX-A:  b \r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "http://a.example/x?y=1");
    EXPECT_EQ(request->versionMinor, 1);
    // Header names are looked up in lower case and values lose surrounding spaces, so "X-A:  b "
    // is found under "x-a" with the value "b".
    EXPECT_EQ(*request->headers.find("x-a"), "b");

    // Each of these is refused: an HTTP/2 version, a missing version, a doubled space, a space in
    // a header name, a folded continuation line, an empty header name, a bracket in the method,
    // and an empty request line.
    for (std::string bad : {"GET / HTTP/2.0\r\n\r\n", "GET /\r\n\r\n", "GET  / HTTP/1.1\r\n\r\n",
                            "GET / HTTP/1.1\r\nBad Header: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n",
                            "GET / HTTP/1.1\r\n: empty\r\n\r\n", "G(T / HTTP/1.1\r\n\r\n", "\r\n\r\n"})
        EXPECT_FALSE(parseRequestHead(bad)) << bad;
}

TEST(HttpHead, TellsGarbageFromARequestLineEarly)
{
    // Any prefix of a well-formed request line may still become a request, including empty input
    // and a head cut off inside a header.
    for (std::string_view possible :
         {"", "G", "GET", "GET http://a", "CONNECT a:443 HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost"})
        EXPECT_TRUE(couldBeRequestLine(possible)) << possible;
    // Control bytes, DEL in the target, a line ending first or right after the method, a leading
    // space and a brace in the method rule the bytes out before a whole line arrives.
    for (std::string_view garbage : {"\x16\x03\x01", "GE\x01", "GET /\x7f", "\r\n", "GET\r\n", " GET /", "G{T /"})
        EXPECT_FALSE(couldBeRequestLine(garbage)) << garbage;
}

TEST(HttpHead, ParsesResponses)
{
    auto response = parseResponseHead("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->versionMinor, 0);
    EXPECT_EQ(response->reason, "Not Found");
    // The reason phrase may be absent.
    EXPECT_TRUE(parseResponseHead("HTTP/1.1 200\r\n\r\n"));
    // The status must have three digits.
    EXPECT_FALSE(parseResponseHead("HTTP/1.1 20 OK\r\n\r\n"));
    // The protocol name must be HTTP.
    EXPECT_FALSE(parseResponseHead("ICY 200 OK\r\n\r\n"));
}

TEST(HttpHead, RequestFramingRefusesAmbiguity)
{
    // Each case is a set of extra request headers and the expected framing; a nullopt kind means
    // the framing must be refused.
    struct Case
    {
        std::string headers;
        std::optional<BodyKind> kind;
        std::uint64_t length = 0;
    };
    // Repeated Content-Length is accepted only when the values agree, and chunked counts only as
    // the final transfer coding. Chunked together with Content-Length is refused.
    for (const auto &c : std::vector<Case>{
             {"", BodyKind::none},
             {"Content-Length: 0\r\n", BodyKind::none},
             {"Content-Length: 12\r\n", BodyKind::length, 12},
             {"Content-Length: 12\r\nContent-Length: 12\r\n", BodyKind::length, 12},
             {"Content-Length: 12\r\nContent-Length: 13\r\n", std::nullopt},
             {"Content-Length: -1\r\n", std::nullopt},
             {"Content-Length: 1x\r\n", std::nullopt},
             {"Transfer-Encoding: chunked\r\n", BodyKind::chunked},
             {"Transfer-Encoding: gzip, chunked\r\n", BodyKind::chunked},
             {"Transfer-Encoding: chunked, gzip\r\n", std::nullopt},
             {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", std::nullopt},
         }) {
        // POST with a Host line keeps every case a valid head, so only the framing varies.
        auto head = parseRequestHead("POST http://a/ HTTP/1.1\r\nHost: a\r\n" + c.headers + "\r\n");
        ASSERT_TRUE(head) << c.headers;
        auto framing = requestFraming(*head);
        EXPECT_EQ(framing.has_value(), c.kind.has_value()) << c.headers;
        if (framing && c.kind) {
            EXPECT_EQ(framing->kind, *c.kind) << c.headers;
            EXPECT_EQ(framing->length, c.length) << c.headers;
        }
    }
}

TEST(HttpHead, ResponseFramingFollowsMethodAndStatus)
{
    // Both optionals are dereferenced unchecked, so every head given here must parse and must get
    // a framing.
    auto framing = [](std::string head, std::string method) {
        return responseFraming(*parseResponseHead(head), method)->kind;
    };
    // A response to HEAD has no body whatever its Content-Length says, and 204 and 304 have none
    // either.
    EXPECT_EQ(framing("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "HEAD"), BodyKind::none);
    EXPECT_EQ(framing("HTTP/1.1 204 No Content\r\n\r\n", "GET"), BodyKind::none);
    EXPECT_EQ(framing("HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", "GET"), BodyKind::none);
    // A 200 with neither a length nor chunked coding runs until the server closes.
    EXPECT_EQ(framing("HTTP/1.1 200 OK\r\n\r\n", "GET"), BodyKind::untilClose);
    EXPECT_EQ(framing("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "GET"), BodyKind::chunked);
    EXPECT_EQ(framing("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "GET"), BodyKind::none);
}

TEST(HttpHead, KeepAliveDependsOnVersionAndConnection)
{
    auto keep = [](std::string head) {
        auto r = parseRequestHead(head);
        return keepsAlive(r->versionMinor, r->headers);
    };
    EXPECT_TRUE(keep("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(keep("GET / HTTP/1.1\r\nConnection: close\r\n\r\n"));
    // HTTP/1.0 closes by default unless Connection names keep-alive, matched regardless of case.
    // On 1.1 a close token anywhere in the list wins.
    EXPECT_FALSE(keep("GET / HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(keep("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"));
    EXPECT_FALSE(keep("GET / HTTP/1.1\r\nConnection: upgrade, close\r\n\r\n"));
}

TEST(HttpHead, SplitsAbsoluteTargets)
{
    struct Case
    {
        std::string target;
        bool valid;
        std::string host;
        std::uint16_t port;
        std::string origin;
    };
    // The scheme is matched regardless of case and the port defaults to 80. User info and fragment
    // are dropped, and the brackets come off an IPv6 host. A missing path becomes "/", so a bare
    // query turns into "/?q".
    for (const auto &c : std::vector<Case>{{"http://a.example/x?y", true, "a.example", 80, "/x?y"},
                                           {"http://a.example", true, "a.example", 80, "/"},
                                           {"HTTP://a.example:8080?q", true, "a.example", 8080, "/?q"},
                                           {"http://user:pw@a.example/p#frag", true, "a.example", 80, "/p"},
                                           {"http://[::1]:81/", true, "::1", 81, "/"},
                                           {"http://a.example:0/", false, "", 0, ""},
                                           {"http://a.example:99999/", false, "", 0, ""},
                                           {"https://a.example/", false, "", 0, ""},
                                           {"/relative", false, "", 0, ""},
                                           {"http:///nohost", false, "", 0, ""}}) {
        auto t = parseAbsoluteTarget(c.target);
        // Port 0, a port past 65535, https, a relative target and an empty host all give no value.
        EXPECT_EQ(t.has_value(), c.valid) << c.target;
        if (t && c.valid) {
            EXPECT_EQ(t->host, c.host) << c.target;
            EXPECT_EQ(t->port, c.port) << c.target;
            EXPECT_EQ(t->originForm, c.origin) << c.target;
        }
    }
}

TEST(ChunkedScanner, FindsTheEndAcrossArbitrarySplits)
{
    // The body has a chunk with an extension, a hex size A (ten bytes) and a trailer. It is cut at
    // every position from 1 to size-1, so splits fall inside sizes, data and line ends.
    std::string body = "5;ext=1\r\nhello\r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n";
    for (std::size_t split = 1; split < body.size(); ++split) {
        ChunkedScanner scanner;
        std::string decoded;
        auto first = scanner.scan(std::string_view(body).substr(0, split), &decoded);
        // The first call consumes all it is given, because the body is not over yet.
        EXPECT_EQ(first, split);
        // The second call gets the rest plus bytes of a following message and must stop exactly at
        // the body's end, leaving "NEXT" unread. Decoded data accumulates across both calls.
        auto second = scanner.scan(std::string_view(body + "NEXT").substr(split), &decoded);
        EXPECT_TRUE(scanner.done()) << split;
        EXPECT_EQ(split + second, body.size()) << split;
        EXPECT_EQ(decoded, "hello0123456789");
    }
}

TEST(ChunkedScanner, RefusesMalformedBodies)
{
    // A non-hex size, data not followed by CRLF, an empty size line, a 16-digit size and a bare CR
    // each leave the scanner failed.
    for (std::string bad : {"g\r\n", "5\r\nhelloXX", "\r\n", "1234567890123456\r\n", "5\rhello"}) {
        ChunkedScanner scanner;
        scanner.scan(bad);
        EXPECT_TRUE(scanner.failed()) << bad;
    }
}

TEST(Url, ParsesAndResolvesRedirects)
{
    auto url = Url::parse("https://Example.com:8443/a/b?c=d#f");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->https);
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->target, "/a/b?c=d");
    // The Host header keeps the host's case and appends a non-default port. For IPv6 the brackets
    // come back and the default port is left out.
    EXPECT_EQ(url->hostHeader(), "Example.com:8443");
    EXPECT_EQ(Url::parse("http://[::1]/")->hostHeader(), "[::1]");
    // An absolute path replaces the target, a relative one replaces the last segment of "/a/b",
    // and a full URL replaces the host.
    EXPECT_EQ(url->resolve("/x")->target, "/x");
    EXPECT_EQ(url->resolve("y")->target, "/a/y");
    EXPECT_EQ(url->resolve("http://other/z")->host, "other");
    // Only http and https are accepted, and port 0 is refused.
    EXPECT_FALSE(Url::parse("ftp://a/"));
    EXPECT_FALSE(Url::parse("http://a:0/"));
}
