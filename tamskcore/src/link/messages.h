#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The lines of the link, from the core's side. A request is {"method", "data", "id"}; a reply
// {"method", "data", "id", "code"} with the request's id and method and code 0 (success) or -1 (error);
// an event a reply with the empty id and {"type", "data"} as its data.
namespace tamsk::link {

struct Request
{
    std::string id;
    std::string method;
    Json data; // null when absent
};

// A line that is not a usable request. With an id it is answered with an error reply; without one
// there is nobody to answer and the line is dropped.
struct Rejection
{
    std::string reason;
    std::optional<std::string> id;
    std::string method;
};

std::variant<Request, Rejection> parseRequestLine(std::string_view line);
// The reply to a ping, or nothing when the line is not a ping request.
std::optional<std::string> pingReply(std::string_view line);

// A JSON value already written out: a large reply built as text rather than as a document.
struct JsonText
{
    std::string text;
};

std::string replyLine(std::string_view method, Json data, std::string_view id, bool success);
// The reply line around a text, in the pieces it is sent in: before the text, the text, after it. The text may run to
// megabytes (getConfig, getProxies of a large profile), and a copy of it into one line is memory to fault in and
// hand back.
std::vector<std::string> replyLine(std::string_view method, JsonText data, std::string_view id, bool success);
std::string eventLine(std::string_view type, Json data);
// The core's first line when the link is authenticated.
std::string authLine(std::string_view secret);

} // namespace tamsk::link
