/*
 * Turns two Windows messages into named calls of the window extension channel. A native event
 * filter is installed on the application when the channel is built and removed when it is
 * destroyed. The filter emits `called("taskbarCreated")` for the registered taskbar message, and
 * `called("shouldTerminate")` when a session end is confirmed.
 */
#include "platform/window_ext_channel.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace platform {

namespace {

// Top-level windows receive both messages; the native event filter sees them before Qt does.
class MessageWindowExtChannel final : public WindowExtChannel, private QAbstractNativeEventFilter
{
public:
    // RegisterWindowMessageW returns 0 when registration fails; that zero is kept, and the filter
    // then skips the taskbar check.
    MessageWindowExtChannel() : m_taskbarCreated(RegisterWindowMessageW(L"TaskbarCreated"))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~MessageWindowExtChannel() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (m_taskbarCreated != 0 && msg->message == m_taskbarCreated)
            Q_EMIT called(QStringLiteral("taskbarCreated"));
        else if (msg->message == WM_ENDSESSION && msg->wParam)
            Q_EMIT called(QStringLiteral("shouldTerminate"));
        // Returning false lets Qt go on handling every message, the two reported ones included.
        return false;
    }

    UINT m_taskbarCreated;
};

} // namespace

// Does nothing here, because the end of a session reaches the channel through the message filter
// above.
void catchTerminationSignals() {}

std::unique_ptr<WindowExtChannel> makeWindowExtChannel()
{
    return std::make_unique<MessageWindowExtChannel>();
}

} // namespace platform
