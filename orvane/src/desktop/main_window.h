#pragma once

#include "desktop/render.h"
#include "models/window_props.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QWidget;

// The desktop side of the main window: its first size and place, close prevention, show and hide with the frame
// pause, and the window events the application acts on. The window itself is the application's top-level widget.
//
//     MainWindow window(&topLevel, {.closeRequested = [&] { controller.handleBackOrExit(); },
//                                   .resized = [&](QSizeF size) { storeWindowSize(size); },
//                                   .minimized = [&] { savePreferencesDebounce(); }});
//     window.init(container.read(windowSettingProvider));
class MainWindow : public QObject
{
    Q_OBJECT

public:
    struct Events
    {
        // The system's close request, the title bar's close button and Ctrl+W: the window stays open.
        std::function<void()> closeRequested;
        std::function<void(QSizeF)> resized;
        std::function<void()> minimized;
    };

    static constexpr QSize minimumSize{400, 560};

    MainWindow(QWidget *window, Events events, QObject *parent = nullptr);

    // Borderless (the application draws its own title bar, WindowHeader) and resizable at its edges; the stored
    // size (1050 x 720 when none), the minimum size, no maximise button, centred on the display under the pointer,
    // in its normal state, close prevented. The window is not shown.
    void init(const WindowProps &props);

    void show();
    void hide();
    // Logs "window visible check: <true|false>".
    bool isVisible() const;

    // The title bar's operations.
    void requestClose();
    void minimize();
    void toggleMaximize();
    void startDrag();

    Render &render()
    {
        return m_render;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void centreOnPointerScreen();
    // The window edges under a point of the window, for resizing the borderless window.
    Qt::Edges edgesAt(const QPointF &position) const;
    bool handleWindowEvent(QEvent *event);

    QPointer<QWidget> m_window;
    Events m_events;
    Render m_render;
};
