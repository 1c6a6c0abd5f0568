// A preferences file that is not JSON: the application opens on the defaults and, once the controller takes over,
// asks whether to delete the file; a confirmation deletes it, and the application leaves through its orderly exit.

#include "app/app_controller.h"
#include "app/proxy_client.h"
#include "app/system_controller_ext.h"
#include "common/app_path.h"
#include "common/secret_store_memory.h"
#include "database/database.h"
#include "l10n/app_localizations.h"
#include "manager/start_up.h"
#include "support/desktop_environment.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

class DamagedPreferencesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir desktop;
    // Holds the started window and its controller, so the whole application stays alive for the
    // tests; cleanupTestCase drops it by assigning an empty StartedApplication.
    StartedApplication started;
    // Collects every code passed to the replaced exitProcess, so the test sees the exit without
    // the test process ending.
    QList<int> exits;

private Q_SLOTS:
    void initTestCase()
    {
        // The home directory and desktop environment are redirected to temporary folders before
        // anything reads them, so the damaged file is written where the application will look.
        appPath().setHomeDirOverride(home.path());
        isolateDesktopEnvironment(desktop.path());
        setProxyClient(nullptr);
        QFile file(appPath().sharedPreferencesPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An object whose one key has no value, so parsing the preferences fails rather than
        // reading a partial config.
        file.write("{\"orvane::config\": ");
        file.close();
        started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        QVERIFY(!started.failed);
        // The main window still opens despite the unreadable file, since the application falls
        // back to its defaults.
        QCOMPARE(started.window->objectName(), QStringLiteral("application"));
        SystemServices &services = systemControllerExt().services();
        // Ending the core becomes an immediate no-op, so the orderly exit can finish with no core
        // to stop.
        services.destroyCore = []() -> QCoro::Task<void> { co_return; };
        services.exitProcess = [this](int code) { exits << code; };
    }

    void cleanupTestCase()
    {
        // The controller is detached before the window goes, and the database is closed last.
        appController().detach();
        started = StartedApplication();
        database().close();
    }

    void confirmingDeletesTheFileThenTheApplicationExits()
    {
        const QString path = appPath().sharedPreferencesPath();
        started.window->show();
        // The dialog only appears once the window is shown and the controller takes over, so its
        // label is polled for rather than expected at once.
        QTRY_VERIFY_WITH_TIMEOUT(started.window->findChild<QLabel *>("messageText"), 10000);
        QCOMPARE(started.window->findChild<QLabel *>("messageText")->text(), appLocalizations().cacheCorrupt());
        QCOMPARE(started.window->findChild<QLabel *>("dialogTitle")->text(), appLocalizations().tip());
        // Before the confirmation, the file still exists and no exit has been requested.
        QVERIFY(QFile::exists(path));
        QVERIFY(exits.isEmpty());
        QTest::mouseClick(started.window->findChild<QAbstractButton *>("confirmButton"), Qt::LeftButton);
        // Code 0 shows the application left through its orderly exit rather than a failing one.
        QTRY_COMPARE(exits, QList<int>{0});
        QVERIFY(!QFile::exists(path));
    }
};

ORVANE_QTEST_MAIN(tst_damaged_preferences, DamagedPreferencesTest)
#include "tst_damaged_preferences.moc"
