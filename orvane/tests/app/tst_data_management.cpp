// Clearing all data, removing orphaned files and exporting the log list, on real files, a real database and real
// preferences.

#include "app/data_management.h"
#include "common/app_path.h"
#include "common/picker.h"
#include "common/preferences.h"
#include "common/secret_store_memory.h"
#include "common/utils.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database_test_support.h"
#include "models/config.h"
#include "support/task_outcome.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace database_test;

namespace {

// Hidden entries are included and the list is sorted by name, so a leftover dotfile fails the
// comparisons and the expected lists can be written in alphabetical order.
QStringList entriesOf(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QList<Log> sampleLogs()
{
    return {Log{LogLevel::info, QStringLiteral("started"), QStringLiteral("2024-05-01 12:30:05")},
            Log{LogLevel::warning, QStringLiteral("[APP] slow"), QStringLiteral("2024-05-01 12:30:06")}};
}

} // namespace

class DataManagementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test gets new home and temp folders; TMPDIR points at the temp one so any scratch file
    // an export leaves behind shows up there.
    void init()
    {
        m_folders = std::make_unique<Folders>();
        appPath().setHomeDirOverride(home().path());
        qputenv("TMPDIR", temp().path().toUtf8());
    }

    void cleanup()
    {
        // The home override is cleared before its folder is destroyed, and the save dialog is
        // reset so a lambda that captured a finished test's locals is never called again.
        appPath().setHomeDirOverride(QString());
        m_folders.reset();
        picker().setSaveDialog({});
    }

    // The core is not running: the application deletes everything itself and never needs it.
    void clearingWithoutCoreLeavesAnEmptyDirectoryAndProtectedStore()
    {
        auto secrets = std::make_shared<MemorySecretStore>();
        Preferences store(appPath().sharedPreferencesPath(), secrets);
        Json config = Config().toJson();
        config["davProps"] = {
            {"uri", "https://dav.test"}, {"user", "me"}, {"password", "secret"}, {"fileName", "b.zip"}};
        QVERIFY(QCoro::waitFor(store.saveConfig(config)));
        QCoro::waitFor(store.writeSecret(QStringLiteral("token"), QStringLiteral("abc")));
        store.setVersion();
        // Both secrets are confirmed present first, so their absence after clearing proves that
        // clearing removed them.
        QVERIFY(secrets->contains(Preferences::davPasswordSecret) && secrets->contains("token"));

        Database database([] { return appPath().databasePath(); });
        QVERIFY(outcomeOf(database.restore({profile(1, "One")}, {}, {}, {})).ok());
        home().write("profiles/1.yaml", "proxies: []\n");
        home().write("profiles/providers/1/p.yaml", "x");
        home().write("scripts/5.js", "main");
        home().write("geoip.metadb", "geo");

        int coreCalls = 0;
        bool exited = false;
        const TaskOutcome<void> outcome =
            outcomeOf(DataManagement::clearAllData({.preferences = store,
                                                    .database = database,
                                                    .homeDir = home().path(),
                                                    .lockFilePath = appPath().lockFilePath(),
                                                    .deleteThroughCore = [&coreCalls](QString) -> QCoro::Task<QString> {
                                                        ++coreCalls;
                                                        co_return QStringLiteral("not initialized");
                                                    },
                                                    .startExit = [&exited] { exited = true; }}));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QVERIFY(exited);
        QCOMPARE(coreCalls, 0);
        // Nothing is left in home: preferences, database, profile, provider, script and geo files
        // are all gone.
        QCOMPARE(entriesOf(home().path()), QStringList());
        QVERIFY(!secrets->contains(Preferences::davPasswordSecret));
        QVERIFY(!secrets->contains("token"));
    }

    void orphanedFilesGoAndLiveOnesStay()
    {
        // Profiles 1 and 2 with their provider folders, an unrelated text file, and scripts 5 and
        // 6.
        for (const char *name :
             {"profiles/1.yaml", "profiles/2.yaml", "profiles/notes.txt", "profiles/providers/1/a.yaml",
              "profiles/providers/2/b.yaml", "scripts/5.js", "scripts/6.js"})
            home().write(name, "x");
        QStringList asked;
        const TaskOutcome<void> outcome =
            outcomeOf(DataManagement::shakingStore({1}, {5}, [&asked](QString path) -> QCoro::Task<QString> {
                asked.append(path);
                co_return QString();
            }));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QVERIFY(asked.isEmpty());
        // The orphaned profile 2, its provider folder and notes.txt are removed, while profile 1
        // and its providers stay.
        QCOMPARE(entriesOf(home().filePath("profiles")), QStringList({"1.yaml", "providers"}));
        QCOMPARE(entriesOf(home().filePath("profiles/providers")), QStringList({"1"}));
        QCOMPARE(entriesOf(home().filePath("scripts")), QStringList({"5.js"}));
    }

    void exportWritesTheLinesWhereTheUserChose_data()
    {
        QTest::addColumn<QList<Log>>("logs");
        QTest::addColumn<QByteArray>("expected");
        // Each log is written in its Log(...) form, the lines joined by a newline with none after
        // the last.
        QTest::newRow("two lines") << sampleLogs()
                                   << QByteArray("Log(logLevel: LogLevel.info, payload: started, dateTime: 2024-05-01 "
                                                 "12:30:05)\nLog(logLevel: LogLevel.warning, payload: [APP] slow, "
                                                 "dateTime: 2024-05-01 12:30:06)");
        // An empty list still saves, producing an empty file.
        QTest::newRow("no lines") << QList<Log>() << QByteArray();
    }

    void exportWritesTheLinesWhereTheUserChose()
    {
        QFETCH(QList<Log>, logs);
        QFETCH(QByteArray, expected);
        const QString destination = home().filePath("chosen.log");
        QString offeredName;
        // Stands in for the save dialog: records the file name it was offered and answers with a
        // path inside the test's home.
        picker().setSaveDialog([&](QString fileName, QString) -> QCoro::Task<std::optional<QString>> {
            offeredName = fileName;
            co_return destination;
        });
        QCOMPARE(resultOf(DataManagement::exportLogs(logs)), true);
        // The name offered to the user is the application's log file name.
        QCOMPARE(offeredName, utils().logFile());
        QCOMPARE(home().read("chosen.log"), expected);
        // The temp folder is empty again, so the scratch file used for the export has been
        // removed.
        QCOMPARE(entriesOf(temp().path()), QStringList());
    }

    void cancellingTheExportLeavesNoScratchFile()
    {
        // Returning no path is how the dialog reports that the user cancelled; the export then
        // yields false.
        picker().setSaveDialog([](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        QCOMPARE(resultOf(DataManagement::exportLogs(sampleLogs())), false);
        QCOMPARE(entriesOf(temp().path()), QStringList());
    }

private:
    struct Folders
    {
        TempFolder home;
        TempFolder temp;
    };

    // Both accessors dereference m_folders, which exists only between init and cleanup.
    TempFolder &home()
    {
        return m_folders->home;
    }
    TempFolder &temp()
    {
        return m_folders->temp;
    }

    // Fresh for every test.
    std::unique_ptr<Folders> m_folders;
};

ORVANE_QTEST_GUILESS_MAIN(tst_data_management, DataManagementTest)
#include "tst_data_management.moc"
