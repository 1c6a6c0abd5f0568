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
    if (link.isEmpty())
        return;
    if (m_callback) {
        handle(link);
    } else if (m_waiting.size() < maxWaitingLinks) {
        m_waiting << link;
    }
}

void LinkManager::initAppLinksListen(InstallConfigCallback callback)
{
    commonPrint().log(QStringLiteral("initAppLinksListen"));
    destroy();
    m_callback = std::move(callback);
    const QStringList waiting = std::exchange(m_waiting, {});
    for (const QString &link : waiting)
        handle(link);
}

void LinkManager::destroy()
{
    m_callback = nullptr;
}

void LinkManager::handle(const QString &link)
{
    const QUrl url(link);
    // The query carries the profile URL, often with its access token: it stays out of the log.
    commonPrint().log(QStringLiteral("onAppLink: ") + redactedUrl(url));
    if (url.host() != QStringLiteral("install-config"))
        return;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("url")))
        return;
    m_callback(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
}
