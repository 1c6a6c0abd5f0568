// The terminate request through the run's phases: kept during the start-up, left to the window's own exit once it
// runs, and, whatever the run waits on, the process ended once the orderly exit has had its time, with the code of
// an exit cut off.

#include "app/exit_watchdog.h"
#include "manager/process_termination.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <memory>

class ProcessTerminationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRequestDuringTheStartUpIsKeptAndTheProcessEndsAfterTheLimit()
    {
        WindowExtManager windowExt(nullptr);
        // The last resort runs apart from the event loop and may outlive this test's objects.
        auto endedWith = std::make_shared<std::atomic<int>>(-1);
        ProcessTermination termination(windowExt, [endedWith](int code) { endedWith->store(code); });
        QVERIFY(!termination.requestedDuringStartUp());
        QElapsedTimer clock;
        clock.start();
        windowExt.handleCall(QStringLiteral("shouldTerminate"));
        QVERIFY(termination.requestedDuringStartUp());
        // A second request arms nothing more.
        windowExt.handleCall(QStringLiteral("shouldTerminate"));
        const auto limit = std::chrono::milliseconds(ProcessTermination::orderlyExitLimit).count();
        QTRY_COMPARE_WITH_TIMEOUT(endedWith->load(), exitCutOffCode, int(limit) + 30000);
        QVERIFY(clock.elapsed() >= limit);
    }

    // The clean-up after the run's loop (a tray's exit, say) is bound as well, whatever it waits on.
    void theEndAfterTheLoopIsBound()
    {
        WindowExtManager windowExt(nullptr);
        auto endedWith = std::make_shared<std::atomic<int>>(-1);
        ProcessTermination termination(windowExt, [endedWith](int code) { endedWith->store(code); });
        termination.enter(ProcessTermination::Phase::windowRuns);
        termination.boundTheEnd();
        const auto limit = std::chrono::milliseconds(ProcessTermination::orderlyExitLimit).count();
        QTRY_COMPARE_WITH_TIMEOUT(endedWith->load(), exitCutOffCode, int(limit) + 30000);
    }

    void onceTheWindowRunsItsOwnExitTakesTheRequest()
    {
        WindowExtManager windowExt(nullptr);
        ProcessTermination termination(windowExt, [](int) {});
        termination.enter(ProcessTermination::Phase::windowRuns);
        windowExt.handleCall(QStringLiteral("shouldTerminate"));
        QVERIFY(!termination.requestedDuringStartUp());
    }
};

ORVANE_QTEST_MAIN(tst_process_termination, ProcessTerminationTest)
#include "tst_process_termination.moc"
