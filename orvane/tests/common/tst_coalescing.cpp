/*
 * Checks two helpers that coalesce calls keyed by FunctionTag. The Debouncer keeps one pending
 * function per tag and runs only the latest one after its delay. The Throttler opens a window per
 * tag: with fire set it runs the first call at once, otherwise it runs the first call's function
 * when the window ends. Each test makes its own instance and drives the real event loop through
 * the QTRY_ macros. waitUntilTimersRunOut then shows that no leftover timer runs a function a
 * second time.
 */
#include "common/debouncer.h"
#include "common/throttler.h"
#include "support/test_registry.h"
#include "support/timers_run_out.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

// Timers here only ever get a lower bound checked (a coarse timer may fire up to 5% early); the upper bounds
// are loose so a loaded machine does not fail them.
class CoalescingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void debouncerRunsTheLastCallOfABurstAfterTheDefaultDelay();
    void debouncerTagsAreIndependent();
    void debouncerCancelDropsThePendingCall();
    void debouncerTellsTheTimeLeftOfItsPendingCall();
    void debouncedFunctionMayDebounceItselfAgain();
    void throttlerWithoutFireRunsOnceAtTheEndOfTheWindow();
    void throttlerWithFireRunsAtOnceAndIgnoresTheWindow();
    void throttlerCancelClosesTheWindow();
};

// Three calls 100 ms apart keep replacing the pending function, so only the third one runs, once
// its delay has passed after the final call.
void CoalescingTest::debouncerRunsTheLastCallOfABurstAfterTheDefaultDelay()
{
    Debouncer debouncer;
    QList<int> runs;
    QElapsedTimer sinceLastCall;
    for (int call = 1; call <= 3; ++call) {
        debouncer.call(FunctionTag::savePreferences, [&runs, call] { runs.append(call); });
        // Restarted after every call, so the elapsed time is counted from the last call, the one
        // whose delay decides when the run happens.
        sinceLastCall.start();
        if (call < 3) {
            // Time passes between the calls, but no event: the pending call cannot run early on a slow machine.
            QTest::qSleep(100);
        }
    }
    // Nothing has run yet: qSleep processes no events, so no timer could fire during the loop.
    QVERIFY(runs.isEmpty());
    // Spins the event loop until the single run happens, for at most 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 1, 10000);
    QVERIFY2(sinceLastCall.elapsed() >= 560, qPrintable(QString::number(sinceLastCall.elapsed())));
    // The value 3 shows that the latest function replaced the first two rather than queuing behind
    // them.
    QCOMPARE(runs.first(), 3);
    // Once its function has run, the tag is no longer pending.
    QVERIFY(!debouncer.isPending(FunctionTag::savePreferences));
    // A run again would come from a timer of the debouncer's delay.
    QVERIFY(waitUntilTimersRunOut(Debouncer::defaultDuration));
    // Still one run: no timer left over from calls 1 or 2 ran its function.
    QCOMPARE(runs.size(), 1);
}

// A repeated tag replaces its own pending call, while another tag keeps a separate one.
void CoalescingTest::debouncerTagsAreIndependent()
{
    Debouncer debouncer;
    QStringList runs;
    debouncer.call(
        FunctionTag::updateGroups, [&runs] { runs.append(QStringLiteral("groups")); }, 150ms);
    debouncer.call(
        FunctionTag::changeProxy, [&runs] { runs.append(QStringLiteral("proxy")); }, 50ms);
    debouncer.call(
        FunctionTag::updateGroups, [&runs] { runs.append(QStringLiteral("groups again")); }, 150ms);
    // Two runs are expected: proxy after 50 ms, then only the second updateGroups function after
    // 150 ms; the first "groups" never runs.
    QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 2, 10000);
    // The order follows the delays, not the order in which the calls were made.
    QCOMPARE(runs, (QStringList{QStringLiteral("proxy"), QStringLiteral("groups again")}));
}

void CoalescingTest::debouncerCancelDropsThePendingCall()
{
    Debouncer debouncer;
    int runs = 0;
    debouncer.call(
        FunctionTag::applyProfile, [&runs] { ++runs; }, 50ms);
    // Cancelling before the 50 ms have passed removes both the function and the pending state.
    debouncer.cancel(FunctionTag::applyProfile);
    QVERIFY(!debouncer.isPending(FunctionTag::applyProfile));
    // Waiting out the full delay shows that the cancelled timer did not fire.
    QVERIFY(waitUntilTimersRunOut(50ms));
    QCOMPARE(runs, 0);

    debouncer.call(
        FunctionTag::applyProfile, [&runs] { runs += 10; }, 50ms);
    // The tag can be used again after a cancel; adding 10 tells this run apart from the cancelled
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(runs, 10, 10000);
    debouncer.cancel(FunctionTag::applyProfile); // nothing pending: no effect
}

