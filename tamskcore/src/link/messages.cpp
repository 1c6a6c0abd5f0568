/*
 * Reads and writes the link's JSON lines. parseRequestLine turns a line into a Request or a
 * Rejection, and pingReply answers a ping straight from its line. The text form of replyLine and
 * eventLine both build on the document form of replyLine.
 */
#include "link/messages.h"

#include "link/methods.h"

namespace tamsk::link {

std::variant<Request, Rejection> parseRequestLine(std::string_view line)
{
    Json message;
    try {
        message = Json::parse(line.begin(), line.end());
    } catch (const Json::exception &e) {
        return Rejection{std::string("the line is not JSON: ") + e.what(), std::nullopt, {}};
    }
    if (!message.is_object())
        return Rejection{"the line is not a JSON object", std::nullopt, {}};
    const auto id = message.find("id");
    if (id == message.end() || !id->is_string())
        return Rejection{"the request has no text \"id\"", std::nullopt, {}};
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string())
        return Rejection{"the request has no text \"method\"", id->get<std::string>(), {}};
    Request request{id->get<std::string>(), method->get<std::string>(), nullptr};
    // The method is only checked against linkMethods here, which include the event method and
    // ping.
    if (!isLinkMethod(request.method))
        return Rejection{"unknown method \"" + request.method + "\"", request.id, request.method};
    // Without "data" the field keeps its null; any value present, null or not, is moved in as
    // given.
    if (const auto data = message.find("data"); data != message.end())
        request.data = std::move(*data);
    return request;
}

std::optional<std::string> pingReply(std::string_view line)
{
    // Every request line passes here before it is queued: most are told apart without being parsed.
    constexpr std::size_t maxPingLineBytes = 256;
    // The substring test only filters: a line whose id is "ping" passes it, and the method check
    // below then returns nothing.
    if (line.size() > maxPingLineBytes || line.find(R"("ping")") == std::string_view::npos)
        return std::nullopt;
    auto parsed = parseRequestLine(line);
    const auto *request = std::get_if<Request>(&parsed);
    if (!request || request->method != "ping")
        return std::nullopt;
    // The reply's data is true and its code 0.
    return replyLine(request->method, true, request->id, true);
}

std::string replyLine(std::string_view method, Json data, std::string_view id, bool success)
{
    Json reply = Json::object();
    reply["method"] = method;
    reply["data"] = std::move(data);
    reply["id"] = id;
    reply["code"] = success ? 0 : -1;
    return dumpCompact(reply);
}

std::vector<std::string> replyLine(std::string_view method, JsonText data, std::string_view id, bool success)
{
    // The same key order as the reply of a document, with the text in the place of "data".
    const auto shell = replyLine(method, Json(nullptr), id, success);
    constexpr std::string_view placeholder = R"("data":null)";
    // at is the start of the four-byte null after "data":, so the pieces are the shell up to it,
    // the text, and the shell after it.
    const auto at = shell.find(placeholder) + placeholder.size() - 4;
    std::vector<std::string> pieces;
    pieces.reserve(3);
    pieces.push_back(shell.substr(0, at));
    pieces.push_back(std::move(data.text));
    pieces.push_back(shell.substr(at + 4));
    return pieces;
}

std::string eventLine(std::string_view type, Json data)
{
    Json event = Json::object();
    event["type"] = type;
    event["data"] = std::move(data);
    return replyLine(eventMethod, std::move(event), "", true);
}

std::string authLine(std::string_view secret)
{
    Json auth = Json::object();
    auth["method"] = "auth";
    auth["id"] = "auth";
    auth["data"] = secret;
    return dumpCompact(auth);
}

} // namespace tamsk::link
