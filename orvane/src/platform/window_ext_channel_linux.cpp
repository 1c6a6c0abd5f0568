/*
 * Turns SIGTERM, SIGINT and SIGHUP into a "shouldTerminate" call, and on X11 a tray manager's
 * announcement into "taskbarCreated". catchTerminationSignals creates a non-blocking pipe and
 * installs a handler that writes one byte into it. The channel watches the read end with a
 * QSocketNotifier and emits on the event loop. signalPipe is shared by both, and -1 means no
 * handlers are installed, so main can call catchTerminationSignals early and the channel reuses
 * the same pipe. The destructor restores the default handlers and closes the pipe.
 */
#include "platform/window_ext_channel.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls here: one byte into the pipe; the event loop does the rest.
void onTerminationSignal(int)
{
    // write can change errno, and the interrupted code may be relying on its value.
    const int savedErrno = errno;
    const char byte = 1;
    // The write end is non-blocking, so a full pipe makes the write fail rather than hang the
    // handler; a byte already waiting still reports the request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool catchingTerminationSignals()
{
    return signalPipe[0] >= 0;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // only_if_exists is 0, so the atom is created if needed; a null reply gives XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A tray host that starts announces itself with a MANAGER client message on the root window (the system-tray
// rules); that is the taskbar being re-created.
class SignalWindowExtChannel final : public WindowExtChannel, private QAbstractNativeEventFilter
{
public:
    SignalWindowExtChannel()
    {
        watchTrayHosts();
        // Does nothing if main already called it; if the pipe cannot be made, no notifier is set
        // up and the signals keep their default action.
        catchTerminationSignals();
        if (!catchingTerminationSignals())
            return;
        m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[64];
            bool any = false;
            // The read end is non-blocking, so the loop drains every pending byte and ends when
            // none remain; several signals in a row give a single call.
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0)
                any = true;
            if (any)
                Q_EMIT called(QStringLiteral("shouldTerminate"));
        });
        // A request that came before this channel existed waits in the pipe, and wakes the notifier as it starts.
    }

    ~SignalWindowExtChannel() override
    {
        // The filter is installed only when the MANAGER atom was obtained.
        if (m_manager != XCB_ATOM_NONE)
            qGuiApp->removeNativeEventFilter(this);
        if (signalPipe[0] < 0)
            return;
        // The default handlers go back before the pipe is closed, so the handler never writes to a
        // closed descriptor.
        for (const int signal : terminationSignals)
            std::signal(signal, SIG_DFL);
        delete m_notifier;
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }

private:
    void watchTrayHosts()
    {
        // qGuiApp may be absent, and the X11 interface is null on other platforms, so only X11
        // sessions get tray watching.
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        m_trayAtom = internAtom(connection, "_NET_SYSTEM_TRAY_S0");
        m_manager = internAtom(connection, "MANAGER");
        if (m_manager == XCB_ATOM_NONE)
            return;
        // The message goes to clients that listen for structure changes of the root window; what Qt listens for
        // there already stays.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, screen->root), nullptr);
        const quint32 mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attributes);
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        // Flushing sends the event-mask change to the server now rather than with the next
        // request.
        xcb_flush(connection);
        qGuiApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client, as tray manager announcements are, so
        // it is masked off before comparing.
        if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // data32[1] holds the selection that was taken; only the screen-0 tray selection counts.
        if (client->type == m_manager && client->data.data32[1] == m_trayAtom)
            Q_EMIT called(QStringLiteral("taskbarCreated"));
        // Always false, so Qt still handles every event.
        return false;
    }

    QSocketNotifier *m_notifier = nullptr;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
    xcb_atom_t m_trayAtom = XCB_ATOM_NONE;
};

} // namespace

void catchTerminationSignals()
{
    // O_CLOEXEC keeps the pipe out of child processes.
    if (catchingTerminationSignals() || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by a signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : terminationSignals)
        ::sigaction(signal, &action, nullptr);
}

std::unique_ptr<WindowExtChannel> makeWindowExtChannel()
{
    return std::make_unique<SignalWindowExtChannel>();
}

} // namespace platform
