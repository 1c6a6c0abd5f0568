#pragma once

// What the chat's web view does with navigations: those to the chat's own host and scheme stay in the view; a link
// elsewhere opens in the default browser when it is http or https and is dropped otherwise; a new-window request
// follows the same rule instead of opening a window. Only the user leaves the chat: a link goes to the browser only
// when the user clicked or typed in the view within the last second, and one such gesture opens one link at most;
// without it a new window goes nowhere, nor does the main frame to another host or scheme (the first of a run of
// such refusals is logged, the rest quietly dropped). A frame inside the chat never sends the user to the browser by
// itself: its navigations elsewhere are only refused. Console messages and decisions go to the diagnostic log.

#include "screens/customer_service/customer_service_web_view.h"

#include <chrono>
#include <functional>
#include <optional>

class CustomerServiceNavigation
{
public:
    using Log = std::function<void(const QString &)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kGestureLifetime{1000};

    explicit CustomerServiceNavigation(Log log, Clock now = &std::chrono::steady_clock::now);

    void setChatUrl(const QUrl &chatUrl)
    {
        m_chatUrl = chatUrl;
    }

    // The view's navigation, new-window, gesture and console hooks, bound to this object.
    CustomerServiceWebViewHooks hooks();

private:
    bool acceptNavigation(const QUrl &url, int type, bool isMainFrame);
    bool newWindow(const QUrl &url, bool isDialog);
    // Applies the rule to a navigation of the main frame or a new window; true when it loads in the view.
    bool follow(const QUrl &url);
    void noteGesture();
    bool hasRecentGesture() const;
    // Logs the first refusal since the last gesture.
    void refuse(const QUrl &url);

    Log m_log;
    Clock m_now;
    std::optional<QUrl> m_chatUrl;
    std::optional<std::chrono::steady_clock::time_point> m_gesture;
    bool m_refusalLogged = false;
};
