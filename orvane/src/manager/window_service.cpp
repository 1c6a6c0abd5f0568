/*
 * Wraps a window in show, hide and visibility callbacks through a QPointer, so each does nothing,
 * or answers false, once the window is gone.
 */
#include "manager/window_service.h"

#include <QPointer>
#include <QWidget>

WindowService windowServiceOf(QWidget *window)
{
    const QPointer<QWidget> target(window);
    return WindowService{
        .isVisible = [target] { return target && target->isVisible(); },
        .show =
            [target] {
                if (!target)
                    return;
                // Clears only the minimised flag and keeps a maximised or full-screen state.
                target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
                target->show();
                target->raise();
                target->activateWindow();
            },
        .hide =
            [target] {
                if (target)
                    target->hide();
            },
    };
}
