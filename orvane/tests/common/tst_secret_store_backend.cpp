// The protected store's library is loaded on a thread of its own while the application object is made (main()).
// That thread must leave Qt alone: the first thread that makes a Qt object is taken for Qt's main thread, and an
// application object made on another one then runs with a main thread that has already ended.

#include "keychain/secret_store_backend.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <future>
#include <thread>

namespace {

QStringList &warningsBeforeTheTest()
{
    static QStringList warnings;
    return warnings;
}

} // namespace

class SecretStoreBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadingItBeforeTheApplicationLeavesTheMainThreadToMain()
    {
        QCOMPARE(warningsBeforeTheTest(), QStringList());
    }
};

int main(int argc, char **argv)
{
    qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { warningsBeforeTheTest().append(message); });
    // Loaded, and its thread still running, when the application object is made: had the load made a Qt object, that
    // thread would hold the main thread's place, and the application object says so as it is made.
    std::promise<void> loaded;
    std::promise<void> applicationMade;
    std::thread loader([&] {
        loadSecretStoreBackend();
        loaded.set_value();
        applicationMade.get_future().wait();
    });
    loaded.get_future().wait();
    QCoreApplication application(argc, argv);
    applicationMade.set_value();
    loader.join();
    qInstallMessageHandler(nullptr);
    SecretStoreBackendTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secret_store_backend.moc"
