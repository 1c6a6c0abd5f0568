// The worker tasks besides the configuration and the groups: the log export text, the YAML text and the scan for
// files that belong to no live profile or script.

#include "common/app_path.h"
#include "core/worker_tasks.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"
#include "yaml/yaml_writer.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTest>

class WorkerTasksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Logs are joined with "\n" in list order, with no trailing newline. An empty list gives an
    // empty string.
    void encodesLogsOneALine_data()
    {
        const Log first{.logLevel = LogLevel::warning, .payload = "first", .dateTime = "2026-01-02 03:04:05"};
        const Log second{.logLevel = LogLevel::info, .payload = "second", .dateTime = "2026-01-02 03:04:06"};
        QTest::addColumn<QList<Log>>("logs");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QList<Log>{} << QString();
        QTest::newRow("one") << QList<Log>{first} << first.toString();
        QTest::newRow("two, oldest first") << QList<Log>{first, second} << first.toString() + "\n" + second.toString();
    }

    void encodesLogsOneALine()
    {
        QFETCH(QList<Log>, logs);
        QFETCH(QString, text);
        QCOMPARE(QCoro::waitFor(encodeLogsTask(logs)), text);
    }

    // The task's text must match the application's YAML writer exactly for the same value.
    void encodesYamlWithTheApplicationsWriter()
    {
        const Json value = {{"mixed-port", 7890}, {"rules", Json::array({"MATCH,DIRECT"})}};
        QCOMPARE(QCoro::waitFor(encodeYamlTask(value)), yaml().encode(value));
    }

    void findsFilesOfNoLiveProfileOrScript()
    {
        TempFolder home;
        appPath().setHomeDirOverride(home.path());
        const QString twelve = home.write("profiles/12.yaml", "a");
        const QString thirteen = home.write("profiles/13.yaml", "b");
        const QString notes = home.write("profiles/notes.txt", "c");
        home.write("profiles/providers/12/proxies/abc", "kept: inside a folder");
        home.write("profiles/providers/13/rules/def", "kept: inside a folder");
        const QString strayProvider = home.write("profiles/providers/7.yaml", "d");
        home.write("profiles/providers/12.yaml", "e");
        QVERIFY(QFile::link(twelve, home.filePath("profiles/99.yaml")));

        const QList<QString> orphans = QCoro::waitFor(shakingProfileTask({12}, {}));
        appPath().setHomeDirOverride(QString());
        QCOMPARE(QSet<QString>(orphans.cbegin(), orphans.cend()), (QSet<QString>{thirteen, notes, strayProvider}));
    }

    // Scripts are matched against the script ids only. Profile id 6 does not keep scripts/6.js,
    // while script id 5 keeps 5.js. Scanning a folder that does not exist yields an empty list.
    void scriptsAreCheckedAgainstScriptIds()
    {
        TempFolder home;
        appPath().setHomeDirOverride(home.path());
        home.write("scripts/5.js", "kept");
        const QString stale = home.write("scripts/6.js", "gone");
        const QList<QString> orphans = QCoro::waitFor(shakingProfileTask({6}, {5}));
        appPath().setHomeDirOverride(QString());
        QCOMPARE(orphans, QList<QString>{stale});
        QVERIFY(scanDirectory(home.filePath("missing"), {}).isEmpty());
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_worker_tasks, WorkerTasksTest)
#include "tst_worker_tasks.moc"
