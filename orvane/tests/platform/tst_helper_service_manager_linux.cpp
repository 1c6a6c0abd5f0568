// The systemd side of the helper installation, with pkexec and systemctl stand-ins on PATH that record
// the argument vectors they are given.
#include "platform/helper_service_manager.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each test gets a new directory of scripts that is also the only PATH entry, so the manager finds
// only the tools written here.
class HelperServiceManagerLinuxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void notAvailableWithoutPkexecOrSystemctl();
    void queryReadsTheUnitsState_data();
    void queryReadsTheUnitsState();
    void installRunsTheArgumentVectorsInOrder();
    void aFailedEnableFailsTheInstallation();

private:
    void writeScript(const QString &name, const QByteArray &body);
    void writeFile(const QString &name, const QByteArray &content);
    QByteArray readFile(const QString &name) const;

    // Holds the scripts, the "state" and "exit-code" files read by systemctl, the "calls" log and
    // the unit file.
    std::unique_ptr<QTemporaryDir> bin;
    // Restored in cleanup() so later tests see the real PATH again.
    QByteArray savedPath;
    // Service name, helper path and unit file path, all inside the temporary directory.
    platform::HelperServiceLocation location;
};

void HelperServiceManagerLinuxTest::init()
{
    bin = std::make_unique<QTemporaryDir>();
    QVERIFY(bin->isValid());
    savedPath = qgetenv("PATH");
    // PATH is only this directory, so deleting a script here makes that tool unfindable.
    qputenv("PATH", bin->path().toUtf8());
    // pkexec runs what it is given; systemctl answers `show` from a file and records everything else.
    writeScript(QStringLiteral("pkexec"),
                "printf 'pkexec' >> \"$(dirname \"$0\")/calls\"\n"
                "for a in \"$@\"; do printf ' [%s]' \"$a\" >> \"$(dirname \"$0\")/calls\"; done\n"
                "printf '\\n' >> \"$(dirname \"$0\")/calls\"\n"
                "PATH=\"$(dirname \"$0\"):$PATH\" exec \"$@\"\n");
    // The user and group tools record their arguments.
    for (const QString &tool : {QStringLiteral("groupadd"), QStringLiteral("usermod")})
        writeScript(tool, "printf '" + tool.toUtf8() +
                              "' >> \"$(dirname \"$0\")/calls\"\n"
                              "for a in \"$@\"; do printf ' [%s]' \"$a\" >> \"$(dirname \"$0\")/calls\"; done\n"
                              "printf '\\n' >> \"$(dirname \"$0\")/calls\"\n");
    // "show" answers with the contents of "state". Any other subcommand exits with the number in
    // "exit-code", or 0 when that file is missing, because cat fails and echo prints 0. systemctl
    // records nothing, so "calls" holds only pkexec, groupadd and usermod lines.
    writeScript(QStringLiteral("systemctl"), "if [ \"$1\" = show ]; then cat \"$(dirname \"$0\")/state\"; exit 0; fi\n"
                                             "exit $(cat \"$(dirname \"$0\")/exit-code\" 2>/dev/null || echo 0)\n");
    // The unit file only has to exist; its content is never parsed by the scripts.
    writeFile(QStringLiteral("tamsk-helper.service"), "[Service]\n");
    location = {QStringLiteral("TamskHelperService"), bin->filePath(QStringLiteral("TamskHelperService")),
                bin->filePath(QStringLiteral("tamsk-helper.service"))};
}

void HelperServiceManagerLinuxTest::cleanup()
{
    // PATH is put back before the directory is deleted.
    qputenv("PATH", savedPath);
    bin.reset();
}

