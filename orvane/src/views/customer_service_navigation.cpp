/*
 * Binds the chat's web-view hooks to this object and decides each navigation with chatNavigation,
 * comparing it against the chat URL from setChatUrl. Main-frame navigations and new-window
 * requests go through follow, which may open the system browser. Navigations of inner frames are
 * only accepted or refused. Each decision is written to the log with redactedUrl.
 */
#include "views/customer_service_navigation.h"

#include "services/bff_errors.h"
#include "views/customer_service_rules.h"

#include <QDesktopServices>

CustomerServiceNavigation::CustomerServiceNavigation(Log log) : m_log(std::move(log)) {}

CustomerServiceWebViewHooks CustomerServiceNavigation::hooks()
{
    // The lambdas capture this, so this object must outlive any view holding the returned hooks.
    return {
        .acceptNavigation = [this](const QUrl &url, int type,
                                   bool isMainFrame) { return acceptNavigation(url, type, isMainFrame); },
        .newWindow = [this](const QUrl &url, bool isDialog) { return newWindow(url, isDialog); },
        .consoleMessage =
            [this](int level, const QString &message) {
                m_log(QStringLiteral("[console] level=%1 msg=%2").arg(level).arg(message));
            },
    };
}

bool CustomerServiceNavigation::acceptNavigation(const QUrl &url, int type, bool isMainFrame)
{
    m_log(QStringLiteral("shouldOverride url=%1 isForMainFrame=%2 type=%3")
              .arg(redactedUrl(url))
              .arg(isMainFrame)
              .arg(type));
    if (isMainFrame)
        return follow(url);
    // Inside a frame, only a stay result is accepted; every other result is refused without
    // opening the browser.
    return chatNavigation(m_chatUrl, url) == ChatNavigation::stay;
}

bool CustomerServiceNavigation::newWindow(const QUrl &url, bool isDialog)
{
    m_log(QStringLiteral("onCreateWindow url=%1 isDialog=%2").arg(redactedUrl(url)).arg(isDialog));
    // No window is ever made: the chat's own pages load in the view, the rest as a link would.
    return !url.isEmpty() && follow(url);
}

bool CustomerServiceNavigation::follow(const QUrl &url)
{
    switch (chatNavigation(m_chatUrl, url)) {
    case ChatNavigation::stay:
        m_log(QStringLiteral("nav in-webview: ") + redactedUrl(url));
        return true;
    case ChatNavigation::openInBrowser:
        m_log(QStringLiteral("nav external: ") + redactedUrl(url));
        // A failed open is only logged, and the navigation is refused either way.
        if (!QDesktopServices::openUrl(url))
            m_log(QStringLiteral("open in browser failed: ") + redactedUrl(url));
        return false;
    case ChatNavigation::drop:
        m_log(QStringLiteral("nav dropped, scheme not http or https: ") + url.scheme());
        return false;
    }
    // Reached only if chatNavigation returns a value outside the three handled cases.
    return false;
}
