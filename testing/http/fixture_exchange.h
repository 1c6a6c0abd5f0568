#pragma once

// The request and answer shapes the fixture servers' logic works on, free of any networking.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fixture {

struct FixtureRequest
{
    std::string method;
    std::string path;                           // without the query
    std::string query;                          // without the leading "?"
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    // The peer as the server sees it.
    std::string peerAddress;
    uint16_t peerPort = 0;

    std::string header(const std::string &lowerName) const;
    std::optional<std::string> queryValue(const std::string &name) const;
};

struct FixtureReply
{
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // A redirect's target, sent as the Location header when not empty.
    std::string location;
};

// What the connection does with a request: answer it, answer after a delay or once released, never answer, drop
// the connection, or release the answers held under a name and then answer.
struct FixtureAction
{
    enum class Kind
    {
        Answer,
        Hang,
        Drop,
        Release,
    };
    Kind kind = Kind::Answer;
    int delayMs = 0;
    FixtureReply reply;
    // An answer held until a Release of this name; the name a Release lets go (its own answer follows theirs).
    std::string hold;
    // The answer goes out one byte at a time, this long apart.
    int dripMs = 0;
    // The connection is closed once this many bytes of the answer went out; negative: the whole answer goes.
    long long cutAfterBytes = -1;
    // The connection is closed after the answer, as an HTTP/1.0 server closes it.
    bool close = false;
};

} // namespace fixture
