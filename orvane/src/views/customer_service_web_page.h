#pragma once

// The chat's web page: navigations to the chat's own host and scheme stay in the view; a link elsewhere opens in
// the default browser when it is http or https and is dropped otherwise; a new-window request follows the same
// rule instead of opening a window. A frame inside the chat never sends the user to the browser by itself: its
// navigations elsewhere are only refused. Console messages and decisions go to the diagnostic log.

#include "views/customer_service_rules.h"

#include <QWebEnginePage>

#include <functional>
#include <optional>

class CustomerServiceWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    CustomerServiceWebPage(QWebEngineProfile *profile, Log log, QObject *parent = nullptr);

    void setChatUrl(const QUrl &chatUrl)
    {
        m_chatUrl = chatUrl;
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceId) override;

private:
    // Applies the rule to a navigation of the main frame; true when it stays in the view.
    bool follow(const QUrl &url);

    Log m_log;
    std::optional<QUrl> m_chatUrl;
};
