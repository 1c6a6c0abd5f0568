/*
 * Imitates several public IP lookup services by path, plus a connectivity check at "/generate_204"
 * and a peer echo at "/peer". A request's `ip` and `cc` query values fill the answer, and its
 * `mode` value turns the answer into a delay, a hold, a malformed or error body, a hang or a
 * dropped connection. "/release" lets held answers go through the server's hold mechanism, which
 * it reaches by way of FixtureAction.
 */
#include "ip_info_fixture.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace fixture {

namespace {

using Json = nlohmann::ordered_json;

// The two values each imitated answer takes from the request; every other field is constant.
struct Place
{
    std::string ip;
    std::string countryCode;
};

// Each service's own answer shape, with the fields around the two the application reads.
const std::map<std::string, Json (*)(const Place &)> &services()
{
    // Built once on first use; keys are full request paths, so a path has to match exactly,
    // trailing slash included.
    static const std::map<std::string, Json (*)(const Place &)> table{
        {"/ipwho.is/",
         [](const Place &place) {
             return Json{{"ip", place.ip},
                         {"success", true},
                         {"type", "IPv4"},
                         {"continent", "Asia"},
                         {"continent_code", "AS"},
                         {"country", "Japan"},
                         {"country_code", place.countryCode},
                         {"region", "Tokyo"},
                         {"city", "Tokyo"},
                         {"latitude", 35.6895},
                         {"longitude", 139.6917},
                         {"is_eu", false},
                         {"postal", "100-0001"},
                         {"calling_code", "81"},
                         {"capital", "Tokyo"},
                         {"connection", {{"asn", 64500}, {"org", "Example Networks"}, {"isp", "Example Networks"}}},
                         {"timezone", {{"id", "Asia/Tokyo"}, {"utc", "+09:00"}}}};
         }},
        {"/api.myip.com/",
         [](const Place &place) {
             return Json{{"ip", place.ip}, {"country", "Japan"}, {"cc", place.countryCode}};
         }},
        {"/ident.me/json",
         [](const Place &place) {
             return Json{{"ip", place.ip},      {"aso", "Example Networks"}, {"asn", 64500},
                         {"type", "hosting"},   {"continent", "AS"},         {"cc", place.countryCode},
                         {"country", "Japan"},  {"city", "Tokyo"},           {"postal", "100-0001"},
                         {"latitude", 35.6895}, {"longitude", 139.6917},     {"tz", "Asia/Tokyo"}};
         }},
        {"/ip-api.com/json",
         [](const Place &place) {
             return Json{{"status", "success"},
                         {"country", "Japan"},
                         {"countryCode", place.countryCode},
                         {"region", "13"},
                         {"regionName", "Tokyo"},
                         {"city", "Tokyo"},
                         {"zip", "100-0001"},
                         {"lat", 35.6895},
                         {"lon", 139.6917},
                         {"timezone", "Asia/Tokyo"},
                         {"isp", "Example Networks"},
                         {"org", ""},
                         {"as", "AS64500 Example Networks"},
                         {"query", place.ip}};
         }},
        {"/ipinfo.io/json",
         [](const Place &place) {
             return Json{{"ip", place.ip},
                         {"city", "Tokyo"},
                         {"region", "Tokyo"},
                         {"country", place.countryCode},
                         {"loc", "35.6895,139.6917"},
                         {"org", "AS64500 Example Networks"},
                         {"postal", "100-0001"},
                         {"timezone", "Asia/Tokyo"},
                         {"readme", "https://ipinfo.io/missingauth"}};
         }},
    };
    return table;
}

int number(const FixtureRequest &request, const std::string &name, int fallback)
{
    const std::optional<std::string> text = request.queryValue(name);
    if (!text || text->empty())
        return fallback;
    try {
        // stoi reads a leading number and ignores the rest, so "12ms" gives 12; text with no
        // leading number, or out of int range, falls back.
        return std::stoi(*text);
    } catch (const std::exception &) {
        return fallback;
    }
}

FixtureAction answer(int status, std::string body, std::string contentType = "application/json")
{
    FixtureAction action;
    action.reply.status = status;
    action.reply.body = std::move(body);
    action.reply.contentType = std::move(contentType);
    return action;
}

// The normal answer of the route; none for an unknown path.
std::optional<FixtureAction> normalAnswer(const FixtureRequest &request)
{
    // The 204 names text/plain so that the server still sends a Content-Type for the empty body.
    if (request.path == "/generate_204")
        return answer(204, "", "text/plain");
    if (request.path == "/peer")
        return answer(200, Json{{"address", request.peerAddress},
                                {"port", request.peerPort},
                                {"user_agent", request.header("user-agent")}}
                               .dump());
    const auto service = services().find(request.path);
    if (service == services().end())
        return std::nullopt;
    const Place place{request.queryValue("ip").value_or("203.0.113.7"), request.queryValue("cc").value_or("JP")};
    return answer(200, service->second(place).dump());
}

} // namespace

FixtureAction handleIpInfoRequest(const FixtureRequest &request)
{
    // Release is checked before the path lookup, so it works without a mode and never gets a 404.
    if (request.path == "/release") {
        FixtureAction release = answer(204, "", "text/plain");
        release.kind = FixtureAction::Kind::Release;
        // This and mode=held both default to the name "held", so a plain /release frees plain held
        // answers.
        release.hold = request.queryValue("hold").value_or("held");
        return release;
    }
    std::optional<FixtureAction> normal = normalAnswer(request);
    // An unknown path answers 404 whatever its mode.
    if (!normal)
        return answer(404, Json{{"error", "not found"}}.dump());

    const std::string mode = request.queryValue("mode").value_or("ok");
    if (mode == "slow") {
        // Default 5000 ms; a query such as delay_ms=250 shortens it.
        normal->delayMs = number(request, "delay_ms", 5000);
        return *normal;
    }
    if (mode == "held") {
        // The normal answer is kept back until a /release with the same hold name.
        normal->hold = request.queryValue("hold").value_or("held");
        return *normal;
    }
    // A 200 with an HTML body, for callers that expect JSON.
    if (mode == "garbage")
        return answer(200, "<html><body>Too many requests, try again later</body></html>", "text/html");
    if (mode == "wrong-shape")
        return answer(200, Json{{"error", true}, {"reason", "RateLimited"}}.dump());
    if (mode == "status")
        return answer(number(request, "status", 503), Json{{"error", "unavailable"}}.dump());
    if (mode == "hang") {
        FixtureAction hang;
        hang.kind = FixtureAction::Kind::Hang;
        return hang;
    }
    if (mode == "drop") {
        FixtureAction drop;
        drop.kind = FixtureAction::Kind::Drop;
        return drop;
    }
    // Modes not listed here, "ok" included, give the normal answer.
    return *normal;
}

} // namespace fixture
