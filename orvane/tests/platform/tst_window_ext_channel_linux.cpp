// The termination signals reach the event loop as "shouldTerminate" calls of the window_ext channel.
#include "platform/window_ext_channel.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class WindowExtChannelLinuxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aTerminationSignalBecomesShouldTerminate_data();
    void aTerminationSignalBecomesShouldTerminate();
    void aBurstOfSignalsIsOneCall();
};

void WindowExtChannelLinuxTest::aTerminationSignalBecomesShouldTerminate_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void WindowExtChannelLinuxTest::aTerminationSignalBecomesShouldTerminate()
{
    QFETCH(int, signal);
    const auto channel = platform::makeWindowExtChannel();
    QSignalSpy called(channel.get(), &platform::WindowExtChannel::called);
    std::raise(signal); // the process lives on: the handler only writes to the pipe
    QTRY_COMPARE(called.count(), 1);
    QCOMPARE(called.at(0).at(0).toString(), QStringLiteral("shouldTerminate"));
}

void WindowExtChannelLinuxTest::aBurstOfSignalsIsOneCall()
{
    const auto channel = platform::makeWindowExtChannel();
    QSignalSpy called(channel.get(), &platform::WindowExtChannel::called);
    std::raise(SIGTERM);
    std::raise(SIGTERM);
    QTRY_VERIFY(called.count() >= 1);
    // A second call would come from the pipe's next readiness, which nothing the test can queue is ordered after:
    // some turns of the loop show it.
    QTest::qWait(50);
    QCOMPARE(called.count(), 1);
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_window_ext_channel_linux, WindowExtChannelLinuxTest)
#include "tst_window_ext_channel_linux.moc"
