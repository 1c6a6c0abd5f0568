#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

// The native half of the "window_ext" channel: it calls "shouldTerminate" when the operating system asks the
// application to end, and "taskbarCreated" when the taskbar was re-created. Nothing goes the other way.
// Windows: the session's end (WM_ENDSESSION) and the shell's "TaskbarCreated" message. Linux: SIGTERM, SIGINT
// and SIGHUP, taken through a self-pipe onto the event loop, and on X11 a tray host that (re)appears.
class WindowExtChannel : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void called(const QString &method);
};

// One per process; the Linux side takes over the three signals for its lifetime.
std::unique_ptr<WindowExtChannel> makeWindowExtChannel();

// Takes the operating system's terminate request from now on, before any channel or application object exists: a
// request that comes meanwhile is kept, and the channel made later calls "shouldTerminate" for it. For the first
// line of main(). Nothing to do on Windows, whose request is a message to a window.
void catchTerminationSignals();

} // namespace platform
