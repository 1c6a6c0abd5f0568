#pragma once

#include "caller_check.h"

#include <cstddef>
#include <optional>
#include <string>

namespace helper::hub {

// One HTTP/1.x request as the routes see it.
struct HttpRequest
{
    std::string method;
    std::string target;
    std::optional<std::string> host; // unset when absent or given more than once
    bool hasOrigin = false;
    std::optional<std::string> contentType;
    std::string body;
    ClientConnection connection;
};

struct HttpReply
{
    unsigned status = 200;
    std::optional<std::string> contentType; // no Content-Type header when unset
    std::string body;
};

// The upper limit of a request body.
inline constexpr std::size_t maxRequestBody = 64 * 1024;

inline constexpr const char *plainTextUtf8 = "text/plain; charset=utf-8";

} // namespace helper::hub
