/*
 * Applies the chat's navigation rule as a QWebEnginePage subclass. Qt WebEngine calls
 * acceptNavigationRequest for each navigation and javaScriptConsoleMessage for console output, and
 * the constructor answers newWindowRequested. Main-frame navigations and new-window requests go
 * through follow, which may open the system browser, while frames are only accepted or refused
 * against the URL from setChatUrl.
 */
#include "views/customer_service_web_page.h"

#include "services/bff_errors.h"

#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>

CustomerServiceWebPage::CustomerServiceWebPage(QWebEngineProfile *profile, Log log, QObject *parent)
    : QWebEnginePage(profile, parent), m_log(std::move(log))
{
    // The request is never opened as a new page, so no window appears. A URL that stays is loaded
    // into this page instead.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        const QUrl url = request.requestedUrl();
        m_log(QStringLiteral("onCreateWindow url=%1 isDialog=%2")
                  .arg(redactedUrl(url))
                  .arg(request.destination() == QWebEngineNewWindowRequest::InNewDialog));
        // No window is ever made: the chat's own pages load here, the rest as a link would.
        if (!url.isEmpty() && follow(url))
            load(url);
    });
}

bool CustomerServiceWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    m_log(QStringLiteral("shouldOverride url=%1 isForMainFrame=%2 type=%3")
              .arg(redactedUrl(url))
              .arg(isMainFrame)
              .arg(int(type)));
    if (isMainFrame)
        return follow(url);
    // A frame is accepted only when the URL stays; it never opens the browser.
    return chatNavigation(m_chatUrl, url) == ChatNavigation::stay;
}

bool CustomerServiceWebPage::follow(const QUrl &url)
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

void CustomerServiceWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                                      const QString &)
{
    m_log(QStringLiteral("[console] level=%1 msg=%2").arg(int(level)).arg(message));
}
