#include "desktop/link_manager.h"

#include "common/common_print.h"
#include "services/bff_errors.h"

#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace {

// A link waiting for the listener is kept only this many times; a flood of starts cannot grow the queue.
constexpr qsizetype maxWaitingLinks = 16;

} // namespace

void LinkManager::deliver(const QString &link)
{
    if (!link.isEmpty())
        arrive({link});
}

void LinkManager::deliverTooLong(qsizetype length)
{
    arrive({QString(), length});
}

void LinkManager::arrive(Arrival arrival)
{
    if (m_callback) {
        handle(arrival);
    } else if (m_waiting.size() < maxWaitingLinks) {
        m_waiting << std::move(arrival);
    }
}

void LinkManager::initAppLinksListen(InstallConfigCallback callback, TooLongCallback tooLong)
{
    commonPrint().log(QStringLiteral("initAppLinksListen"));
    destroy();
    m_callback = std::move(callback);
    m_tooLong = std::move(tooLong);
    const QList<Arrival> waiting = std::exchange(m_waiting, {});
    for (const Arrival &arrival : waiting)
        handle(arrival);
}

void LinkManager::destroy()
{
    m_callback = nullptr;
    m_tooLong = nullptr;
}

void LinkManager::handle(const Arrival &arrival)
{
    if (arrival.link.isEmpty()) {
        commonPrint().log(
            QStringLiteral("onAppLink: a link of %1 characters, too long to hand over").arg(arrival.tooLongLength));
        if (m_tooLong)
            m_tooLong(arrival.tooLongLength);
        return;
    }
    const QUrl url(arrival.link);
    // The query carries the profile URL, often with its access token: it stays out of the log.
    commonPrint().log(QStringLiteral("onAppLink: ") + redactedUrl(url));
    if (url.host() != QStringLiteral("install-config"))
        return;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("url")))
        return;
    m_callback(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
}