void HelperServiceManagerLinuxTest::writeScript(const QString &name, const QByteArray &body)
{
    // Each script sets PATH to the system directories so printf, cat and dirname resolve normally.
    // pkexec then puts its own directory first before exec, so the tools it runs are the recording
    // ones.
    writeFile(name, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
    QFile(bin->filePath(name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void HelperServiceManagerLinuxTest::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(bin->filePath(name));
    // Truncate lets a later write of "state" or "exit-code" replace the earlier content entirely.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray HelperServiceManagerLinuxTest::readFile(const QString &name) const
{
    QFile file(bin->filePath(name));
    // A missing file reads as empty, so a log that was never written splits into one empty piece.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void HelperServiceManagerLinuxTest::notAvailableWithoutPkexecOrSystemctl()
{
    // Without pkexec the manager reports unavailable, and install fails at once with exactly one
    // warning.
    QFile::remove(bin->filePath(QStringLiteral("pkexec")));
    auto manager = platform::makeSystemHelperServiceManager();
    QVERIFY(!manager->available());
    const platform::InstallLaunch launch = QCoro::waitFor(manager->install(location, false));
    QVERIFY(!launch.ok);
    QCOMPARE(launch.warnings.size(), 1);

    // Without systemctl, the query reports absent rather than an error.
    QFile::remove(bin->filePath(QStringLiteral("systemctl")));
    QCOMPARE(QCoro::waitFor(manager->query(location)), platform::ServiceManagerState::absent);
}

void HelperServiceManagerLinuxTest::queryReadsTheUnitsState_data()
{
    QTest::addColumn<QByteArray>("show");
    QTest::addColumn<platform::ServiceManagerState>("expected");
    // LoadState not-found maps to absent and ActiveState active to running. Any other active
    // state, such as failed or activating, maps to other.
    QTest::newRow("not installed") << QByteArray("LoadState=not-found\nActiveState=inactive\n")
                                   << platform::ServiceManagerState::absent;
    QTest::newRow("running") << QByteArray("LoadState=loaded\nActiveState=active\n")
                             << platform::ServiceManagerState::running;
    QTest::newRow("failed") << QByteArray("LoadState=loaded\nActiveState=failed\n")
                            << platform::ServiceManagerState::other;
    QTest::newRow("starting") << QByteArray("LoadState=loaded\nActiveState=activating\n")
                              << platform::ServiceManagerState::other;
}

void HelperServiceManagerLinuxTest::queryReadsTheUnitsState()
{
    QFETCH(QByteArray, show);
    QFETCH(platform::ServiceManagerState, expected);
    writeFile(QStringLiteral("state"), show);
    auto manager = platform::makeSystemHelperServiceManager();
    QVERIFY(manager->available());
    QCOMPARE(QCoro::waitFor(manager->query(location)), expected);
}

void HelperServiceManagerLinuxTest::installRunsTheArgumentVectorsInOrder()
{
    auto manager = platform::makeSystemHelperServiceManager();
    // removePresent true, so the script also runs a systemctl disable, which leaves no line in
    // "calls".
    const platform::InstallLaunch launch = QCoro::waitFor(manager->install(location, true));
    QVERIFY(launch.ok);
    // One elevation: the group is created, the installing user added, the unit enabled.
    const QList<QByteArray> calls = readFile(QStringLiteral("calls")).split('\n');
    QCOMPARE(calls.size(), 4); // three lines and the empty piece after the last line feed
    // Only the start is compared, since the script text that follows is not fixed here.
    QVERIFY(calls.at(0).startsWith("pkexec [/bin/sh] [-c] ["));
    QCOMPARE(calls.at(1), QByteArray("groupadd [-f] [--] [tamsk-helper]"));
    // The user name is whoever runs the test, so only the fixed part of the line is compared.
    QVERIFY(calls.at(2).startsWith("usermod [-a] [-G] [tamsk-helper] [--] ["));
    // Even a successful install reports one warning, which carries the exit code 0.
    QCOMPARE(launch.warnings.size(), 1);
    QVERIFY(launch.warnings.at(0).endsWith(QStringLiteral(" exitCode:0")));
}

void HelperServiceManagerLinuxTest::aFailedEnableFailsTheInstallation()
{
    // Every systemctl call other than "show" now exits 1. The single warning must end with that
    // code and the install must not be ok.
    writeFile(QStringLiteral("exit-code"), "1\n");
    auto manager = platform::makeSystemHelperServiceManager();
    const platform::InstallLaunch launch = QCoro::waitFor(manager->install(location, false));
    QVERIFY(!launch.ok);
    QCOMPARE(launch.warnings.size(), 1);
    QVERIFY(launch.warnings.first().endsWith(QStringLiteral(" exitCode:1")));
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_helper_service_manager_linux, HelperServiceManagerLinuxTest)
#include "tst_helper_service_manager_linux.moc"
