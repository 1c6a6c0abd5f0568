// The Linux side of the URL-scheme and start-at-login registrations, in XDG directories of the test's own.
#include "platform/auto_launch_store.h"
#include "platform/desktop_entry.h"
#include "platform/url_scheme_registry.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <sys/stat.h>

// Each test function runs with HOME and the XDG variables pointing into a fresh temporary
// directory. init saves their previous values, and cleanup puts them back before the directory is
// deleted.
class DesktopEntriesLinuxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void execLineQuotesTheProgram_data();
    void execLineQuotesTheProgram();
    void entriesReadBackWhatWasWritten();
    void schemesBecomeTheDefaultHandlerOfTheirLinks();
    void anUnwritableApplicationsDirectoryFailsTheRegistration();
    void aRegistrationAsItStandsIsNotWrittenAgain();
    void autostartEntryIsWrittenAndRemoved();
    void aSystemEntryIsMaskedWithHidden();
    void anEntryForAnotherExecutableOrDisabledDoesNotCount();

private:
    // A path below the temporary home, usable only between init and cleanup.
    QString entry(const QString &relative) const
    {
        return home->filePath(relative);
    }
    QString readFile(const QString &path) const;

    std::unique_ptr<QTemporaryDir> home;
    // The variables' values from before init; a null value means the variable was unset and is
    // removed again in cleanup.
    QMap<QByteArray, QByteArray> savedEnvironment;
    // A path with a space in it, so every registration has to quote it.
    const QString program = QStringLiteral("/opt/Velmora Orvane/Orvane");
};

void DesktopEntriesLinuxTest::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // The system-wide directories are redirected as well, so a system entry can be planted where
    // the code under test will look for it.
    const QMap<QByteArray, QString> environment{{"HOME", home->path()},
                                                {"XDG_DATA_HOME", entry("data")},
                                                {"XDG_CONFIG_HOME", entry("config")},
                                                {"XDG_CONFIG_DIRS", entry("system-config")},
                                                {"XDG_DATA_DIRS", entry("system-data")}};
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        savedEnvironment.insert(it.key(), qgetenv(it.key()));
        qputenv(it.key(), it.value().toUtf8());
    }
}

// Restores each variable, or removes it if it was unset, and only then deletes the temporary home.
void DesktopEntriesLinuxTest::cleanup()
{
    for (auto it = savedEnvironment.cbegin(); it != savedEnvironment.cend(); ++it) {
        if (it.value().isNull())
            qunsetenv(it.key());
        else
            qputenv(it.key(), it.value());
    }
    savedEnvironment.clear();
    home.reset();
}

// Gives an empty string if the file cannot be opened.
QString DesktopEntriesLinuxTest::readFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void DesktopEntriesLinuxTest::execLineQuotesTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << "/usr/bin/Orvane"
                           << "\"/usr/bin/Orvane\" %u";
    QTest::newRow("blank") << "/opt/Velmora Orvane/Orvane"
                           << "\"/opt/Velmora Orvane/Orvane\" %u";
    QTest::newRow("shell characters") << "/opt/a\"b`c$d\\e/Orvane"
                                      << "\"/opt/a\\\"b\\`c\\$d\\\\e/Orvane\" %u";
    QTest::newRow("percent sign") << "/opt/100%/Orvane"
                                  << "\"/opt/100%%/Orvane\" %u";
}

void DesktopEntriesLinuxTest::execLineQuotesTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, line);
    QCOMPARE(platform::desktopExecLine(program, {QStringLiteral("%u")}), line);
}

// Writes an entry and reads it back: the Exec value and a value with a line break must come back
// exactly as written.
void DesktopEntriesLinuxTest::entriesReadBackWhatWasWritten()
{
    const QString path = entry("a.desktop");
    const QString exec = platform::desktopExecLine(QStringLiteral("/opt/a\\b/Orvane"));
    QVERIFY(platform::writeDesktopEntry(path, {{"Name", "Orvane"}, {"Exec", exec}, {"Comment", "two\nlines"}}));
    const QMap<QString, QString> keys = platform::readDesktopEntry(path);
    QCOMPARE(keys.value("Exec"), exec);
    QCOMPARE(keys.value("Comment"), QStringLiteral("two\nlines"));
    // On disk the backslash of the Exec quoting is escaped once more, as the format's string rules ask.
    QVERIFY(readFile(path).contains(QStringLiteral("Exec=\"/opt/a\\\\\\\\b/Orvane\"\n")));
    // The written file must be readable by its owner.
    QVERIFY(QFile::permissions(path) & QFileDevice::ReadOwner);
}

