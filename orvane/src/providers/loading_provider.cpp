#include "providers/loading_provider.h"

Loading::Loading()
{
    m_stopTimer.setSingleShot(true);
    // A coarse timer may fire a little early; the flag must not come down before its time.
    m_stopTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_stopTimer, &QTimer::timeout, &m_stopTimer, [this] { setState(false); });
}

void Loading::start()
{
    m_stopTimer.stop();
    m_startedAt = std::chrono::steady_clock::now();
    setState(true);
}

void Loading::stop()
{
    if (m_startedAt) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *m_startedAt);
        if (elapsed < minimumShown) {
            m_stopTimer.start(minimumShown - elapsed);
            return;
        }
    }
    m_stopTimer.stop();
    setState(false);
}

const NotifierFamily<Loading, LoadingTag> loadingProvider{"loadingProvider", Lifetime::keepAlive};
