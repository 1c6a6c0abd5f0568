/*
 * Hands each of the chat page's navigation, new-window and console events to the hooks it was
 * built with. When the hooks accept a new-window request, its address loads into this same page.
 */
#include "customer_service_web_page.h"

#include <QWebEngineNewWindowRequest>

CustomerServiceWebPage::CustomerServiceWebPage(QWebEngineProfile *profile, CustomerServiceWebViewHooks hooks,
                                               QObject *parent)
    : QWebEnginePage(profile, parent), m_hooks(std::move(hooks))
{
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        const QUrl url = request.requestedUrl();
        // The second argument is true only when the page asked for a dialog rather than a tab or
        // window.
        if (m_hooks.newWindow(url, request.destination() == QWebEngineNewWindowRequest::InNewDialog))
            load(url);
    });
}

bool CustomerServiceWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The navigation type goes to the hooks as a plain int.
    return m_hooks.acceptNavigation(url, int(type), isMainFrame);
}

void CustomerServiceWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                                      const QString &)
{
    m_hooks.consoleMessage(int(level), message);
}
