/*
 * Tests the builders that turn a service name, helper path and removal flag into install commands.
 * On Windows the result is a single cmd "/c" parameter string. It removes the legacy service,
 * optionally removes the present one, then runs sc create and sc start. A path that cmd would
 * interpret, or an empty one, yields no value. On Linux the result is a single pkexec argument
 * vector: a fixed /bin/sh script followed by each value as a separate positional argument. The
 * last test runs that script with recording tools first on PATH. It checks the call order and that
 * shell characters in a path or user name are never executed.
 */
#include "platform/helper_install_command.h"
#include "support/test_registry.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class HelperInstallCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsParameters_data();
    void windowsParameters();
    void windowsRefusesPathsCmdWouldInterpret_data();
    void windowsRefusesPathsCmdWouldInterpret();
    void linuxCommands_data();
    void linuxCommands();
    void linuxScriptRunsItsStepsWithTheArgumentsAsGiven();
};

namespace {

// Steps joined with "&" run whether or not the one before failed, so a missing legacy service does
// not stop the install. This prefix is expected whenever the service name differs from the legacy
// one.
const QString legacyRemoval = QStringLiteral("sc stop TrevikHelperService & taskkill /F /IM TrevikHelperService.exe & "
                                             "sc delete TrevikHelperService & ");

} // namespace

void HelperInstallCommandTest::windowsParameters_data()
{
    QTest::addColumn<QString>("serviceName");
    QTest::addColumn<QString>("helperPath");
    QTest::addColumn<bool>("removePresent");
    QTest::addColumn<QString>("expected");

    // With removePresent true, taskkill and sc delete for the current name follow the legacy part.
    // The binPath value becomes "\"C:\Program Files\Orvane\TamskHelperService.exe\"": escaped
    // quotes inside the outer ones keep the blank inside the path. "&&" runs sc start only if sc
    // create succeeded.
    QTest::newRow("present service under Program Files")
        << QStringLiteral("TamskHelperService") << QStringLiteral("C:\\Program Files\\Orvane\\TamskHelperService.exe")
        << true
        << QStringLiteral("/c ") + legacyRemoval +
               QStringLiteral("taskkill /F /IM TamskHelperService.exe & sc delete TamskHelperService & "
                              "sc create TamskHelperService binPath= \"\\\"C:\\Program Files\\Orvane\\"
                              "TamskHelperService.exe\\\"\" start= auto && sc start TamskHelperService");
    // removePresent false drops the removal of the current name but keeps the legacy prefix.
    QTest::newRow("no service yet: only the legacy removal")
        << QStringLiteral("TamskHelperService") << QStringLiteral("D:\\Orvane\\TamskHelperService.exe") << false
        << QStringLiteral("/c ") + legacyRemoval +
               QStringLiteral("sc create TamskHelperService binPath= \"\\\"D:\\Orvane\\TamskHelperService.exe\\\"\" "
                              "start= auto && sc start TamskHelperService");
    // When the name is the legacy one, no separate legacy prefix is added, so the service is
    // stopped and deleted only once.
    QTest::newRow("legacy service name: no legacy removal")
        << QStringLiteral("TrevikHelperService") << QStringLiteral("C:\\Apps\\Trevik\\TrevikHelperService.exe") << true
        << QStringLiteral(
               "/c taskkill /F /IM TrevikHelperService.exe & sc delete TrevikHelperService & "
               "sc create TrevikHelperService binPath= \"\\\"C:\\Apps\\Trevik\\TrevikHelperService.exe\\\"\" "
               "start= auto && sc start TrevikHelperService");
    QTest::newRow("non-ASCII folder")
        << QStringLiteral("TamskHelperService") << QStringLiteral("C:\\用户\\Orvane\\TamskHelperService.exe") << false
        << QStringLiteral("/c ") + legacyRemoval +
               QStringLiteral("sc create TamskHelperService binPath= \"\\\"C:\\用户\\Orvane\\TamskHelperService.exe"
                              "\\\"\" start= auto && sc start TamskHelperService");
    // Parentheses and blanks sit inside the quoted binPath, so they are accepted and copied
    // unchanged.
    QTest::newRow("parentheses and blanks are plain text to cmd")
        << QStringLiteral("TamskHelperService")
        << QStringLiteral("C:\\Program Files (x86)\\O v\\TamskHelperService.exe") << false
        << QStringLiteral("/c ") + legacyRemoval +
               QStringLiteral("sc create TamskHelperService binPath= \"\\\"C:\\Program Files (x86)\\O v\\"
                              "TamskHelperService.exe\\\"\" start= auto && sc start TamskHelperService");
}

void HelperInstallCommandTest::windowsParameters()
{
    QFETCH(QString, serviceName);
    QFETCH(QString, helperPath);
    QFETCH(bool, removePresent);
    QFETCH(QString, expected);
    const std::optional<QString> parameters =
        platform::windowsHelperInstallParameters(serviceName, helperPath, removePresent);
    // Checked first so the dereference on the next line is only reached when there is a value.
    QVERIFY(parameters.has_value());
    QCOMPARE(*parameters, expected);
}

// Each row holds one character cmd would act on (&, %, |, ^, !, ", line feed), plus the empty
// path.
void HelperInstallCommandTest::windowsRefusesPathsCmdWouldInterpret_data()
{
    QTest::addColumn<QString>("helperPath");
    QTest::newRow("ampersand") << QStringLiteral("C:\\Tom & Jerry\\TamskHelperService.exe");
    QTest::newRow("percent") << QStringLiteral("C:\\%TEMP%\\TamskHelperService.exe");
    QTest::newRow("pipe") << QStringLiteral("C:\\a|b\\TamskHelperService.exe");
    QTest::newRow("caret") << QStringLiteral("C:\\a^b\\TamskHelperService.exe");
    QTest::newRow("exclamation") << QStringLiteral("C:\\hi!\\TamskHelperService.exe");
    QTest::newRow("quote") << QStringLiteral("C:\\a\"b\\TamskHelperService.exe");
    QTest::newRow("line feed") << QStringLiteral("C:\\a\nb\\TamskHelperService.exe");
    QTest::newRow("empty") << QString();
}

