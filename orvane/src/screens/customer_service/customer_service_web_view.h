#pragma once

// The customer-service chat's web view, made by a plugin of its own (liborvane_customer_service_web beside the
// executable) that the chat page loads when the chat is first shown: the web engine's libraries, and the shared
// OpenGL context their start-up hook asks of every application, stay out of the application's start. Qt only, so
// that the plugin needs nothing of the application's own; the page decides, the view reports.

#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

// What the view asks and tells the page that drives it.
struct CustomerServiceWebViewHooks
{
    // A navigation of the main frame or of a frame inside it (`type`: the web engine's navigation type); true when
    // it goes ahead in the view.
    std::function<bool(const QUrl &url, int type, bool isMainFrame)> acceptNavigation;
    // A request for a new window, which is never made: true when the address loads in the view instead.
    std::function<bool(const QUrl &url, bool isDialog)> newWindow;
    std::function<void(int level, const QString &message)> consoleMessage;
    // The user pressed a mouse button or a key in the view.
    std::function<void()> userGesture;
    // A load of the main frame ended.
    std::function<void()> loadSucceeded;
    std::function<void(const QUrl &url, int code, const QString &message)> loadFailed;
};

class CustomerServiceWebView
{
public:
    virtual ~CustomerServiceWebView() = default;

    // The view's widget (a QWebEngineView), owned by this object.
    virtual QWidget *widget() const = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void runJavaScript(const QString &script) = 0;
};

class CustomerServiceWebViewFactory
{
public:
    virtual ~CustomerServiceWebViewFactory() = default;

    // A view whose profile, named "customerService", keeps its data and cache in `dataFolder`; with no folder the
    // view uses the web engine's default profile.
    virtual std::unique_ptr<CustomerServiceWebView> create(const QString &dataFolder,
                                                           CustomerServiceWebViewHooks hooks) = 0;
};

#define CustomerServiceWebViewFactory_iid "org.velmora.orvane.CustomerServiceWebViewFactory/1"
Q_DECLARE_INTERFACE(CustomerServiceWebViewFactory, CustomerServiceWebViewFactory_iid)
