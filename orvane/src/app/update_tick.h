#pragma once

// The tick that runs while the proxy runs: one pass of its operations at once, the next pass 1 s after the
// previous one ended. At most one pass runs and at most one timer is armed at a time; after stop() no pass starts
// until the next start. A pass that fails leaves the tick idle (no timer) and its error goes to the guarded zone.

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The one-shot timer of the tick; tests give one they fire by hand.
class TickTimer
{
public:
    virtual ~TickTimer() = default;
    virtual void arm(std::chrono::milliseconds delay, std::function<void()> expired) = 0;
    virtual void cancel() = 0;
    virtual bool isArmed() const = 0;
};

// A QTimer on the event loop.
std::unique_ptr<TickTimer> makeEventLoopTickTimer();

class UpdateTick
{
public:
    using Task = std::function<QCoro::Task<void>()>;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    static constexpr std::chrono::milliseconds interval{1000};

    explicit UpdateTick(std::unique_ptr<TickTimer> timer = makeEventLoopTickTimer(), FailureHandler onFailure = {});
    ~UpdateTick();
    UpdateTick(const UpdateTick &) = delete;
    UpdateTick &operator=(const UpdateTick &) = delete;

    // Wants the tick; `tasks`, when given and no pass runs nor timer is armed, replace the operations. Runs a pass
    // at once unless one runs or a timer is armed (a running pass arms the next timer itself). Completes when
    // this call's pass (if any) has ended.
    QCoro::Task<void> start(std::optional<QList<Task>> tasks = std::nullopt);
    // Not wanted any more: the armed timer is cancelled; a pass under way runs to its end and arms nothing.
    void stop();

    bool isArmed() const;
    bool isPassRunning() const;

private:
    QCoro::Task<void> runPass();

    std::unique_ptr<TickTimer> m_timer;
    FailureHandler m_onFailure;
    QList<Task> m_tasks;
    bool m_wanted = false;
    bool m_passRunning = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
