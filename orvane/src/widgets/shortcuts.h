#pragma once

#include <QKeySequence>

// The in-window close shortcut: W with Control held.
inline QKeySequence controlSingleActivator()
{
    return QKeySequence(Qt::CTRL | Qt::Key_W);
}
