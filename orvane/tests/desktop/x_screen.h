#pragma once

// What the X server of the test's display shows, read through a connection of its own apart from Qt's: the root
// window's pixels (the screen as composed, not what a widget grab draws), whether a window manager runs, whether a
// window is mapped.

#include <QImage>
#include <QWindow>

QImage xRootScreenshot();
// A window manager names its check window on the root.
bool xWindowManagerRunning();
bool xWindowViewable(WId window);
