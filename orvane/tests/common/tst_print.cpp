/*
 * Checks CommonPrint, which hands a line to its sink only when it is attached and a sink is set.
 * Each payload gets an [APP] prefix, and each line gets a timestamp to the second. A line logged
 * on a worker thread reaches the sink on the thread running the test's event loop. consolePrint
 * leaves the shared commonPrint() unattached.
 */
#include "common/common_print.h"
#include "common/console_print.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>
#include <QThread>

namespace {

// One delivered line, with the thread on which the sink received it.
struct Line
{
    LogLevel level;
    QString payload;
    QString time;
    QThread *thread;
};

} // namespace

class CommonPrintTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesBeforeAttachAreDropped();
    void attachedLinesReachTheSink();
    void workerLinesAreDeliveredOnTheEventLoopThread();
    void consoleLinesNeedNoAttach();
};

void CommonPrintTest::linesBeforeAttachAreDropped()
{
    CommonPrint print;
    QList<Line> lines;
    print.setSink([&](LogLevel level, const QString &payload, const QString &time) {
        lines.append({level, payload, time, QThread::currentThread()});
    });
    // Logged with a sink set but before attach, so the sink receives nothing.
    print.log(QStringLiteral("too early"));
    QVERIFY(!print.isAttached());
    QVERIFY(lines.isEmpty());
}

void CommonPrintTest::attachedLinesReachTheSink()
{
    CommonPrint print;
    QList<Line> lines;
    print.log(QStringLiteral("no sink yet")); // neither attached nor a sink: nothing happens
    print.setAttached(true);
    // Lines logged before the sink was set are not replayed: only the two later ones arrive.
    print.log(QStringLiteral("still no sink"));
    print.setSink([&](LogLevel level, const QString &payload, const QString &time) {
        lines.append({level, payload, time, QThread::currentThread()});
    });
    print.log(QStringLiteral("started"));
    print.log(QStringLiteral("core failed"), LogLevel::warning);
    QCOMPARE(lines.size(), 2);
    // The level defaults to info.
    QCOMPARE(lines[0].level, LogLevel::info);
    QCOMPARE(lines[0].payload, QStringLiteral("[APP] started"));
    QCOMPARE(lines[1].level, LogLevel::warning);
    QCOMPARE(lines[1].payload, QStringLiteral("[APP] core failed"));
    // The time carries no milliseconds and no zone.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"))
                 .match(lines[0].time)
                 .hasMatch(),
             qPrintable(lines[0].time));
}

void CommonPrintTest::workerLinesAreDeliveredOnTheEventLoopThread()
{
    CommonPrint print;
    QList<Line> lines;
    print.setAttached(true);
    print.setSink([&](LogLevel level, const QString &payload, const QString &time) {
        lines.append({level, payload, time, QThread::currentThread()});
    });
    QThread *worker = QThread::create([&print] { print.log(QStringLiteral("from a worker"), LogLevel::error); });
    worker->start();
    // The worker has finished its log call, but the line arrives only once the event loop runs,
    // hence the QTRY below.
    QVERIFY(worker->wait(10000));
    delete worker;
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 1, 10000);
    QCOMPARE(lines[0].payload, QStringLiteral("[APP] from a worker"));
    // The sink ran on the test's thread, not on the worker.
    QCOMPARE(lines[0].thread, QThread::currentThread());
}

void CommonPrintTest::consoleLinesNeedNoAttach()
{
    consolePrint(QStringLiteral("console line from the test")); // only must not reach any log sink
    QVERIFY(!commonPrint().isAttached());
}

ORVANE_QTEST_GUILESS_MAIN(tst_common_print, CommonPrintTest)
#include "tst_print.moc"
