// Start-up against what is stored: a first start stores every default; damaged or older data opens the start-up
// error screen with its message and writes nothing; a second start hands its link to the running one and ends with
// code 0. Each start runs in a process of its own.

#include "app/stored_settings.h"
#include "models/config.h"
#include "screens/shell/init_error_screen.h"
#include "support/desktop_environment.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct ProbeResult
{
    QString window;
    QString error;
    // The frames of the stack trace shown, joined by " | ".
    QString stack;
};

ProbeResult startIn(const QString &home, const QStringList &extraEnvironment = {})
{
    QProcess probe;
    QProcessEnvironment environment = isolatedDesktopEnvironment(home);
    environment.insert("ORVANE_TEST_HOME", home);
    for (const QString &variable : extraEnvironment)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(START_PROBE_PATH), {});
    probe.waitForFinished(60000);
    ProbeResult result;
    for (const QString &line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("window="))
            result.window = line.mid(7);
        else if (line.startsWith("error="))
            result.error = line.mid(6);
        else if (line.startsWith("stack="))
            result.stack = line.mid(6);
    }
    return result;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The desktop's proxy setting as the stores read it: GNOME's keys through gsettings and KDE's kioslaverc.
QString desktopProxySetting(const QProcessEnvironment &environment)
{
    QProcess gsettings;
    gsettings.setProcessEnvironment(environment);
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")});
    gsettings.waitForFinished(10000);
    return QString::fromUtf8(gsettings.readAllStandardOutput() +
                             readAll(environment.value("XDG_CONFIG_HOME") + "/kioslaverc"));
}

QByteArray storedDocument(const Json &config, int version)
{
    Json file = Json::object();
    file["orvane::config"] = config.dump();
    if (version > 0)
        file["orvane::version"] = version;
    return QByteArray::fromStdString(file.dump());
}

