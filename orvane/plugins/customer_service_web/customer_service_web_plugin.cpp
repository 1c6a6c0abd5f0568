#include "customer_service_web_plugin.h"

#include "customer_service_web_page.h"

#include <QChildEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Reports the user's presses of a mouse button or a key in the view, and passes Escape on to the widgets around it.
// The view's input goes to a child that the web engine makes (and may make anew) as pages load, so every child is
// watched as it comes.
class GestureWatch : public QObject
{
public:
    GestureWatch(QWidget *view, std::function<void()> gesture) : QObject(view), m_gesture(std::move(gesture))
    {
        view->installEventFilter(this);
        for (QObject *child : view->children())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == parent())
                static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
            break;
        case QEvent::KeyPress:
            m_gesture();
            return passOnEscape(watched, static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            m_gesture();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The web content takes every key, so Escape would never reach the widgets around the view: it goes on to the
    // view's parent as if the content had left it, and the page's shell closes what lies on top.
    bool passOnEscape(QObject *watched, QKeyEvent *key) const
    {
        auto *view = static_cast<QWidget *>(parent());
        if (watched == view || key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier ||
            !view->parentWidget())
            return false;
        QKeyEvent passed(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(view->parentWidget(), &passed);
        return true;
    }

    std::function<void()> m_gesture;
};

class EngineWebView : public CustomerServiceWebView
{
public:
    EngineWebView(const QString &dataFolder, CustomerServiceWebViewHooks hooks)
    {
        if (!dataFolder.isEmpty()) {
            m_profile = new QWebEngineProfile(QStringLiteral("customerService"));
            m_profile->setPersistentStoragePath(dataFolder);
            m_profile->setCachePath(QDir(dataFolder).filePath(QStringLiteral("Cache")));
        }
        const CustomerServiceWebViewHooks reports = hooks;
        m_page =
            new CustomerServiceWebPage(m_profile ? m_profile : QWebEngineProfile::defaultProfile(), std::move(hooks));
        m_page->setBackgroundColor(Qt::transparent);
        m_view = new QWebEngineView;
        m_view->setObjectName(QStringLiteral("customerServiceWebView"));
        m_view->setPage(m_page);
        new GestureWatch(m_view, reports.userGesture);
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_view, [reports](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                reports.loadSucceeded();
            else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                reports.loadFailed(info.url(), info.errorCode(), info.errorString());
        });
    }

    ~EngineWebView() override
    {
        // A profile must outlive its pages. The view may have gone with the widget it was placed in.
        delete m_view.data();
        delete m_page;
        delete m_profile;
    }

    QWidget *widget() const override
    {
        return m_view;
    }

    void load(const QUrl &url) override
    {
        m_view->load(url);
    }

    void runJavaScript(const QString &script) override
    {
        m_page->runJavaScript(script);
    }

private:
    QWebEngineProfile *m_profile = nullptr;
    CustomerServiceWebPage *m_page = nullptr;
    QPointer<QWebEngineView> m_view;
};

} // namespace

std::unique_ptr<CustomerServiceWebView> CustomerServiceWebPlugin::create(const QString &dataFolder,
                                                                         CustomerServiceWebViewHooks hooks)
{
    // The view draws its frames in software into the window's own backing store. Composed through OpenGL it would
    // turn the main window into an OpenGL window, which Qt does by destroying the window and making another (the
    // window manager sees the application's window go), and on a window without working OpenGL (no GPU, a remote
    // or virtual display) it painted nothing. Set before the web engine starts, which reads it once.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return std::make_unique<EngineWebView>(dataFolder, std::move(hooks));
}
