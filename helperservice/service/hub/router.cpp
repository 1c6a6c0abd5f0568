#include "router.h"

#include "media_type.h"

#include <variant>

namespace helper::hub {

namespace {

HttpReply text(unsigned status, std::string body, const char *contentType = plainTextUtf8)
{
    return HttpReply{status, std::string(contentType), std::move(body)};
}

HttpReply notAllowed()
{
    return text(403, "Only the users that the helper service allows may use this route.");
}

} // namespace

std::string_view firstPathSegment(std::string_view target)
{
    // A target without a leading '/' must be in absolute form; without both "://" and a later '/',
    // the segment is empty, which matches no route and gives 404.
    if (!target.starts_with('/')) {
        const std::size_t scheme = target.find("://");
        if (scheme == std::string_view::npos)
            return {};
        const std::size_t pathStart = target.find('/', scheme + 3);
        if (pathStart == std::string_view::npos)
            return {};
        target.remove_prefix(pathStart);
    }
    target = target.substr(0, target.find('?'));
    target.remove_prefix(1);
    return target.substr(0, target.find('/'));
}

Router::Router(RouterSettings settings, CoreSupervisor &supervisor, std::shared_ptr<LogRing> ring)
    : settings_(std::move(settings)), acceptedHost_("127.0.0.1:" + std::to_string(settings_.port)),
      supervisor_(supervisor), ring_(std::move(ring))
{
}

HttpReply Router::handle(const HttpRequest &request) const
{
    // Web pages may reach loopback ports too: browsers mark their requests with an Origin, and a page
    // that rebinds its own name to 127.0.0.1 still sends that name as the Host.
    if (request.hasOrigin)
        return text(403, "Requests that carry an Origin header are not accepted.");
    // The comparison is byte for byte, so "localhost:47890" or another port is refused.
    if (request.host != acceptedHost_)
        return text(403, "Only requests for the host " + acceptedHost_ + " are accepted.");

    const std::string_view route = firstPathSegment(request.target);
    if (route == "ping")
        return text(200, settings_.expectedSha256);
    if (route != "start" && route != "stop" && route != "logs")
        return HttpReply{404, std::nullopt, {}};

    // With no caller check configured there is no caller, and every such route is refused with
    // 403.
    const std::optional<Caller> caller =
        settings_.callerCheck ? settings_.callerCheck(request.connection) : std::optional<Caller>();
    if (!caller || !caller->allowed)
        return notAllowed();
    if (route == "start")
        return start(request, *caller);
    if (!supervisor_.belongsTo(caller->user))
        return text(403, "Only the user who started the core may use this route.");
    if (route == "stop") {
        supervisor_.stop();
        return text(200, {});
    }
    // Only logs is left here; its body is the ring's text, labelled text/plain without a character
    // set.
    return text(200, ring_->joined(), "text/plain");
}

std::optional<HttpReply> Router::refusalOfLocalCaller(const ClientConnection &connection) const
{
    const std::optional<Caller> caller =
        settings_.callerCheck ? settings_.callerCheck(connection) : std::optional<Caller>();
    if (!caller || !caller->allowed)
        return notAllowed();
    return std::nullopt;
}

HttpReply Router::start(const HttpRequest &request, const Caller &caller) const
{
    // A request without a Content-Type is read as JSON too.
    if (request.contentType && !isJsonMediaType(*request.contentType))
        return text(415, "The request's content-type is not supported");
    std::variant<StartParams, std::string> parsed = parseStartParams(request.body);
    if (const auto *error = std::get_if<std::string>(&parsed))
        return text(400, "Request body deserialize error: " + *error);
    const StartParams &params = std::get<StartParams>(parsed);
    // Without a secret the core's link would take any peer as the application.
    if (!params.secret || params.secret->empty())
        return text(400, "Request body deserialize error: missing field `secret`, the core's link secret");
    const StartResult result = supervisor_.start(params, caller);
    if (result.outcome == StartOutcome::pathRefused)
        return text(403, result.text);
    if (result.outcome == StartOutcome::anotherUsersCore)
        return text(409, result.text);
    return text(200, result.text);
}

} // namespace helper::hub
