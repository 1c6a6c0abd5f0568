#include "platform/window_ext_channel.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{

int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls here: one byte into the pipe; the event loop does the rest.
void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

class SignalWindowExtChannel final : public WindowExtChannel
{
public:
    SignalWindowExtChannel()
    {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[64];
            bool any = false;
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0)
                any = true;
            if (any)
                Q_EMIT called(QStringLiteral("shouldTerminate"));
        });
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : terminationSignals)
            ::sigaction(signal, &action, nullptr);
    }

    ~SignalWindowExtChannel() override
    {
        if (signalPipe[0] < 0)
            return;
        for (const int signal : terminationSignals)
            std::signal(signal, SIG_DFL);
        delete m_notifier;
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

std::unique_ptr<WindowExtChannel> makeWindowExtChannel()
{
    return std::make_unique<SignalWindowExtChannel>();
}

} // namespace platform
