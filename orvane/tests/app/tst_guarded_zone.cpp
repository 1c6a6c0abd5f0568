// Errors nobody caught: thrown out of an event handler or out of a coroutine nobody awaits, they are logged and
// handed on to be shown, and the application goes on; Qt's own warnings reach the log too.

#include "../core/core_test_support.h"
#include "app/guarded_zone.h"
#include "common/error_text.h"
#include "manager/guarded_application.h"
#include "support/test_registry.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

class GuardedZoneTest : public QObject
{
    Q_OBJECT

private:
    QStringList shown;

private Q_SLOTS:
    void init()
    {
        shown.clear();
        setUncaughtErrorSink([this](std::exception_ptr error) { shown.append(errorText(error)); });
    }

    void cleanup()
    {
        setUncaughtErrorSink({});
    }

    void aThrowOutOfAnEventHandlerIsReportedAndTheLoopGoesOn()
    {
        LogCapture log;
        bool later = false;
        QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
        QTimer::singleShot(20, [&] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(shown, QStringList{"handler failed"});
        QVERIFY(log.contains(LogLevel::warning, "[APP] uncaught zone error: handler failed stack: "));
    }

    void aCoroutineNobodyAwaitsReportsItsError()
    {
        runGuarded([]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            throw std::runtime_error("late failure");
        }());
        QTRY_COMPARE(shown, QStringList{"late failure"});
    }

    void qtWarningsReachTheLog()
    {
        LogCapture log;
        installPlatformErrorHook();
        qWarning("a platform complaint");
        QVERIFY(log.containsPrefix(LogLevel::warning, "[APP] platform error: a platform complaint stack: "));
        qInstallMessageHandler(nullptr);
    }
};

ORVANE_QTEST_MAIN_WITH(tst_guarded_zone, GuardedZoneTest, GuardedApplication app(argc, argv);)
#include "tst_guarded_zone.moc"
