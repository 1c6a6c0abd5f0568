#pragma once

// Busy flags, one per LoadingTag. Once shown, a flag stays up for at least a second, so that a quick operation
// does not make its indicator flicker.

#include "enum/enum.h"
#include "providers/family.h"
#include "providers/notifier.h"

#include <QTimer>

#include <chrono>
#include <optional>

class Loading final : public AutoDisposeNotifierMixin<bool>
{
public:
    static constexpr std::chrono::milliseconds minimumShown{1000};

    Loading();

    // Up, and a stop still waiting is called off.
    void start();
    // Down now when the flag has been up for minimumShown (or was never started), else once that time is over,
    // unless another start comes first.
    void stop();

protected:
    bool build() override
    {
        return false;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
    QTimer m_stopTimer;
};

extern const NotifierFamily<Loading, LoadingTag> loadingProvider;
