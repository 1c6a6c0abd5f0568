// The update tick's timing rules, with a timer fired by hand and passes completed by hand.

#include "app/update_tick.h"
#include "common/completer.h"
#include "support/test_registry.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class ManualTimer final : public TickTimer
{
public:
    void arm(std::chrono::milliseconds delay, std::function<void()> expired) override
    {
        ++armCount;
        lastDelay = delay;
        m_expired = std::move(expired);
    }
    void cancel() override
    {
        m_expired = {};
    }
    bool isArmed() const override
    {
        return bool(m_expired);
    }

    void fire()
    {
        QVERIFY(isArmed());
        std::exchange(m_expired, {})();
    }

    int armCount = 0;
    std::chrono::milliseconds lastDelay{0};

private:
    std::function<void()> m_expired;
};

// Operations whose passes end when the test says so.
struct Passes
{
    int started = 0;
    int running = 0;
    int maxRunning = 0;
    Completer<bool> current;
    bool failNext = false;

    UpdateTick::Task task()
    {
        return [this]() -> QCoro::Task<void> {
            ++started;
            maxRunning = std::max(maxRunning, ++running);
            const bool fail = std::exchange(failNext, false);
            co_await current.future();
            --running;
            if (fail)
                throw std::runtime_error("traffic request failed");
        };
    }

    void finish()
    {
        Completer<bool> done = std::exchange(current, Completer<bool>());
        done.complete(true);
    }
};

} // namespace

class UpdateTickTest : public QObject
{
    Q_OBJECT

private:
    ManualTimer *timer = nullptr;
    std::unique_ptr<UpdateTick> tick;
    QList<std::exception_ptr> failures;

private Q_SLOTS:
    void init()
    {
        auto owned = std::make_unique<ManualTimer>();
        timer = owned.get();
        failures.clear();
        tick = std::make_unique<UpdateTick>(std::move(owned), [this](std::exception_ptr e) { failures.append(e); });
    }

    void firstPassAtOnceNextOneSecondAfterItEnded()
    {
        Passes passes;
        tick->start(QList<UpdateTick::Task>{passes.task()});
        QCOMPARE(passes.started, 1);
        QVERIFY(!timer->isArmed()); // armed only when the pass has ended
        passes.finish();
        QVERIFY(timer->isArmed());
        QCOMPARE(timer->lastDelay, 1000ms);
        timer->fire();
        QCOMPARE(passes.started, 2);
        passes.finish();
        QCOMPARE(timer->armCount, 2);
    }

    void neverTwoPassesAtOnce()
    {
        Passes passes;
        tick->start(QList<UpdateTick::Task>{passes.task()});
        tick->start(QList<UpdateTick::Task>{passes.task()});
        tick->start();
        QCOMPARE(passes.started, 1);
        passes.finish();
        tick->start(); // while armed: nothing
        QCOMPARE(passes.started, 1);
        QCOMPARE(timer->armCount, 1);
        QCOMPARE(passes.maxRunning, 1);
    }

    void stopDuringAPassArmsNothing()
    {
        Passes passes;
        tick->start(QList<UpdateTick::Task>{passes.task()});
        tick->stop();
        passes.finish();
        QVERIFY(!timer->isArmed());
        QCOMPARE(passes.started, 1);
    }

    void startRightAfterStopLetsTheRunningPassGoOn()
    {
        Passes passes;
        tick->start(QList<UpdateTick::Task>{passes.task()});
        tick->stop();
        tick->start(QList<UpdateTick::Task>{passes.task()});
        QCOMPARE(passes.started, 1);
        passes.finish();
        QVERIFY(timer->isArmed());
        timer->fire();
        QCOMPARE(passes.started, 2);
        QCOMPARE(passes.maxRunning, 1);
        passes.finish(); // the pass refers to this test's locals
    }

    void stopCancelsTheArmedTimer()
    {
        Passes passes;
        tick->start(QList<UpdateTick::Task>{passes.task()});
        passes.finish();
        QVERIFY(timer->isArmed());
        tick->stop();
        QVERIFY(!timer->isArmed());
    }

    void aFailedPassLeavesTheTickIdle()
    {
        Passes passes;
        passes.failNext = true;
        tick->start(QList<UpdateTick::Task>{passes.task()});
        passes.finish();
        QVERIFY(!timer->isArmed());
        QVERIFY(!tick->isPassRunning());
        QCOMPARE(failures.size(), 1);
        // The next start runs again.
        tick->start();
        QCOMPARE(passes.started, 2);
        passes.finish();
        QVERIFY(timer->isArmed());
    }

    void anEmptyListStartsNoPass()
    {
        tick->start(QList<UpdateTick::Task>{});
        QVERIFY(!timer->isArmed());
        QVERIFY(!tick->isPassRunning());
    }

    void theEventLoopTimerKeepsTheIntervalAfterEachPass()
    {
        // Passes of 200 ms: the next one starts an interval after the previous one ended, not after it started.
        // Load only delays a timer; a coarse one may fire up to 5% early, hence the bound below the interval, measured
        // in nanoseconds (whole milliseconds lost up to one of it) and with the millisecond the timers round to.
        UpdateTick real;
        QList<qint64> starts;
        QList<qint64> ends;
        QElapsedTimer clock;
        clock.start();
        real.start(QList<UpdateTick::Task>{[&]() -> QCoro::Task<void> {
            starts.append(clock.nsecsElapsed());
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(200ms);
            co_await qCoro(wait).waitForTimeout();
            ends.append(clock.nsecsElapsed());
        }});
        QCOMPARE(starts.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 2, 10000);
        real.stop();
        // The second pass writes into this test's locals: it ends before they go.
        QTRY_VERIFY(!real.isPassRunning());
        const std::chrono::nanoseconds pause(starts[1] - ends[0]);
        QVERIFY2(pause >= UpdateTick::interval * 95 / 100 - 1ms, qPrintable(QString::number(pause.count())));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_update_tick, UpdateTickTest)
#include "tst_update_tick.moc"
