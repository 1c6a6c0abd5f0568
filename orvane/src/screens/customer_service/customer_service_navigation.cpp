/*
 * Decides, for a chat web view, which navigations load in the view, which go to the system browser
 * and which are dropped, and logs each decision with a redacted URL. hooks() hands out lambdas
 * that capture this, so the object must outlive whatever holds them. Gesture times come from the
 * injected clock. A browser open, or any new window, needs a gesture noted within
 * kGestureLifetime, and a browser open uses that gesture up.
 */
#include "screens/customer_service/customer_service_navigation.h"

#include "screens/customer_service/customer_service_rules.h"
#include "services/bff_errors.h"

#include <QDesktopServices>

CustomerServiceNavigation::CustomerServiceNavigation(Log log, Clock now) : m_log(std::move(log)), m_now(std::move(now))
{
}

CustomerServiceWebViewHooks CustomerServiceNavigation::hooks()
{
    return {
        .acceptNavigation = [this](const QUrl &url, int type,
                                   bool isMainFrame) { return acceptNavigation(url, type, isMainFrame); },
        .newWindow = [this](const QUrl &url, bool isDialog) { return newWindow(url, isDialog); },
        .consoleMessage =
            [this](int level, const QString &message) {
                m_log(QStringLiteral("[console] level=%1 msg=%2").arg(level).arg(message));
            },
        .userGesture = [this] { noteGesture(); },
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
    // A subframe is never sent to the browser: it loads only when the rules say stay, and anything
    // else is blocked.
    return chatNavigation(m_chatUrl, url) == ChatNavigation::stay;
}

bool CustomerServiceNavigation::newWindow(const QUrl &url, bool isDialog)
{
    m_log(QStringLiteral("onCreateWindow url=%1 isDialog=%2").arg(redactedUrl(url)).arg(isDialog));
    // No window is ever made: a page opening windows by itself gets nothing; asked for by the user, the chat's own
    // pages load in the view, the rest as a link would.
    if (url.isEmpty())
        return false;
    // The gesture check comes before follow, so even a chat page asked for in a new window needs a
    // recent gesture.
    if (!hasRecentGesture()) {
        refuse(url);
        return false;
    }
    return follow(url);
}

bool CustomerServiceNavigation::follow(const QUrl &url)
{
    switch (chatNavigation(m_chatUrl, url)) {
    case ChatNavigation::stay:
        m_log(QStringLiteral("nav in-webview: ") + redactedUrl(url));
        return true;
    case ChatNavigation::openInBrowser:
        if (!hasRecentGesture()) {
            refuse(url);
            return false;
        }
        // One gesture, one link.
        m_gesture.reset();
        m_log(QStringLiteral("nav external: ") + redactedUrl(url));
        if (!QDesktopServices::openUrl(url))
            m_log(QStringLiteral("open in browser failed: ") + redactedUrl(url));
        // False means the view does not load the page; the browser was asked to open it instead.
        return false;
    case ChatNavigation::drop:
        m_log(QStringLiteral("nav dropped, scheme not http or https: ") + url.scheme());
        return false;
    }
    // Reached only with a value outside the three cases handled above.
    return false;
}

void CustomerServiceNavigation::noteGesture()
{
    m_gesture = m_now();
    // A new gesture allows the next refusal to be logged again.
    m_refusalLogged = false;
}

bool CustomerServiceNavigation::hasRecentGesture() const
{
    // With no gesture ever noted, this is false.
    return m_gesture && m_now() - *m_gesture <= kGestureLifetime;
}

void CustomerServiceNavigation::refuse(const QUrl &url)
{
    // Only the first refusal after each gesture is logged, so a page that keeps retrying does not
    // flood the log.
    if (m_refusalLogged)
        return;
    m_refusalLogged = true;
    m_log(QStringLiteral("nav refused, no user gesture (further ones until the next are not logged): ") +
          redactedUrl(url));
}
