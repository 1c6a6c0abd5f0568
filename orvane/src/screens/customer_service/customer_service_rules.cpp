/*
 * Builds the chat's address from the backend configuration and holds the host-and-scheme test that
 * both the navigation rule and the load-failure rule use.
 */
#include "screens/customer_service/customer_service_rules.h"

#include <QUrlQuery>

namespace {

bool sameHostAndScheme(const QUrl &chatUrl, const QUrl &target)
{
    // Both parts are compared without case, and port and path are ignored, so a chat on one port
    // and a target on another port of the same host and scheme match.
    return target.host().compare(chatUrl.host(), Qt::CaseInsensitive) == 0 &&
           target.scheme().compare(chatUrl.scheme(), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QUrl> customerServiceChatUrl(const BffChatwootConfig &config)
{
    QUrl url(config.baseUrl);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    // The base address's own path, user info and fragment are replaced, and setQuery below
    // replaces any query it had.
    url.setPath(QStringLiteral("/widget"));
    url.setUserInfo(QString());
    url.setFragment(QString());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("website_token"),
                       QString::fromLatin1(QUrl::toPercentEncoding(config.websiteToken)));
    if (!config.locale.isEmpty())
        query.addQueryItem(QStringLiteral("locale"), QString::fromLatin1(QUrl::toPercentEncoding(config.locale)));
    url.setQuery(query);
    return url;
}

ChatNavigation chatNavigation(const std::optional<QUrl> &chatUrl, const QUrl &target)
{
    if (target.isEmpty() || !target.isValid())
        return ChatNavigation::stay;
    if (chatUrl && sameHostAndScheme(*chatUrl, target))
        return ChatNavigation::stay;
    const QString scheme = target.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? ChatNavigation::openInBrowser
                                                                               : ChatNavigation::drop;
}

bool isBenignWebViewFailure(const WebViewFailure &failure, const std::optional<QUrl> &chatUrl)
{
    // Only an explicit false counts here; a failure with no frame flag goes on to the other tests.
    if (failure.isForMainFrame == false)
        return true;
    const QString description = failure.description.toLower();
    for (const char *cancelled : {"connection was stopped", "cancelled", "canceled", "err_aborted", "net::err_abort"}) {
        if (description.contains(QLatin1String(cancelled)))
            return true;
    }
    if (failure.code == -999)
        return true;
    // With no failing address, or no chat address, the failure counts as the chat's own and is
    // shown.
    if (!failure.url || failure.url->isEmpty() || !chatUrl)
        return false;
    return !sameHostAndScheme(*chatUrl, *failure.url);
}
