#pragma once

// What the chat's web view does with navigations: those to the chat's own host and scheme stay in the view; a link
// elsewhere opens in the default browser when it is http or https and is dropped otherwise; a new-window request
// follows the same rule instead of opening a window. A frame inside the chat never sends the user to the browser by
// itself: its navigations elsewhere are only refused. Console messages and decisions go to the diagnostic log.

#include "views/customer_service_web_view.h"

#include <functional>
#include <optional>

class CustomerServiceNavigation
{
public:
    using Log = std::function<void(const QString &)>;

    explicit CustomerServiceNavigation(Log log);

    void setChatUrl(const QUrl &chatUrl)
    {
        m_chatUrl = chatUrl;
    }

    // The view's navigation, new-window and console hooks, bound to this object.
    CustomerServiceWebViewHooks hooks();

private:
    bool acceptNavigation(const QUrl &url, int type, bool isMainFrame);
    bool newWindow(const QUrl &url, bool isDialog);
    // Applies the rule to a navigation of the main frame; true when it stays in the view.
    bool follow(const QUrl &url);

    Log m_log;
    std::optional<QUrl> m_chatUrl;
};
