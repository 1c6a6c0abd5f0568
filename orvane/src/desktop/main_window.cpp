#include "desktop/main_window.h"

#include "common/common_print.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

MainWindow::MainWindow(QWidget *window, Events events, QObject *parent)
    : QObject(parent), m_window(window), m_events(std::move(events)), m_render(window)
{
    m_window->installEventFilter(this);
    // Ctrl+W closes like the close button, whichever child has the focus.
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), m_window);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, [this] {
        if (m_events.closeRequested)
            m_events.closeRequested();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_render.resume();
    });
}

void MainWindow::init(const WindowProps &props)
{
    m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    m_window->setMinimumSize(minimumSize);
    m_window->setWindowState(Qt::WindowNoState);
    m_window->resize(WindowPropsExt::size(props).toSize().expandedTo(minimumSize));
    centreOnPointerScreen();
}

void MainWindow::centreOnPointerScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), m_window->size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}

void MainWindow::show()
{
    m_render.resume();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->setFocus();
}

void MainWindow::hide()
{
    m_render.pause();
    m_window->hide();
}

bool MainWindow::isVisible() const
{
    const bool visible = m_window->isVisible() && !m_window->isMinimized();
    commonPrint().log(QStringLiteral("window visible check: ") +
                      (visible ? QStringLiteral("true") : QStringLiteral("false")));
    return visible;
}

void MainWindow::minimize()
{
    m_window->showMinimized();
}

void MainWindow::toggleMaximize()
{
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void MainWindow::startDrag()
{
    if (QWindow *handle = m_window->windowHandle())
        handle->startSystemMove();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        event->ignore();
        if (m_events.closeRequested)
            m_events.closeRequested();
        return true;
    case QEvent::WindowStateChange: {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        if (m_window->isMinimized()) {
            if (m_events.minimized)
                m_events.minimized();
            commonPrint().log(QStringLiteral("minimize"));
            m_render.pause();
        } else if (change->oldState() & Qt::WindowMinimized) {
            commonPrint().log(QStringLiteral("restore"));
            m_render.resume();
        }
        break;
    }
    case QEvent::WindowActivate:
        commonPrint().log(QStringLiteral("focus"));
        // An activation asked for by a show may arrive after a hide that came right behind it.
        if (m_window->isVisible())
            m_render.resume();
        break;
    case QEvent::Enter:
    case QEvent::MouseMove:
        m_render.resume();
        break;
    case QEvent::Resize:
        if (m_events.resized)
            m_events.resized(QSizeF(static_cast<QResizeEvent *>(event)->size()));
        break;
    default:
        break;
    }
    return false;
}