// Registers three schemes and claims them. A single hidden handler entry must list all three MIME
// types in order, each followed by ";". xdg-mime must then report that entry as the default
// handler for each scheme.
void DesktopEntriesLinuxTest::schemesBecomeTheDefaultHandlerOfTheirLinks()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        QSKIP("xdg-mime (xdg-utils) is not installed");
    for (const QString &scheme : {QStringLiteral("kelvo"), QStringLiteral("kelvometa"), QStringLiteral("trevik")})
        platform::registerUrlScheme(scheme, program);
    // Registering again changes nothing.
    platform::registerUrlScheme(QStringLiteral("kelvo"), program);
    platform::claimUrlSchemes({QStringLiteral("kelvo"), QStringLiteral("kelvometa"), QStringLiteral("trevik")});

    const QMap<QString, QString> keys =
        platform::readDesktopEntry(entry("data/applications/orvane-url-handler.desktop"));
    QCOMPARE(keys.value("MimeType"),
             QStringLiteral("x-scheme-handler/kelvo;x-scheme-handler/kelvometa;x-scheme-handler/trevik;"));
    QCOMPARE(keys.value("Exec"), QStringLiteral("\"/opt/Velmora Orvane/Orvane\" %u"));
    QCOMPARE(keys.value("NoDisplay"), QStringLiteral("true"));
    for (const QString &scheme : {QStringLiteral("kelvo"), QStringLiteral("kelvometa"), QStringLiteral("trevik")}) {
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/" + scheme});
        QVERIFY(query.waitForFinished(10'000));
        QCOMPARE(query.readAllStandardOutput().trimmed(), QByteArray("orvane-url-handler.desktop"));
    }
}

void DesktopEntriesLinuxTest::anUnwritableApplicationsDirectoryFailsTheRegistration()
{
    // A file where the data directory should be: nothing can be created below it.
    QFile blocker(entry("data"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Unlike writeDesktopEntry, which returns a bool, registerUrlScheme reports this failure by
    // throwing std::runtime_error.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, platform::registerUrlScheme(QStringLiteral("kelvo"), program));
}

void DesktopEntriesLinuxTest::aRegistrationAsItStandsIsNotWrittenAgain()
{
    // A write replaces the file (a new inode); a start that finds its entry in place leaves it alone.
    const QString path = entry("data/applications/orvane-url-handler.desktop");
    // Gives 0 when the file cannot be stat'ed, so first != 0 shows that the entry exists.
    const auto inode = [&path] {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    platform::registerUrlScheme(QStringLiteral("kelvo"), program);
    const ino_t first = inode();
    QVERIFY(first != 0);
    platform::registerUrlScheme(QStringLiteral("kelvo"), program);
    // The same inode after a second identical registration means the file was not rewritten.
    QCOMPARE(inode(), first);
    // Another executable's path is written.
    platform::registerUrlScheme(QStringLiteral("kelvo"), QStringLiteral("/opt/moved/Orvane"));
    QVERIFY(inode() != first);
    QCOMPARE(platform::readDesktopEntry(path).value("Exec"), QStringLiteral("\"/opt/moved/Orvane\" %u"));
}

// The autostart entry has no %u field code. Disabling removes the file, and disabling again with
// nothing there still returns true.
void DesktopEntriesLinuxTest::autostartEntryIsWrittenAndRemoved()
{
    const auto store = platform::makeAutoLaunchStore(QStringLiteral("Orvane"), program);
    const QString path = entry("config/autostart/Orvane.desktop");
    QVERIFY(!store->isEnabled());
    QVERIFY(store->enable());
    QVERIFY(store->isEnabled());
    const QMap<QString, QString> keys = platform::readDesktopEntry(path);
    QCOMPARE(keys.value("Exec"), QStringLiteral("\"/opt/Velmora Orvane/Orvane\""));
    QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
    QVERIFY(store->disable());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!store->isEnabled());
    QVERIFY(store->disable()); // nothing there: still as asked
}

// An entry with the same name in the system autostart directory cannot be deleted from here.
// Disabling must therefore leave a user entry with Hidden=true. Enabling again must make the store
// report itself enabled.
void DesktopEntriesLinuxTest::aSystemEntryIsMaskedWithHidden()
{
    QDir().mkpath(entry("system-config/autostart"));
    QVERIFY(platform::writeDesktopEntry(entry("system-config/autostart/Orvane.desktop"),
                                        {{"Type", "Application"}, {"Exec", "/usr/bin/Orvane"}}));
    const auto store = platform::makeAutoLaunchStore(QStringLiteral("Orvane"), program);
    QVERIFY(store->enable());
    QVERIFY(store->disable());
    QCOMPARE(platform::readDesktopEntry(entry("config/autostart/Orvane.desktop")).value("Hidden"),
             QStringLiteral("true"));
    QVERIFY(!store->isEnabled());
    QVERIFY(store->enable());
    QVERIFY(store->isEnabled());
}

void DesktopEntriesLinuxTest::anEntryForAnotherExecutableOrDisabledDoesNotCount()
{
    // The directory is created first because this test writes the entry directly, not through the
    // store.
    QDir().mkpath(entry("config/autostart"));
    const QString path = entry("config/autostart/Orvane.desktop");
    const auto store = platform::makeAutoLaunchStore(QStringLiteral("Orvane"), program);
    QVERIFY(platform::writeDesktopEntry(path, {{"Exec", "\"/old/place/Orvane\""}}));
    // An entry whose Exec names another program does not count as enabled.
    QVERIFY(!store->isEnabled());
    QVERIFY(platform::writeDesktopEntry(
        path, {{"Exec", platform::desktopExecLine(program)}, {"X-GNOME-Autostart-enabled", "false"}}));
    // The right Exec line with X-GNOME-Autostart-enabled=false does not count as enabled either.
    QVERIFY(!store->isEnabled());
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_desktop_entries_linux, DesktopEntriesLinuxTest)
#include "tst_desktop_entries_linux.moc"