void HelperInstallCommandTest::windowsRefusesPathsCmdWouldInterpret()
{
    QFETCH(QString, helperPath);
    // The service name is a valid one, so the refusal comes from the path alone.
    QVERIFY(!platform::windowsHelperInstallParameters(QStringLiteral("TamskHelperService"), helperPath, true));
}

void HelperInstallCommandTest::linuxCommands_data()
{
    QTest::addColumn<QString>("unitPath");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<bool>("removePresent");

    QTest::newRow("fresh install") << QStringLiteral("/opt/orvane/tamsk-helper.service") << QStringLiteral("ada")
                                   << false;
    QTest::newRow("present unit removed first")
        << QStringLiteral("/opt/orvane/tamsk-helper.service") << QStringLiteral("ada") << true;
    // Both the unit path and the user name contain blanks, ";", "$(...)" and, in the path, "&".
    // These would be commands if they reached the shell as script text.
    QTest::newRow("path and name with blanks and shell characters")
        << QStringLiteral("/home/u/My Apps/$(x);&/tamsk-helper.service") << QStringLiteral("a b;$(id)") << false;
}

void HelperInstallCommandTest::linuxCommands()
{
    QFETCH(QString, unitPath);
    QFETCH(QString, userName);
    QFETCH(bool, removePresent);
    // pkexec and systemctl are passed as absolute paths, and each appears verbatim in the vector.
    const QList<QStringList> commands =
        platform::linuxHelperInstallCommands(QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/usr/bin/systemctl"),
                                             unitPath, QStringLiteral("tamsk-helper.service"), userName, removePresent);
    // One elevation; every value is an argument of its own after the fixed script, never part of it.
    QCOMPARE(commands.size(), 1);
    const QStringList &command = commands.first();
    // Element 3 is the script itself; it is not compared exactly, only checked below not to
    // contain the values.
    QCOMPARE(command.mid(0, 3),
             (QStringList{QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/bin/sh"), QStringLiteral("-c")}));
    // After the script come "sh" as $0, the systemctl path, "1" or "0" for removal, the unit name,
    // the group name, the user name and the unit path. Here the group name is the unit name
    // without ".service".
    QCOMPARE(command.mid(4),
             (QStringList{QStringLiteral("sh"), QStringLiteral("/usr/bin/systemctl"),
                          removePresent ? QStringLiteral("1") : QStringLiteral("0"),
                          QStringLiteral("tamsk-helper.service"), QStringLiteral("tamsk-helper"), userName, unitPath}));
    // Since neither value is in the script text, sh can only see them as "$N" arguments and never
    // parses them as code.
    QVERIFY(!command.at(3).contains(userName));
    QVERIFY(!command.at(3).contains(unitPath));
}

void HelperInstallCommandTest::linuxScriptRunsItsStepsWithTheArgumentsAsGiven()
{
    // The script itself, with stand-ins for the system tools that record their arguments.
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString log = directory.filePath(QStringLiteral("calls.txt"));
    // Each tool appends its name and "$*" to calls.txt. "$*" joins arguments with blanks, so shell
    // characters are logged literally.
    for (const QString &tool : {QStringLiteral("groupadd"), QStringLiteral("usermod"), QStringLiteral("systemctl")}) {
        QFile file(directory.filePath(tool));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(tool, log).toUtf8());
        file.close();
        // Owner-only permissions are enough for the test process to run them.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // If this path were ever evaluated by the shell, $(touch x) would create "x" in the working
    // directory, which the last check looks for.
    const QString unitPath = QStringLiteral("/home/u/My Apps/$(touch x)/tamsk-helper.service");
    // The elevation program is never started: the process below runs element 1 (/bin/sh) with the
    // rest, skipping pkexec.
    const QStringList command = platform::linuxHelperInstallCommands(
                                    QStringLiteral("pkexec"), directory.filePath(QStringLiteral("systemctl")), unitPath,
                                    QStringLiteral("tamsk-helper.service"), QStringLiteral("a b;$(id)"), true)
                                    .first();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The temporary directory comes first, so groupadd and usermod resolve to the recording
    // scripts. systemctl is reached through the absolute path passed above.
    environment.insert(QStringLiteral("PATH"), directory.path() + QStringLiteral(":/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    // A stray "touch x" would land here, where the last check looks for it.
    process.setWorkingDirectory(directory.path());
    process.start(command.at(1), command.mid(2));
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    QFile calls(log);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    // Expected order with removal on: disable the present unit, create the group (-f tolerates an
    // existing one), add the user, enable the unit by path. "--" before every value stops it being
    // read as an option.
    QCOMPARE(QString::fromUtf8(calls.readAll()),
             QStringLiteral("systemctl disable --now -- tamsk-helper.service\n"
                            "groupadd -f -- tamsk-helper\n"
                            "usermod -a -G tamsk-helper -- a b;$(id)\n"
                            "systemctl enable --now -- /home/u/My Apps/$(touch x)/tamsk-helper.service\n"));
    // No file means $(touch x) was passed as text and never ran.
    QVERIFY(!QFile::exists(directory.filePath(QStringLiteral("x"))));
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_helper_install_command, HelperInstallCommandTest)
#include "tst_helper_install_command.moc"
