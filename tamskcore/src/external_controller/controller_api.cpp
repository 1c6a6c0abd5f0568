/*
 * Turns an HTTP request into a JSON answer. handle percent-decodes the target into path segments
 * and a query map, then dispatches on the first segment. Version, traffic and logs are answered in
 * place; proxies, configs, connections and providers go to their own methods, which read and
 * change state through the control plane and the data plane. For traffic and logs the answer
 * carries only a Stream kind, plus a level for logs, and the caller runs the stream. Failures
 * carry {"message": text} with a 4xx or 5xx status.
 */
#include "external_controller/controller_api.h"

#include "common/text.h"
#include "control/control_plane.h"
#include "data_plane/data_plane.h"

#include <optional>
#include <stdexcept>

#ifndef TAMSKCORE_VERSION
// Used only when the build defines no version.
#define TAMSKCORE_VERSION "0.0.0"
#endif

namespace tamsk::external_controller {

namespace {

// Used when the delay request names no timeout; a given one must be 1 to maxDelayTimeoutMs.
constexpr auto defaultDelayTimeout = std::chrono::milliseconds(5000);
constexpr long long maxDelayTimeoutMs = 60000;
// The settings the controller may change.
constexpr std::string_view changeableSettings[] = {"mode", "log-level", "mixed-port", "port", "socks-port"};

ApiResponse message(int status, std::string text)
{
    return ApiResponse{status, Json{{"message", std::move(text)}}};
}

ApiResponse noContent()
{
    // A null body means the response has no body.
    return ApiResponse{204, Json()};
}

// ORing 0x20 lowercases an ASCII letter, so 'B' (0x42) becomes 'b' and gives 11; any character
// that is not a hex digit gives -1.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-decoding of a path segment or query part; nothing for a malformed escape.
std::optional<std::string> decoded(std::string_view text, bool plusIsSpace)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // The two digits must both exist: for "a%4" (size 3) at i = 1, 3 >= 3 rejects the
            // escape.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a '/'. Decoding happens after the split on '/', so an
            // escaped slash stays inside its segment.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            // '+' stands for a space only in the query; in the path it is kept as it is.
            out.push_back(plusIsSpace && text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

// Parses the whole text as a number, or gives nothing. stoll throws when there are no digits or
// the value is out of range; the length check refuses trailing text such as "12ms".
std::optional<long long> number(const std::string &text)
{
    try {
        std::size_t used = 0;
        const auto value = std::stoll(text, &used);
        return used == text.size() ? std::optional(value) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Text that is not JSON, or JSON that is not an object (such as "[1]"), gives nothing.
std::optional<Json> jsonBody(const ApiRequest &request)
{
    try {
        auto body = Json::parse(request.body);
        if (body.is_object())
            return body;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

} // namespace

boost::asio::awaitable<ApiResponse> ControllerApi::handle(const ApiRequest &request)
{
    // With no '?', substr up to npos keeps the whole target as the path.
    const auto question = request.target.find('?');
    const std::string_view path = std::string_view(request.target).substr(0, question);
    Segments segments;
    // Empty parts are skipped, so "/proxies/", "//proxies" and "proxies" all give the single
    // segment "proxies".
    for (const auto &part : splitOn(path, '/')) {
        if (part.empty())
            continue;
        auto segment = decoded(part, false);
        if (!segment)
            co_return message(400, "malformed escape in the path");
        segments.push_back(std::move(*segment));
    }
    Query query;
    if (question != std::string::npos)
        for (const auto &pair : splitOn(std::string_view(request.target).substr(question + 1), '&')) {
            const auto equals = pair.find('=');
            auto key = decoded(std::string_view(pair).substr(0, equals), true);
            // A pair with no '=' gets an empty value.
            auto value = decoded(equals == std::string::npos ? "" : std::string_view(pair).substr(equals + 1), true);
            if (!key || !value)
                co_return message(400, "malformed escape in the query");
            // A repeated key keeps its last value: "?url=a&url=b" gives "b".
            query.insert_or_assign(std::move(*key), std::move(*value));
        }

    if (segments.empty())
        co_return message(404, "no such resource");
    const auto &resource = segments.front();
    const bool get = request.method == "GET";
    // "version" answers only as a single segment; a deeper path falls through to 404.
    if (resource == "version" && segments.size() == 1)
        co_return get ? ApiResponse{200, Json{{"version", TAMSKCORE_VERSION}}} : message(405, "only GET");
    if (resource == "proxies") {
        auto answering = proxies(request, segments, query);
        auto response = co_await std::move(answering);
        co_return response;
    }
    if (resource == "configs" && segments.size() == 1)
        co_return configs(request);
    if (resource == "traffic" && segments.size() == 1)
        co_return get ? ApiResponse{200, Json(), ApiResponse::Stream::traffic} : message(405, "only GET");
    if (resource == "logs" && segments.size() == 1) {
        if (!get)
            co_return message(405, "only GET");
        // With no level in the query the stream carries info and above; an unknown name is a 400.
        const auto level = config::parseLogLevel(query.count("level") ? query.at("level") : "info");
        if (!level)
            co_return message(400, "level must be debug, info, warning, error or silent");
        // The body stays null: the caller writes the head and then streams log lines at or above
        // this level.
        co_return ApiResponse{200, Json(), ApiResponse::Stream::logs, *level};
    }
    if (resource == "connections")
        co_return connections(request, segments);
    if (resource == "providers") {
        auto answering = providers(request, segments);
        auto response = co_await std::move(answering);
        co_return response;
    }
    co_return message(404, "no such resource");
}

boost::asio::awaitable<ApiResponse> ControllerApi::proxies(const ApiRequest &request, const Segments &path,
                                                           const Query &query)
{
    // The link's reply is prepared as text; the controller answers a person, not a poll, so parsing it is cheap enough.
    const auto all = Json::parse(control_.proxies().text)["proxies"];
    // The proxies are an object keyed by name, so one name selects its entry directly.
    if (path.size() == 1)
        co_return request.method == "GET" ? ApiResponse{200, Json{{"proxies", all}}} : message(405, "only GET");
    const auto &name = path[1];
    const auto entry = all.find(name);
    if (entry == all.end())
        co_return message(404, "there is no proxy or group " + inQuotes(name));

    if (path.size() == 2 && request.method == "GET")
        co_return ApiResponse{200, *entry};
    if (path.size() == 2 && request.method == "PUT") {
        const auto body = jsonBody(request);
        if (!body || !body->contains("name") || !(*body)["name"].is_string())
            co_return message(400, "the body must be {\"name\": member}");
        // changeProxy reports a fault as text, and an empty text means the selection was taken.
        const auto fault = control_.changeProxy(Json{{"group-name", name}, {"proxy-name", (*body)["name"]}});
        co_return fault.empty() ? noContent() : message(400, fault);
    }
    if (path.size() == 3 && path[2] == "delay" && request.method == "GET") {
        // With no timeout in the query the test waits 5000 ms; "timeout=0", "timeout=abc" or
        // "timeout=60001" is a 400.
        auto timeout = defaultDelayTimeout;
        if (const auto given = query.find("timeout"); given != query.end()) {
            const auto ms = number(given->second);
            if (!ms || *ms < 1 || *ms > maxDelayTimeoutMs)
                co_return message(400, "timeout must be 1 to 60000 milliseconds");
            timeout = std::chrono::milliseconds(*ms);
        }
        // An absent url is passed on as an empty string.
        const auto url = query.count("url") ? query.at("url") : std::string{};
        Json delay;
        std::string fault;
        // Only std::invalid_argument becomes a 400 here; any other exception leaves this
        // coroutine.
        try {
            auto measuring = control_.testDelay(name, url, timeout);
            delay = co_await std::move(measuring);
        } catch (const std::invalid_argument &e) {
            fault = e.what();
        }
        if (!fault.empty())
            co_return message(400, fault);
        // A value of zero or below means the test failed or ran out of time, so the answer is 504.
        if (delay["value"].get<int>() <= 0)
            co_return message(504, "the delay test of " + inQuotes(name) + " failed or timed out");
        co_return ApiResponse{200, Json{{"delay", delay["value"]}}};
    }
    // Paths of up to three segments name a resource that exists, so a method it lacks is a 405;
    // deeper paths are a 404.
    co_return message(path.size() <= 3 ? 405 : 404, "not a method of this resource");
}

ApiResponse ControllerApi::configs(const ApiRequest &request)
{
    if (request.method == "GET")
        return ApiResponse{200, config::settingsJson(control_.settings())};
    // PUT is taken the same way as PATCH.
    if (request.method != "PATCH" && request.method != "PUT")
        return message(405, "only GET and PATCH");
    const auto body = jsonBody(request);
    if (!body)
        return message(400, "the body must be a JSON object");
    // Every key is checked before anything changes, so one key outside the list refuses the whole
    // body and nothing is applied.
    for (const auto &[key, value] : body->items())
        if (std::find(std::begin(changeableSettings), std::end(changeableSettings), key) ==
            std::end(changeableSettings))
            return message(400, inQuotes(key) + " cannot be changed here (mode, log-level, mixed-port, port, "
                                                "socks-port)");
    const auto update = control_.updateSettings(*body);
    if (!update.fault.empty())
        return message(400, update.fault);
    // Taken, the move to a port still under way.
    if (!update.underway.empty())
        return message(202, update.underway);
    return noContent();
}

ApiResponse ControllerApi::connections(const ApiRequest &request, const Segments &path)
{
    // The data plane supplies the JSON of the tracked connections as it is.
    if (path.size() == 1 && request.method == "GET")
        return ApiResponse{200, dataPlane_.connections()};
    if (path.size() == 1 && request.method == "DELETE") {
        dataPlane_.closeConnections();
        return noContent();
    }
    if (path.size() == 2 && request.method == "DELETE")
        return dataPlane_.closeConnection(path[1]) ? noContent() : message(404, "no connection " + inQuotes(path[1]));
    // Paths of up to two segments exist, so a method they lack is a 405; deeper paths are a 404.
    return message(path.size() <= 2 ? 405 : 404, "not a method of this resource");
}

boost::asio::awaitable<ApiResponse> ControllerApi::providers(const ApiRequest &request, const Segments &path)
{
    if (path.size() < 2 || (path[1] != "proxies" && path[1] != "rules"))
        co_return message(404, "no such resource");
    // "proxies" selects providers whose type is "Proxy", and "rules" those whose type is "Rule".
    const std::string type = path[1] == "proxies" ? "Proxy" : "Rule";
    if (path.size() == 2) {
        if (request.method != "GET")
            co_return message(405, "only GET");
        // Providers of the other type are left out, and the listing is keyed by each provider's
        // name.
        Json listed = Json::object();
        for (const auto &provider : control_.providers())
            if (provider["type"] == type)
                listed[provider["name"].get<std::string>()] = provider;
        co_return ApiResponse{200, Json{{"providers", listed}}};
    }
    const auto &name = path[2];
    const auto provider = control_.provider(name);
    // A provider of the other type is treated as absent, so a rule provider cannot be reached
    // under /providers/proxies.
    if (!provider || (*provider)["type"] != type)
        co_return message(404, "there is no " + toLower(type) + " provider " + inQuotes(name));
    if (path.size() == 3 && request.method == "GET")
        co_return ApiResponse{200, *provider};
    if (path.size() == 3 && request.method == "PUT") {
        // An update that fails answers 503 with the control plane's text.
        auto updating = control_.updateProvider(name);
        const auto fault = co_await std::move(updating);
        co_return fault.empty() ? noContent() : message(503, fault);
    }
    // The check only exists for proxy providers. The 204 is sent once runProviderHealthCheck
    // returns, and it carries no delays.
    if (path.size() == 4 && path[3] == "healthcheck" && type == "Proxy" && request.method == "GET") {
        dataPlane_.runProviderHealthCheck(name);
        co_return noContent();
    }
    co_return message(path.size() <= 4 ? 405 : 404, "not a method of this resource");
}

} // namespace tamsk::external_controller