void CoalescingTest::debouncerTellsTheTimeLeftOfItsPendingCall()
{
    Debouncer debouncer;
    // With nothing pending, remainingTime gives an empty optional.
    QVERIFY(!debouncer.remainingTime(FunctionTag::updateDelay));
    debouncer.call(
        FunctionTag::updateDelay, [] {}, 1h);
    // Read right after the call, so nearly the whole hour is left.
    const std::optional<std::chrono::milliseconds> left = debouncer.remainingTime(FunctionTag::updateDelay);
    // A coarse timer may end a little before or after its interval.
    QVERIFY(left && *left > 50min && *left < 70min);
    debouncer.cancel(FunctionTag::updateDelay);
    // After a cancel it is empty again.
    QVERIFY(!debouncer.remainingTime(FunctionTag::updateDelay));
}

void CoalescingTest::debouncedFunctionMayDebounceItselfAgain()
{
    Debouncer debouncer;
    int runs = 0;
    bool pendingInside = true;
    // The std::function exists before the lambda body runs, so step can capture itself by
    // reference and hand itself back to call.
    std::function<void()> step = [&] {
        ++runs;
        // Taken inside the run; the test expects false, so the tag is no longer pending while its
        // own function runs and can be called again.
        pendingInside = debouncer.isPending(FunctionTag::updateDelay);
        // Stops after three runs so the chain ends.
        if (runs < 3) {
            debouncer.call(FunctionTag::updateDelay, step, 30ms);
        }
    };
    debouncer.call(FunctionTag::updateDelay, step, 30ms);
    QTRY_COMPARE_WITH_TIMEOUT(runs, 3, 10000);
    QVERIFY(!pendingInside);
    // No fourth run follows the last delay.
    QVERIFY(waitUntilTimersRunOut(30ms));
    QCOMPARE(runs, 3);
}

void CoalescingTest::throttlerWithoutFireRunsOnceAtTheEndOfTheWindow()
{
    Throttler throttler;
    int runs = 0;
    QElapsedTimer window;
    window.start();
    // Returns false because this call opens the window; its function is kept until the window
    // ends.
    QCOMPARE(throttler.call(
                 FunctionTag::renderPause, [&runs] { ++runs; }, 200ms),
             false);
    // A second call in the open window returns true, and its function never runs: runs later
    // becomes 1, not 101.
    QCOMPARE(throttler.call(
                 FunctionTag::renderPause, [&runs] { runs += 100; }, 200ms),
             true);
    QCOMPARE(runs, 0);
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
    // The bound is below 200 ms so that a timer firing early still passes.
    QVERIFY(window.elapsed() >= 180);
    // The window closes once its function has run.
    QVERIFY(!throttler.isThrottling(FunctionTag::renderPause));

    // The next window opens as usual.
    QCOMPARE(throttler.call(
                 FunctionTag::renderPause, [&runs] { ++runs; }, 50ms),
             false);
    // A fresh window runs its own function after its own 50 ms.
    QTRY_COMPARE_WITH_TIMEOUT(runs, 2, 10000);
}

void CoalescingTest::throttlerWithFireRunsAtOnceAndIgnoresTheWindow()
{
    Throttler throttler;
    int runs = 0;
    // With fire set, the first call runs its function at once, before it returns false.
    QCOMPARE(throttler.call(
                 FunctionTag::checkIp, [&runs] { ++runs; }, 100ms, true),
             false);
    QCOMPARE(runs, 1);
    // Inside the 100 ms window the call returns true and its function runs neither now nor later.
    QCOMPARE(throttler.call(
                 FunctionTag::checkIp, [&runs] { ++runs; }, 100ms, true),
             true);
    QCOMPARE(runs, 1);
    // Waits for the window to close by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!throttler.isThrottling(FunctionTag::checkIp), 10000);
    QCOMPARE(runs, 1); // the window's end runs nothing
    // Once the window has closed, a fire call runs at once again.
    QCOMPARE(throttler.call(
                 FunctionTag::checkIp, [&runs] { ++runs; }, 100ms, true),
             false);
    QCOMPARE(runs, 2);
}

void CoalescingTest::throttlerCancelClosesTheWindow()
{
    Throttler throttler;
    int runs = 0;
    // Opens a 50 ms window whose function would run at its end.
    throttler.call(
        FunctionTag::logs, [&runs] { ++runs; }, 50ms);
    // cancel drops that end-of-window run and closes the window.
    throttler.cancel(FunctionTag::logs);
    QVERIFY(!throttler.isThrottling(FunctionTag::logs));
    QVERIFY(waitUntilTimersRunOut(50ms));
    QCOMPARE(runs, 0);
    // With the window closed, this fire call counts as the first one, so it runs at once and
    // returns false.
    QCOMPARE(throttler.call(
                 FunctionTag::logs, [&runs] { ++runs; }, 50ms, true),
             false);
    QCOMPARE(runs, 1);
}

ORVANE_QTEST_GUILESS_MAIN(tst_common_coalescing, CoalescingTest)
#include "tst_coalescing.moc"