// The application's start offscreen, reporting its first frame, with no session bus and no display to start one.
QProcessEnvironment startWithoutABus(const QTemporaryDir &root)
{
    QProcessEnvironment environment = isolatedDesktopEnvironment(root.path());
    environment.insert("HOME", root.filePath("home"));
    environment.insert("ORVANE_REPORT_FIRST_FRAME", "1");
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

class StartUpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartStoresEveryDefault()
    {
        QTemporaryDir home;
        const ProbeResult result = startIn(home.path());
        QCOMPARE(result.window, QStringLiteral("application"));
        const Json file = Json::parse(readAll(home.filePath("shared_preferences.json")).toStdString());
        QCOMPARE(file["orvane::version"].get<int>(), 3);
        const Json stored = Json::parse(file["orvane::config"].get<std::string>());
        QCOMPARE(QString::fromStdString(stored.dump()), QString::fromStdString(Config().toJson().dump()));
        QCOMPARE(QString::fromStdString(stored["appSettingProps"]["locale"].get<std::string>()),
                 QStringLiteral("zh_CN"));
        QVERIFY(QFile::exists(home.filePath("database.sqlite")));
        // The running instance registered the URL schemes for this user.
        QVERIFY(QFile::exists(home.filePath("xdg-data/applications/orvane-url-handler.desktop")));
    }

    void aSecondStartHandsItsLinkToTheFirstAndEndsWithZero()
    {
        QTemporaryDir root;
        // The home the application itself uses under this data directory, so that both starts share one lock.
        const QString home = root.filePath("xdg-data/Orvane");
        QProcessEnvironment environment = isolatedDesktopEnvironment(root.path());
        QProcess second;
        second.setProcessEnvironment(environment);
        environment.insert("ORVANE_TEST_HOME", home);
        environment.insert("ORVANE_PROBE_SERVE", "1");
        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(QStringLiteral(START_PROBE_PATH), {});
        QByteArray said;
        const auto firstSaid = [&](const QByteArray &line) {
            said += first.readAllStandardOutput();
            return said.contains(line);
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstSaid("serving\n"), 60000);
        const QByteArray before = readAll(home + "/shared_preferences.json");

        const QString link = QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fexample.com%2Fsub");
        second.start(QStringLiteral(ORVANE_PATH), {link});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(firstSaid("requested=" + link.toUtf8() + "\n"), 10000);
        QCOMPARE(readAll(home + "/shared_preferences.json"), before);

        // The operating system's terminate request ends the running instance through the application's exit.
        first.terminate();
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }

    void aFirstStartWithoutASessionBusDrawsItsFirstFrame()
    {
        // The protected store never answers.
        QTemporaryDir root;
        QProcessEnvironment environment = startWithoutABus(root);
        QProcess application;
        application.setProcessEnvironment(environment);
        application.start(QStringLiteral(ORVANE_PATH), {});
        QByteArray said;
        const auto saidFirstFrame = [&] {
            said += application.readAllStandardError();
            return said.contains("first-frame ");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(saidFirstFrame(), said.constData(), 20000);
        application.terminate();
        QVERIFY(application.waitForFinished(30000));
        QCOMPARE(application.exitCode(), 0);
    }

    // The operating system's terminate request ends the application wherever in its start-up it comes: as main()
    // begins, before the window exists, at its first frame, while the core is being started and connected, once it
    // runs, and with a desktop bus that never answers. An ordered end, with code 0, within seconds, and no core left
    // behind.
    void aTerminateRequestEndsTheStartWhereverItComes_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("silentBus");
        QTest::newRow("as main() begins") << "at once" << false;
        QTest::newRow("while the start-up holds its data") << "data" << false;
        QTest::newRow("at the first frame") << "frame" << false;
        QTest::newRow("while the core starts") << "core" << false;
        QTest::newRow("once the core runs") << "running" << false;
        QTest::newRow("at the first frame, a bus that never answers") << "frame" << true;
        QTest::newRow("while the core starts, a bus that never answers") << "core" << true;
    }

    void aTerminateRequestEndsTheStartWhereverItComes()
    {
        QFETCH(QString, point);
        QFETCH(bool, silentBus);
        QTemporaryDir root;
        QProcessEnvironment environment = startWithoutABus(root);
        // A bus that takes every connection and answers nothing.
        QLocalServer bus;
        QList<QLocalSocket *> held;
        if (silentBus) {
            QVERIFY(bus.listen(root.filePath("bus")));
            connect(&bus, &QLocalServer::newConnection, &bus, [&] {
                while (QLocalSocket *connection = bus.nextPendingConnection())
                    held.append(connection);
            });
            environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.filePath("bus"));
        }
        QProcess application;
        application.setProcessEnvironment(environment);
        application.start(QStringLiteral(ORVANE_PATH), {});
        QVERIFY(application.waitForStarted(30000));
        const qint64 pid = application.processId();
        QByteArray said;
        const auto saidFirstFrame = [&] {
            said += application.readAllStandardError();
            return said.contains("first-frame ");
        };
        const auto cores = [pid] {
            QList<qint64> found;
            for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(entry));
                const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields[1].toLongLong() == pid &&
                    readAll(QStringLiteral("/proc/%1/comm").arg(entry)).trimmed() == "TamskCore")
                    found.append(entry.toLongLong());
            }
            return found;
        };
        // The start reaches each point within seconds; a loaded machine may take minutes, and only a start that
        // never gets there is wrong.
        constexpr int reachedBound = 180000;
        // The first lines of main() start its first threads: from then on the process hears the request.
        const auto threads = [pid] {
            return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        if (point == QStringLiteral("at once")) {
            // Looked at without pause: the request comes within moments of that point.
            QDeadlineTimer begun(reachedBound);
            while (threads() < 2)
                QVERIFY(!begun.hasExpired());
        } else if (point == QStringLiteral("data"))
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root.filePath("xdg-data/Orvane/shared_preferences.json")),
                                     reachedBound);
        else if (point == QStringLiteral("frame"))
            QTRY_VERIFY2_WITH_TIMEOUT(saidFirstFrame(), said.constData(), reachedBound);
        QList<qint64> started;
        if (point == QStringLiteral("core") || point == QStringLiteral("running")) {
            QTRY_VERIFY_WITH_TIMEOUT(!(started = cores()).isEmpty(), reachedBound);
            if (point == QStringLiteral("running"))
                QTest::qWait(3000);
        }

        application.terminate();
        QElapsedTimer clock;
        clock.start();
        // The exit puts the system proxy, the tray and the core away within seconds; a minute would be a hang.
        QVERIFY2(application.waitForFinished(60000), said.constData());
        qInfo("ended %lld ms after the request", clock.elapsed());
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(application.exitStatus(), QProcess::NormalExit);
        QCOMPARE(application.exitCode(), 0);
        for (const qint64 core : started)
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1/comm").arg(core)) ||
                                         readAll(QStringLiteral("/proc/%1/stat").arg(core)).contains(") Z "),
                                     10000);
    }

    // Starts ended as soon as they have stored their data, several at once so that each runs short of processor time,
    // with the backend's seeds named by host (each looked up by the thread of the seed's own access manager): each
    // ends in order, with code 0, whatever its start had set going.
    void startsEndedAsTheyStoreTheirDataEndWithZero()
    {
        constexpr int rounds = 3;
        constexpr int together = 4;
        const std::string closed = "http://localhost:9";
        const Json endpoints{{"base_urls", {closed}},
                             {"seed_urls", {closed + "/a.json", closed + "/b.json", closed + "/c.json"}},
                             {"default_base_url", closed}};
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<QTemporaryDir>> roots;
            std::vector<std::unique_ptr<QProcess>> starts;
            for (int i = 0; i < together; ++i) {
                roots.push_back(std::make_unique<QTemporaryDir>());
                QProcessEnvironment environment = startWithoutABus(*roots.back());
                environment.insert("ORVANE_BACKEND_OVERRIDE", QString::fromStdString(endpoints.dump()));
                starts.push_back(std::make_unique<QProcess>());
                starts.back()->setProcessEnvironment(environment);
                starts.back()->start(QStringLiteral(ORVANE_PATH), {});
            }
            std::vector<bool> requested(together, false);
            const auto endEachAsItStores = [&] {
                for (int i = 0; i < together; ++i) {
                    if (!requested[i] &&
                        (QFile::exists(roots[i]->filePath("xdg-data/Orvane/shared_preferences.json")) ||
                         starts[i]->state() == QProcess::NotRunning)) {
                        starts[i]->terminate();
                        requested[i] = true;
                    }
                }
                return std::all_of(requested.begin(), requested.end(), [](bool done) { return done; });
            };
            QTRY_VERIFY_WITH_TIMEOUT(endEachAsItStores(), 180000);
            for (const auto &start : starts) {
                // One may have ended already, while the others were waited for.
                QVERIFY(start->state() == QProcess::NotRunning || start->waitForFinished(60000));
                const QByteArray said = start->readAllStandardError();
                QVERIFY2(start->exitStatus() == QProcess::NormalExit, said.constData());
                QVERIFY2(start->exitCode() == 0, said.constData());
            }
        }
    }

    void currentSettingsOpenTheApplicationAndStayAsTheyAre()
    {
        QTemporaryDir home;
        Json config = Config().toJson();
        config["appSettingProps"]["locale"] = "en";
        const QByteArray document = storedDocument(config, 3);
        write(home.filePath("shared_preferences.json"), document);
        QCOMPARE(startIn(home.path()).window, QStringLiteral("application"));
        QCOMPARE(readAll(home.filePath("shared_preferences.json")), document);
    }

    // Without the protected store the settings still open; only the secrets are out of reach.
    void aStartWithoutTheProtectedStoreOpensTheApplication()
    {
        QTemporaryDir home;
        Json config = Config().toJson();
        config["davProps"] = {{"uri", "https://dav.test"}, {"user", "me"}, {"fileName", "b.zip"}};
        const QByteArray document = storedDocument(config, 3);
        write(home.filePath("shared_preferences.json"), document);
        const ProbeResult result = startIn(home.path(), {QStringLiteral("ORVANE_PROBE_NO_SECRET_STORE=1")});
        QCOMPARE(result.window, QStringLiteral("application"));
        QCOMPARE(readAll(home.filePath("shared_preferences.json")), document);
    }

    void dataOfTheOldestLayoutIsMigratedAndTheApplicationOpens()
    {
        QTemporaryDir home;
        const Json legacy{{"appSetting", {{"locale", "en"}}},
                          {"profiles", Json::array({{{"id", "1"}, {"label", "Old"}, {"autoUpdateDuration", 0}}})},
                          {"currentProfileId", "1"}};
        write(home.filePath("shared_preferences.json"), storedDocument(legacy, 0));
        const ProbeResult result = startIn(home.path());
        QVERIFY2(result.window == QStringLiteral("application"), qPrintable(result.error));
        const Json file = Json::parse(readAll(home.filePath("shared_preferences.json")).toStdString());
        QCOMPARE(file["orvane::version"].get<int>(), 3);
        const Json stored = Json::parse(file["orvane::config"].get<std::string>());
        QCOMPARE(QString::fromStdString(stored["appSettingProps"]["locale"].get<std::string>()), QStringLiteral("en"));
        QVERIFY(stored["currentProfileId"].is_number_integer());
        QVERIFY(QFile::exists(home.filePath("database.sqlite")));
    }

    void aKilledRunsSystemProxyComesBackWhileTheStartUpWaits_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("kde");
        QTest::addColumn<bool>("terminatedAsItBegins");
        QTest::newRow("gsettings keyfile") << "keyfile" << false << false;
        // Nothing a gsettings call sets outlives it: the run never points the desktop, and nothing is left to undo.
        QTest::newRow("gsettings memory") << "memory" << false << false;
        QTest::newRow("kioslaverc") << "memory" << true << false;
        QTest::newRow("gsettings keyfile, the start terminated as it begins") << "keyfile" << false << true;
        QTest::newRow("kioslaverc, the start terminated as it begins") << "memory" << true << true;
    }

    // The run was killed while the desktop pointed at its port; the next start gives the user's setting back at once,
    // though the protected store keeps the rest of the start-up waiting, and also when a terminate request ends it
    // as soon as it begins.
    void aKilledRunsSystemProxyComesBackWhileTheStartUpWaits()
    {
#ifndef SYSTEM_PROXY_PROBE_PATH
        QSKIP("the desktop proxy stores of this system are not gsettings and kioslaverc");
#else
        QFETCH(QString, backend);
        QFETCH(bool, kde);
        QFETCH(bool, terminatedAsItBegins);
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            QSKIP("gsettings is not installed");
        QTemporaryDir root;
        const QString home = root.filePath("xdg-data/Orvane");
        const QString journal = home + "/system_proxy_journal.json";
        QProcessEnvironment environment = isolatedDesktopEnvironment(root.path());
        // No session bus: nothing reaches the machine's own desktop settings.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), backend);
        const QString kioslaverc = root.filePath("xdg-config/kioslaverc");
        QVERIFY(QDir().mkpath(root.filePath("xdg-config")));
        if (kde)
            write(kioslaverc, "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp.example 3128\n");
        QProcess gsettings;
        gsettings.setProcessEnvironment(environment);
        gsettings.start(QStringLiteral("gsettings"),
                        {"set", "org.gnome.system.proxy.http", "host", "'proxy.corp.example'"});
        QVERIFY(gsettings.waitForFinished(10000));
        if (gsettings.exitCode() != 0)
            QSKIP("the org.gnome.system.proxy schema is not installed");
        const QString usersOwn = desktopProxySetting(environment);

        QProcess killed;
        killed.setProcessEnvironment(environment);
        QStringList arguments{journal, QStringLiteral("7890"), kde ? QStringLiteral("kde") : QStringLiteral("gnome")};
        if (kde)
            arguments << kioslaverc;
        QVERIFY(QDir().mkpath(home));
        killed.start(QStringLiteral(SYSTEM_PROXY_PROBE_PATH), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(killed.canReadLine() || killed.state() == QProcess::NotRunning, 20000);
        const bool pointed = killed.readLine().trimmed() == "pointed";
        QCOMPARE(pointed, backend == QStringLiteral("keyfile") || kde);
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished());
        QCOMPARE(desktopProxySetting(environment) == usersOwn, !pointed);
        QCOMPARE(QFile::exists(journal), pointed);

        // Stored WebDAV settings: their password is read from the protected store, which never answers here (a
        // first start no longer asks it anything).
        Json config = Config().toJson();
        config["davProps"] = Json{{"uri", "https://dav.example"}, {"user", "me"}, {"fileName", "backup.zip"}};
        write(home + "/shared_preferences.json", storedDocument(config, 3));
        if (terminatedAsItBegins) {
            QProcess application;
            application.setProcessEnvironment(environment);
            application.start(QStringLiteral(ORVANE_PATH), {});
            QVERIFY(application.waitForStarted(30000));
            // Looked at without pause: the request comes as the first lines of main() start its first threads.
            const QString tasks = QStringLiteral("/proc/%1/task").arg(application.processId());
            QDeadlineTimer begun(180000);
            while (QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() < 2)
                QVERIFY(!begun.hasExpired());
            application.terminate();
            QVERIFY(application.waitForFinished(60000));
            QCOMPARE(application.exitStatus(), QProcess::NormalExit);
            QCOMPARE(application.exitCode(), 0);
            QVERIFY(!QFile::exists(journal));
            QCOMPARE(desktopProxySetting(environment), usersOwn);
            return;
        }
        QProcess next;
        environment.insert("ORVANE_TEST_HOME", home);
        environment.insert("ORVANE_PROBE_STALLED_SECRET_STORE", "1");
        next.setProcessEnvironment(environment);
        next.start(QStringLiteral(START_PROBE_PATH), {});
        QVERIFY(next.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(journal), 20000);
        QCOMPARE(desktopProxySetting(environment), usersOwn);
        QCOMPARE(next.state(), QProcess::Running);
        QVERIFY2(!next.canReadLine(), "the start-up waits on the protected store");
        next.kill();
        next.waitForFinished();
#endif
    }

    void unusableDataOpensTheErrorScreenAndWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("message");
        const QString damaged = QString::fromLatin1(damagedDataMessage);
        QTest::newRow("document is not JSON")
            << QByteArray("{\"orvane::version\": 3, \"orvane::config\": \"{broken\"}") << damaged;
        QTest::newRow("document is an array")
            << QByteArray("{\"orvane::version\": 3, \"orvane::config\": \"[]\"}") << damaged;
        QTest::newRow("version is not a number")
            << QByteArray("{\"orvane::version\": \"3\", \"orvane::config\": \"{}\"}") << damaged;
        Json wrongType = Config().toJson();
        wrongType["networkProps"]["systemProxy"] = "yes";
        QTest::newRow("field of the wrong type") << storedDocument(wrongType, 3) << damaged;
        QTest::newRow("older version with a rule of the wrong type")
            << storedDocument(Json{{"rules", Json::array({{{"id", 5}, {"value", "MATCH,DIRECT"}}})}}, 0) << damaged;
    }

    void unusableDataOpensTheErrorScreenAndWritesNothing()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, message);
        QTemporaryDir home;
        write(home.filePath("shared_preferences.json"), document);
        const ProbeResult result = startIn(home.path());
        QCOMPARE(result.window, QStringLiteral("initErrorScreen"));
        QCOMPARE(result.error, message);
        // The stack where the error was thrown.
        QVERIFY2(result.stack.startsWith("#0 ") && result.stack.contains(" | #1 "), qPrintable(result.stack));
        QCOMPARE(readAll(home.filePath("shared_preferences.json")), document);
        QVERIFY(!QFile::exists(home.filePath("database.sqlite")));
    }

    void aPreferencesFileThatIsNotJsonOpensTheApplicationAndWritesNothing()
    {
        // The controller's start-up chain then offers to delete it (tst_damaged_preferences).
        const QByteArray document("{\"orvane::config\": ");
        QTemporaryDir home;
        write(home.filePath("shared_preferences.json"), document);
        const ProbeResult result = startIn(home.path());
        QCOMPARE(result.window, QStringLiteral("application"));
        QCOMPARE(readAll(home.filePath("shared_preferences.json")), document);
    }

    void theErrorScreenShowsItsIconsFromTheMaterialFont()
    {
        InitErrorScreen screen("broken", QString());
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto *icon = screen.findChild<QLabel *>("warningIcon");
        QVERIFY(icon);
        QCOMPARE(icon->font().family(), QStringLiteral("Material Icons"));
        // Drawn in the error colour: its strongest red pixels.
        const QImage drawn = icon->grab().toImage();
        int errorPixels = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                errorPixels +=
                    std::abs(pixel.red() - 0xB3) + std::abs(pixel.green() - 0x26) + std::abs(pixel.blue() - 0x1E) < 30;
            }
        }
        QVERIFY2(errorPixels > 50, qPrintable(QString::number(errorPixels)));
        QVERIFY(!screen.findChild<QPushButton *>("copyDetails")->icon().isNull());
    }

    void theErrorScreenCopiesItsDetails()
    {
        InitErrorScreen screen("line one\nline two", QString());
        screen.show();
        QTest::mouseClick(screen.findChild<QPushButton *>("copyDetails"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("=== ERROR ===\nline one\nline two\n\n=== STACK TRACE ===\n"));
        QVERIFY(screen.findChild<QLabel *>("snackBar")->isVisible());
        QCOMPARE(screen.findChild<QLabel *>("errorText")->text(), QStringLiteral("line one\nline two"));
        QVERIFY(screen.findChild<QLabel *>("errorText")->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Twice: the same text, the bar shown again.
        QTest::mouseClick(screen.findChild<QPushButton *>("copyDetails"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("=== ERROR ===\nline one\nline two\n\n=== STACK TRACE ===\n"));
        QVERIFY(screen.findChild<QLabel *>("snackBar")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.findChild<QLabel *>("snackBar")->isVisible(), 4000);
    }
};

ORVANE_QTEST_MAIN(tst_start_up, StartUpTest)
#include "tst_start_up.moc"
