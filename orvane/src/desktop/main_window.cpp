/*
 * Wraps a top-level widget as a borderless main window. The constructor filters the widget's
 * events and adds a close shortcut; init sets flags, size and place, then filters the native
 * window's events as well. Pointer events on the native window go through handleWindowEvent, which
 * turns a 6-pixel border into resize cursors and system resizes. Widget events become the Events
 * callbacks and pause or resume calls on the Render. Edge resizing works only after init, because
 * init creates the native window whose handle is filtered.
 */
#include "desktop/main_window.h"

#include "common/common_print.h"
#include "widgets/shortcuts.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

MainWindow::MainWindow(QWidget *window, Events events, QObject *parent)
    : QObject(parent), m_window(window), m_events(std::move(events)), m_render(window)
{
    // The widget filter handles close, state change, activation, pointer entry, movement and
    // resize; the native window is filtered separately from init on.
    m_window->installEventFilter(this);
    // Ctrl+W closes like the close button, whichever child has the focus.
    auto *closeShortcut = new QShortcut(controlSingleActivator(), m_window);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, &MainWindow::requestClose);
    // Coming back to the active application restarts painting and cancels any pending pause.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_render.resume();
    });
}

void MainWindow::init(const WindowProps &props)
{
    m_window->setWindowFlag(Qt::FramelessWindowHint, true);
    m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    m_window->setMinimumSize(minimumSize);
    m_window->setWindowState(Qt::WindowNoState);
    // The larger of each dimension is kept: a stored 300 x 900 becomes 400 x 900.
    m_window->resize(WindowPropsExt::size(props).toSize().expandedTo(minimumSize));
    centreOnPointerScreen();
    m_window->winId(); // the native window, whose pointer events the edges need
    m_window->windowHandle()->installEventFilter(this);
}

void MainWindow::centreOnPointerScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    // With the pointer on no screen the primary screen is used; with neither, the window keeps its
    // position.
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
    // A minimized window is first brought back to its normal state, then raised and focused.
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
    // Qt still reports a minimized window as visible, so minimized counts as hidden here.
    const bool visible = m_window->isVisible() && !m_window->isMinimized();
    commonPrint().log(QStringLiteral("window visible check: ") +
                      (visible ? QStringLiteral("true") : QStringLiteral("false")));
    return visible;
}

void MainWindow::requestClose()
{
    if (m_events.closeRequested)
        m_events.closeRequested();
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

Qt::Edges MainWindow::edgesAt(const QPointF &position) const
{
    constexpr int grip = 6;
    Qt::Edges edges;
    // While maximized or full screen there is no resize border, so the whole area stays with the
    // content.
    if (m_window->isMaximized() || m_window->isFullScreen())
        return edges;
    if (position.x() < grip)
        edges |= Qt::LeftEdge;
    // For a 400-wide window, x 2 gives LeftEdge and x 396 gives RightEdge, since 396 >= 400 - 6.
    if (position.x() >= m_window->width() - grip)
        edges |= Qt::RightEdge;
    if (position.y() < grip)
        edges |= Qt::TopEdge;
    if (position.y() >= m_window->height() - grip)
        edges |= Qt::BottomEdge;
    return edges;
}

// The native window sees the pointer before any child widget does, so its edges work whatever lies under them.
bool MainWindow::handleWindowEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        const Qt::Edges edges = edgesAt(static_cast<QMouseEvent *>(event)->position());
        // Two adjacent edges mean a corner and pick a diagonal cursor; a single edge picks a
        // horizontal or vertical one.
        const bool diagonal = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        const bool antiDiagonal = edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge);
        if (!edges)
            m_window->windowHandle()->unsetCursor();
        else if (diagonal)
            m_window->windowHandle()->setCursor(Qt::SizeFDiagCursor);
        else if (antiDiagonal)
            m_window->windowHandle()->setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            m_window->windowHandle()->setCursor(Qt::SizeHorCursor);
        else
            m_window->windowHandle()->setCursor(Qt::SizeVerCursor);
        // Returning false lets the move still reach the widgets underneath.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const Qt::Edges edges = edgesAt(press->position());
        // A left press on an edge hands the resize to the system; the press is consumed only when
        // the system resize started.
        if (press->button() == Qt::LeftButton && edges)
            return m_window->windowHandle()->startSystemResize(edges);
    }
    return false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The native window is a different object from the widget, so its events are routed first.
    if (m_window && watched == m_window->windowHandle())
        return handleWindowEvent(event);
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::WinIdChange: // a new native window
        // A new native window gets the filter like the first one; it is removed first so it is
        // installed only once.
        if (QWindow *handle = m_window->windowHandle()) {
            handle->removeEventFilter(this);
            handle->installEventFilter(this);
        }
        break;
    case QEvent::Close:
        // The close is ignored and swallowed, so the window stays open and the callback decides
        // what happens.
        event->ignore();
        requestClose();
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
