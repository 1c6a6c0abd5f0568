#include "platform/helper_install_command.h"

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
};

namespace
{

const QString legacyRemoval = QStringLiteral("sc stop TrevikHelperService & taskkill /F /IM TrevikHelperService.exe & "
                                             "sc delete TrevikHelperService & ");

} // namespace

void HelperInstallCommandTest::windowsParameters_data()
{
    QTest::addColumn<QString>("serviceName");
    QTest::addColumn<QString>("helperPath");
    QTest::addColumn<bool>("removePresent");
    QTest::addColumn<QString>("expected");

    QTest::newRow("present service under Program Files")
        << QStringLiteral("TamskHelperService") << QStringLiteral("C:\\Program Files\\Orvane\\TamskHelperService.exe")
        << true
        << QStringLiteral("/c ") + legacyRemoval +
               QStringLiteral("taskkill /F /IM TamskHelperService.exe & sc delete TamskHelperService & "
                              "sc create TamskHelperService binPath= \"\\\"C:\\Program Files\\Orvane\\"
                              "TamskHelperService.exe\\\"\" start= auto && sc start TamskHelperService");
    QTest::newRow("no service yet: only the legacy removal")
        << QStringLiteral("TamskHelperService") << QStringLiteral("D:\\Orvane\\TamskHelperService.exe") << false
        << QStringLiteral("/c ") + legacyRemoval +
               QStringLiteral("sc create TamskHelperService binPath= \"\\\"D:\\Orvane\\TamskHelperService.exe\\\"\" "
                              "start= auto && sc start TamskHelperService");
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
    QVERIFY(parameters.has_value());
    QCOMPARE(*parameters, expected);
}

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
    QVERIFY(!platform::windowsHelperInstallParameters(QStringLiteral("TamskHelperService"), helperPath, true));
}

void HelperInstallCommandTest::linuxCommands_data()
{
    QTest::addColumn<QString>("unitPath");
    QTest::addColumn<bool>("removePresent");
    QTest::addColumn<QList<QStringList>>("expected");

    const QString pkexec = QStringLiteral("/usr/bin/pkexec");
    const QString systemctl = QStringLiteral("/usr/bin/systemctl");
    QTest::newRow("fresh install") << QStringLiteral("/opt/orvane/tamsk-helper.service") << false
                                   << QList<QStringList>{{pkexec, systemctl, QStringLiteral("enable"),
                                                          QStringLiteral("--now"),
                                                          QStringLiteral("/opt/orvane/tamsk-helper.service")}};
    QTest::newRow("present unit removed first")
        << QStringLiteral("/opt/orvane/tamsk-helper.service") << true
        << QList<QStringList>{{pkexec, systemctl, QStringLiteral("disable"), QStringLiteral("--now"),
                               QStringLiteral("tamsk-helper.service")},
                              {pkexec, systemctl, QStringLiteral("enable"), QStringLiteral("--now"),
                               QStringLiteral("/opt/orvane/tamsk-helper.service")}};
    // Blanks and shell characters stay inside their one argument: there is no shell.
    QTest::newRow("path with blanks and shell characters")
        << QStringLiteral("/home/u/My Apps/$(x);&/tamsk-helper.service") << false
        << QList<QStringList>{{pkexec, systemctl, QStringLiteral("enable"), QStringLiteral("--now"),
                               QStringLiteral("/home/u/My Apps/$(x);&/tamsk-helper.service")}};
}

void HelperInstallCommandTest::linuxCommands()
{
    QFETCH(QString, unitPath);
    QFETCH(bool, removePresent);
    QFETCH(QList<QStringList>, expected);
    QCOMPARE(platform::linuxHelperInstallCommands(QStringLiteral("/usr/bin/pkexec"),
                                                  QStringLiteral("/usr/bin/systemctl"), unitPath,
                                                  QStringLiteral("tamsk-helper.service"), removePresent),
             expected);
}

QTEST_GUILESS_MAIN(HelperInstallCommandTest)
#include "tst_helper_install_command.moc"
