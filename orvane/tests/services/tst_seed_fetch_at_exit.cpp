// An application that ends while a seed of the backend's addresses is still being fetched: the fetch's own access
// manager goes, and its HTTP thread with it, before the application instance does. (Left running, that thread's
// next host lookup came after the instance was gone and crashed the process on its way out.)

#include "support/loopback_listener.h"
#include "support/test_registry.h"

#include "services/bff_endpoint_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {

const QString testName = QStringLiteral("tst_seed_fetch_at_exit");
const QString childArgument = QStringLiteral("--end-while-a-seed-is-fetched");
// How an access manager's HTTP thread is named to the system (its name, cut to 15 characters).
const QString accessManagerThread = QStringLiteral("QNetworkAccessM");

QStringList threadNames()
{
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

// The child: a fetch from a seed that takes the connection and never answers; the application ends meanwhile.
// Exits with 3 when an access manager's thread outlives the application instance.
int endWhileASeedIsFetched(int argc, char **argv)
{
    const LoopbackListener silent = listenOnLoopback(8);
    if (silent.socket < 0)
        return 2;
    {
        QCoreApplication application(argc, argv);
        const QString seed = QStringLiteral("http://127.0.0.1:%1/config.json").arg(silent.port);
        [[maybe_unused]] QCoro::Task<std::optional<QStringList>> fetch = fetchActiveEndpointsFromSeed(seed);
        if (!QTest::qWaitFor([] { return threadNames().contains(accessManagerThread); }, 10000))
            return 2;
        // The request on its way.
        QTest::qWait(200);
    }
    // A thread that has finished may take a moment to leave the list.
    for (int i = 0; i < 100 && threadNames().contains(accessManagerThread); ++i)
        QThread::msleep(20);
    if (threadNames().contains(accessManagerThread)) {
        std::fprintf(stderr, "an access manager's thread outlived the application instance (threads: %s)\n",
                     qPrintable(threadNames().join(QStringLiteral(", "))));
        return 3;
    }
    return 0;
}

} // namespace

class SeedFetchAtExitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aWaitingFetchEndsWithTheApplication()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {testName, childArgument});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

namespace {

int seedFetchAtExitMain(int argc, char **argv)
{
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return endWhileASeedIsFetched(argc, argv);
    QCoreApplication application(argc, argv);
    SeedFetchAtExitTest test;
    return QTest::qExec(&test, argc, argv);
}

[[maybe_unused]] const bool registered = test_registry::add("tst_seed_fetch_at_exit", seedFetchAtExitMain);

} // namespace

#include "tst_seed_fetch_at_exit.moc"
