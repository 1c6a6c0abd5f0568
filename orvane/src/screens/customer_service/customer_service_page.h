#pragma once

// The customer-service chat of the home shell's overlay: the chat server's "/widget" page in a web view of its own
// profile, whose data lies in the application's home ("EBWebView"). Built with the shell but idle until first
// shown: only then is the chat's configuration fetched and the web view (about 100 MB with its processes) made.
// While the chat loads a progress indicator stands in its place; the view is shown once its main frame has loaded.
// A missing configuration (a base address other than http or https counts as none), a failed fetch or a main-frame
// failure of the chat's own host shows the error with "重试", which fetches and loads again; failures that are not
// the chat's (cancelled loads, sub-resources, other hosts) are only logged. Shown again after being hidden, the page
// hears a resize event so that the chat lays itself out anew. The back button runs the close action (the shell
// hides the overlay). The web view comes from a plugin loaded on the first showing
// (screens/customer_service/customer_service_web_loader.h); one that cannot be loaded shows as a failure.

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CustomerServiceNavigation;
class CustomerServiceWebView;
class QLabel;
class QStackedWidget;

class CustomerServicePage : public QWidget
{
    Q_OBJECT
public:
    explicit CustomerServicePage(std::function<void()> close, QWidget *parent = nullptr);
    ~CustomerServicePage() override;

    // The overlay was shown or hidden. The first showing starts the chat.
    void setShownInShell(bool shown);
    // Fetches the configuration and loads the chat (the retry button's action).
    QCoro::Task<> initialize();

    // The web view's widget (a QWebEngineView) once made.
    QWidget *webView() const;
    std::optional<QUrl> chatUrl() const
    {
        return m_chatUrl;
    }
    bool isRevealed() const
    {
        return m_revealed;
    }
    std::optional<QString> loadError() const
    {
        return m_loadError;
    }

Q_SIGNALS:
    // The chat's main frame has loaded and the view is shown.
    void revealed();
    // The error with its retry button is shown.
    void failed();

private:
    void log(const QString &text) const;
    void runClose();
    // False, with the failure shown, when the plugin cannot be loaded.
    bool createWebView();
    // The profile's data folder in the application's home; empty, for the default profile, when it cannot be made.
    QString ownProfileFolder() const;
    void loadChat();
    void reveal();
    void failWith(const QString &description);
    void showState();
    void triggerWebViewResize();

    std::function<void()> m_close;
    QStackedWidget *m_states;
    QLabel *m_errorText;
    std::unique_ptr<CustomerServiceNavigation> m_navigation;
    std::unique_ptr<CustomerServiceWebView> m_view;
    std::optional<QUrl> m_chatUrl;
    std::optional<QString> m_loadError;
    bool m_started = false;
    bool m_shown = false;
    bool m_loading = true;
    bool m_revealed = false;
};
