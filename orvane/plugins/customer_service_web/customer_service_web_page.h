#pragma once

// The chat's web page: each navigation and new-window request is put to the chat page's hooks, which decide; a
// new window is never made. Console messages go to the hooks too.

#include "screens/customer_service/customer_service_web_view.h"

#include <QWebEnginePage>

class CustomerServiceWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    CustomerServiceWebPage(QWebEngineProfile *profile, CustomerServiceWebViewHooks hooks, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceId) override;

private:
    CustomerServiceWebViewHooks m_hooks;
};
