// A user's first hour, end to end: the real application root, the real core, the fixture backend whose demo
// configuration names tinyproxy (http) and microsocks (socks5) on loopback, a local origin, and the desktop's proxy
// setting in GNOME's gsettings (keyfile backend under a private XDG folder and D-Bus session; the machine's own
// settings are never read or written). Every step is driven through the widgets by name, and checked both on the
// screen and in what the system did; grabs of each step land in /tmp/grabs/journey.
//
// The last step needs a run that is killed while it points the desktop: this same program, started again with
// JOURNEY_KILLED_RUN_HOME, plays it (signs in, presses the power button, says "pointed" and waits); then the
// application itself (build/bin/Orvane) starts over the same folders and must give the user's setting back.

#include "../core/core_test_support.h"
#include "app/core_lifecycle.h"
#include "app/groups_refresh.h"
#include "app/system_controller_ext.h"
#include "desktop/tray.h"
#include "manager/application.h"
#include "manager/desktop_managers.h"
#include "manager/window_feedback.h"
#include "providers/app_state_providers.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "screens/auth/bff_auth.h"
#include "screens/auth/login_screen.h"
#include "screens/dashboard/glow_power_button.h"
#include "screens/lines/dashboard_proxies_section.h"
#include "screens/lines/proxy_list_model.h"
#include "screens/shell/auth_gate.h"
#include "services/bff_test_support.h"
#include "services/fixture_backend_process.h"
#include "services/probe_endpoints.h"
#include "services/request.h"
#include "sign_in_test_support.h"
#include "support/desktop_environment.h"
#include "support/local_upstreams.h"
#include "support/real_root_fixture.h"
#include "support/shown_notices.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"
#include "widgets/status_manager.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace {

const QString journeyHttpLine = QStringLiteral("香港 01");
const QString journeySocksLine = QStringLiteral("日本 01");
const char *const killedRunHomeVariable = "JOURNEY_KILLED_RUN_HOME";

QString gsettings(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Every key of the desktop's proxy setting, as the browsers read it.
QString desktopProxySetting()
{
    return gsettings({QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")});
}

// The proxy address the desktop names for http, e.g. "127.0.0.1:7890"; empty unless the mode is manual.
QString desktopHttpProxy()
{
    if (gsettings({"get", "org.gnome.system.proxy", "mode"}) != QStringLiteral("'manual'"))
        return {};
    QString host = gsettings({"get", "org.gnome.system.proxy.http", "host"});
    host.remove(QLatin1Char('\''));
    return host + QLatin1Char(':') + gsettings({"get", "org.gnome.system.proxy.http", "port"});
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The TamskCore processes this process started.
QList<pid_t> coreProcesses()
{
    QList<pid_t> found;
    QDirIterator entries(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString folder = entries.next();
        bool numeric = false;
        const pid_t pid = entries.fileName().toInt(&numeric);
        if (!numeric)
            continue;
        // "pid (comm) state ppid ..."
        const QString stat = readText(folder + QStringLiteral("/stat"));
        const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
        const QStringList rest = stat.mid(close + 2).split(QLatin1Char(' '));
        if (stat.contains(QStringLiteral("(TamskCore)")) && rest.size() > 1 && rest.at(1).toInt() == getpid() &&
            rest.at(0) != QStringLiteral("Z"))
            found.append(pid);
    }
    return found;
}

bool saveJourneyGrab(QWidget &widget, const QString &name)
{
    QDir out(QStringLiteral("/tmp/grabs/journey"));
    return out.mkpath(QStringLiteral(".")) && widget.grab().save(out.filePath(name + QStringLiteral(".png")));
}

} // namespace

class JourneyTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir root;
    QProcess sessionBus;
    FixtureBackendProcess backend;
    FixtureServerProcess ipInfo;
    Peer tinyproxy;
    Peer microsocks;
    Origin origin;
    std::unique_ptr<RealRootFixture> app;
    quint16 mixedPort = 0;
    QString usersOwnSetting;
    QList<int> exits;
    // The first step that failed. Each step starts where the one before left the application, so the steps after
    // it are skipped rather than failed on what it left undone.
    QString failedStep;

    bool killedRun() const
    {
        return qEnvironmentVariableIsSet(killedRunHomeVariable);
    }
    QString tinyproxyLog() const
    {
        return root.filePath(QStringLiteral("tinyproxy.log"));
    }
    QString microsocksLog() const
    {
        return root.filePath(QStringLiteral("microsocks.log"));
    }
    AuthGate *gate()
    {
        return signInNavigator() ? qobject_cast<AuthGate *>(signInNavigator()->currentPage()) : nullptr;
    }
    LoginScreen *loginScreen()
    {
        return gate() ? qobject_cast<LoginScreen *>(gate()->currentPage()) : nullptr;
    }
    template <typename T = QWidget>
    T *onScreen(const QString &name)
    {
        return app->root().findChild<T *>(name);
    }
    QString mixedAddress() const
    {
        return QStringLiteral("127.0.0.1:%1").arg(mixedPort);
    }
    // Starts the upstreams the demo configuration names, each writing a log of the connections it made.
    bool startUpstreams()
    {
        tinyproxy.port = test_ports::freeLoopbackPort();
        const QString config = root.filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Connect\n"
                                  "LogFile \"%2\"\n")
                       .arg(tinyproxy.port)
                       .arg(tinyproxyLog())
                       .toUtf8());
        file.close();
        microsocks.port = test_ports::freeLoopbackPort();
        return tinyproxy.start(QStringLiteral("tinyproxy"), {"-d", "-c", config}) &&
               microsocks.start(QStringLiteral("sh"),
                                {"-c", QStringLiteral("exec microsocks -i 127.0.0.1 -p %1 2>>'%2'")
                                           .arg(microsocks.port)
                                           .arg(microsocksLog())});
    }

    // A private session bus and GNOME's keyfile backend under the test's own XDG folders.
    bool isolateDesktop()
    {
        isolateDesktopEnvironment(root.path());
        qputenv("HOME", root.filePath(QStringLiteral("home")).toUtf8());
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qunsetenv("XDG_CURRENT_DESKTOP");
        sessionBus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!sessionBus.waitForReadyRead(10000))
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.readLine().trimmed());
        return true;
    }

    // How many of the origin's requests the upstream with that log carried (tinyproxy and microsocks both log the
    // address they connect to).
    qsizetype carriedToOrigin(const QString &log) const
    {
        return readText(log).count(QStringLiteral("127.0.0.1:%1").arg(origin.serverPort()));
    }

    // Requests through the desktop's proxy until one is answered and `settled` holds after it, for fifteen seconds
    // at most. The core takes a mode or line change a moment after the switch shows it, and a change closes the
    // connections open at that moment, so a request cut meanwhile is tried again.
    bool requestUntil(const QString &path, const std::function<bool()> &settled)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            if (requestThroughTheDesktopsProxy(path) == "origin-ok") {
                if (settled())
                    return true;
            } else {
                qWarning("request %s failed: %s", qPrintable(path), lastCurlError.constData());
            }
            QTest::qWait(200);
        } while (clock.elapsed() < 30000);
        return false;
    }

    // A request made as a browser does with the desktop's setting: read it back, then `curl -x`. The answer's body.
    QByteArray requestThroughTheDesktopsProxy(const QString &path)
    {
        const QString proxy = desktopHttpProxy();
        if (proxy.isEmpty())
            return {};
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {"-sS", "--max-time", "10", "-x", QStringLiteral("http://") + proxy,
                    QStringLiteral("http://127.0.0.1:%1%2").arg(origin.serverPort()).arg(path)});
        // The origin answers on this thread: keep the event loop running until curl is done.
        QElapsedTimer clock;
        clock.start();
        while (curl.state() != QProcess::NotRunning && clock.elapsed() < 15000)
            QTest::qWait(10);
        lastCurlError = curl.readAllStandardError();
        return curl.readAllStandardOutput();
    }
    QByteArray lastCurlError;

    // The card of `line` in the dashboard's line section, clicked on its name.
    void chooseLine(const QString &line)
    {
        auto *section = onScreen<DashboardProxiesSection>(QStringLiteral("dashboardProxiesSection"));
        QVERIFY(section);
        auto *list = section->findChild<QListView *>(QStringLiteral("linesList"));
        const ProxyListModel &model = *section->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (index.data(ProxyListModel::NameRole).toString() != line)
                continue;
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).topLeft() + QPoint(20, 15));
            QTRY_VERIFY(index.data(ProxyListModel::SelectedRole).toBool());
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no card for ") + line));
    }

    // Once the dashboard is ready for it (the lines loaded), as a user waits for the button to light up.
    void pressPowerButton()
    {
        auto *button = onScreen<GlowPowerButton>(QStringLiteral("glowPowerButton"));
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabledState(), 30000);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    QString runState()
    {
        const NetworkDetectionState detection = app->container().read(networkDetectionProvider);
        return QStringLiteral("running %1, switch %2, checking %3, reachable %4")
            .arg(app->container().read(isStartProvider))
            .arg(app->container().read(networkSettingProvider).systemProxy)
            .arg(detection.isCheckingLine)
            .arg(detection.isReachable);
    }
    QString centerStatus()
    {
        return onScreen<QLabel>(QStringLiteral("centerStatusText"))->text();
    }

    // The tray menu's item for `action`, triggered as a click on it would.
    void chooseInTrayMenu(TrayAction action)
    {
        auto *manager = app->root().findChild<TrayManager *>(QStringLiteral("trayManager"));
        QVERIFY(manager);
        const Tray &tray = manager->tray();
        for (const TrayMenuItem &item : tray.items()) {
            if (item.action != action)
                continue;
            for (QAction *entry : tray.menu()->actions())
                if (entry->data().toInt() == item.id) {
                    entry->trigger();
                    return;
                }
        }
        QFAIL("no such tray menu item");
    }

    void signInWith(const QString &password)
    {
        LoginScreen *screen = loginScreen();
        QVERIFY(screen);
        typeInto(screen, QStringLiteral("email"), FixtureBackendProcess::demoEmail);
        typeInto(screen, QStringLiteral("password"), password);
        clickOn(screen, QStringLiteral("loginButton"));
    }

    void signInAndStart()
    {
        QTRY_COMPARE_WITH_TIMEOUT(gate()->shown(), AuthGate::Shown::signIn, 30000);
        signInWith(FixtureBackendProcess::demoPassword);
        QTRY_COMPARE_WITH_TIMEOUT(gate()->shown(), AuthGate::Shown::homeShell, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(QStringLiteral("dashboardProxiesSection")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            onScreen<DashboardProxiesSection>(QStringLiteral("dashboardProxiesSection"))->model()->rowCount() >= 2,
            30000);
        chooseLine(journeyHttpLine);
        pressPowerButton();
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(desktopHttpProxy(), mixedAddress(), 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        if (!killedRun())
            QVERIFY(isolateDesktop());
        app = std::make_unique<RealRootFixture>(killedRun() ? qEnvironmentVariable(killedRunHomeVariable)
                                                            : root.filePath(QStringLiteral("home/orvane")));
        systemControllerExt().services().exitProcess = [this](int code) { exits << code; };
        // The killed run starts no upstream of its own: a SIGKILL would leave them behind.
        if (!killedRun()) {
            QVERIFY(startUpstreams());
            QVERIFY(backend.start({"--http-line-port", QString::number(tinyproxy.port), "--socks-line-port",
                                   QString::number(microsocks.port)}));
        } else {
            QVERIFY(backend.start());
        }
        // The line check and the exit address ask the local stand-ins of the public services.
        QVERIFY(ipInfo.start(QStringLiteral("fixture-ipinfo"), {}));
        NetworkDetectionEnvironment detection = NetworkDetection::applicationEnvironment();
        detection.probeUrls = {ipInfo.baseUrl() + QStringLiteral("/generate_204")};
        NetworkDetection::setEnvironment(detection);
        request().setIpInfoServices(
            {{ipInfo.baseUrl() + QStringLiteral("/ipwho.is/"), defaultIpInfoServices().first().reader}});
        setBffEndpointsOverride(endpointsOf(backend.baseUrl()));
        bffTimeouts() = fastBffTimeouts();
        BffService::resetBaseUrlCache();

        QVERIFY(app->start());
        mixedPort = app->useFreeMixedPort();
        app->watch(groupsProvider);
        app->watch(totalTrafficProvider);
        app->root().resize(1200, 800);
        app->root().show();
        QTRY_VERIFY_WITH_TIMEOUT(app->root().isAttachDone(), 30000);
    }

    void cleanupTestCase()
    {
        app.reset();
        if (sessionBus.state() != QProcess::NotRunning) {
            sessionBus.terminate();
            sessionBus.waitForFinished(3000);
        }
    }

    void init()
    {
        if (!failedStep.isEmpty())
            QSKIP(qPrintable(failedStep + QStringLiteral(" failed: the journey does not go on")));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && failedStep.isEmpty())
            failedStep = QString::fromLatin1(QTest::currentTestFunction());
    }

    void step1_theDesktopProxyStartsAsTheUserSetIt()
    {
        if (killedRun())
            QSKIP("the killed run only points the desktop");
        gsettings({"set", "org.gnome.system.proxy.http", "host", "'proxy.corp.example'"});
        gsettings({"set", "org.gnome.system.proxy.http", "port", "3128"});
        gsettings({"set", "org.gnome.system.proxy", "mode", "'manual'"});
        usersOwnSetting = desktopProxySetting();
        QCOMPARE(desktopHttpProxy(), QStringLiteral("proxy.corp.example:3128"));
        // Written to the test's own keyfile, nowhere else.
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("xdg-config/glib-2.0/settings/keyfile"))));
    }

    void step2_firstStartSignsInAndShowsThePlanAndTheLines()
    {
        if (killedRun())
            QSKIP("the killed run only points the desktop");
        QTRY_COMPARE_WITH_TIMEOUT(gate()->shown(), AuthGate::Shown::signIn, 30000);
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("2a_sign_in")));

        QSignalSpy finished(loginScreen(), &LoginScreen::attemptFinished);
        signInWith(QStringLiteral("not-the-password"));
        QVERIFY(finished.wait(30000));
        QCOMPARE(childNamed<QLabel>(loginScreen(), QStringLiteral("loginErrorText"))->text(),
                 QStringLiteral("邮箱或密码错误"));
        QCOMPARE(gate()->shown(), AuthGate::Shown::signIn);
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("2b_wrong_password")));

        signInWith(FixtureBackendProcess::demoPassword);
        QTRY_COMPARE_WITH_TIMEOUT(gate()->shown(), AuthGate::Shown::homeShell, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen<QLabel>(QStringLiteral("planName")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen<QLabel>(QStringLiteral("planName"))->text(), QStringLiteral("标准版"),
                                  20000);
        auto *section = onScreen<DashboardProxiesSection>(QStringLiteral("dashboardProxiesSection"));
        QVERIFY(section);
        QStringList lines;
        QTRY_VERIFY_WITH_TIMEOUT(section->model()->rowCount() >= 2, 30000);
        for (int row = 0; row < section->model()->rowCount(); ++row)
            lines << section->model()->index(row).data(ProxyListModel::NameRole).toString();
        QVERIFY2(lines.contains(journeyHttpLine) && lines.contains(journeySocksLine), qPrintable(lines.join(", ")));
        // Signing in neither starts the proxy nor touches the desktop.
        QCOMPARE(desktopProxySetting(), usersOwnSetting);
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("2c_dashboard")));
    }

    void step3_thePowerButtonSendsTheDesktopThroughTheChosenLine()
    {
        if (killedRun())
            QSKIP("the killed run only points the desktop");
        chooseLine(journeyHttpLine);
        QVERIFY(!accepts(mixedPort));
        QTRY_COMPARE_WITH_TIMEOUT(centerStatus(), QStringLiteral("准备就绪，点击开启加速"), 30000);
        pressPowerButton();
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(desktopHttpProxy(), mixedAddress(), 20000);
        QVERIFY(onScreen<GlowPowerButton>(QStringLiteral("glowPowerButton"))->isLit());
        // The line check through the running proxy reaches its probe: the dashboard names the mode and the line.
        QTRY_VERIFY2_WITH_TIMEOUT(centerStatus() == QStringLiteral("智能分流中 · 当前线路：") + journeyHttpLine,
                                  qPrintable(centerStatus() + QStringLiteral(" / ") + runState()), 30000);

        const Traffic before = app->container().read(totalTrafficProvider);
        QCOMPARE(requestThroughTheDesktopsProxy(QStringLiteral("/step3")), QByteArray("origin-ok"));
        QVERIFY(origin.heads.last().startsWith("GET /step3 "));
        // tinyproxy, the chosen line's server, carried it.
        QTRY_COMPARE_WITH_TIMEOUT(carriedToOrigin(tinyproxyLog()), 1, 30000);
        QCOMPARE(carriedToOrigin(microsocksLog()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(totalTrafficProvider).down.toDouble() > before.down.toDouble(),
                                 10000);
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("3_running_on_http_line")));
    }

    void step4_theModeAndTheLineFollowTheUsersChoice()
    {
        if (killedRun())
            QSKIP("the killed run only points the desktop");
        // Direct, from the tray menu (the dashboard's switch offers the rule and global modes): no line carries it.
        chooseInTrayMenu(TrayAction::modeDirect);
        QTRY_COMPARE_WITH_TIMEOUT(app->container().read(patchKelvoConfigProvider).mode, Mode::direct, 30000);
        // From the moment the core has taken the change no line carries a request.
        qsizetype viaTinyproxy = carriedToOrigin(tinyproxyLog());
        QVERIFY(requestUntil(QStringLiteral("/direct"), [&] {
            const qsizetype now = carriedToOrigin(tinyproxyLog());
            return std::exchange(viaTinyproxy, now) == now;
        }));
        QVERIFY(origin.heads.last().startsWith("GET /direct "));
        QCOMPARE(carriedToOrigin(microsocksLog()), 0);
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("4a_direct")));

        // Back to rule mode, and another line: the next request goes through microsocks.
        chooseInTrayMenu(TrayAction::modeRule);
        QTRY_COMPARE_WITH_TIMEOUT(app->container().read(patchKelvoConfigProvider).mode, Mode::rule, 30000);
        chooseLine(journeySocksLine);
        const qsizetype tinyproxyBefore = carriedToOrigin(tinyproxyLog());
        QVERIFY(requestUntil(QStringLiteral("/step4"), [&] { return carriedToOrigin(microsocksLog()) == 1; }));
        QVERIFY(origin.heads.last().startsWith("GET /step4 "));
        QCOMPARE(carriedToOrigin(microsocksLog()), 1);
        QCOMPARE(carriedToOrigin(tinyproxyLog()), tinyproxyBefore);
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("4b_socks_line")));
    }

    void step5_aKilledCoreIsNoticedAndTheDesktopIsNotLeftOnItsPort()
    {
        if (killedRun())
            QSKIP("the killed run only points the desktop");
        const QList<pid_t> cores = coreProcesses();
        QCOMPARE(cores.size(), 1);
        const ShownNotices notices(WindowFeedback::installed()->notices()->queue());
        ::kill(cores.first(), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!app->container().read(isStartProvider), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(desktopProxySetting(), usersOwnSetting, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(notices.texts(), QStringList{QStringLiteral("核心已停止工作，重新开启加速即可恢复")},
                                  30000);
        // The switch went off with the proxy: the dashboard offers the start, not a connection in the making.
        QTRY_COMPARE_WITH_TIMEOUT(centerStatus(), QStringLiteral("准备就绪，点击开启加速"), 30000);
        QCOMPARE(onScreen<GlowPowerButton>(QStringLiteral("glowPowerButton"))->status(), GlowPowerButtonStatus::off);
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("5a_core_killed")));

        // One press of the power button starts it again.
        pressPowerButton();
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(desktopHttpProxy(), mixedAddress(), 20000);
        QCOMPARE(requestThroughTheDesktopsProxy(QStringLiteral("/again")), QByteArray("origin-ok"));
        QVERIFY(saveJourneyGrab(app->root(), QStringLiteral("5b_started_again")));
    }

    void step6_theTrayMenusExitEndsTheCoreAndGivesTheSettingBack()
    {
        if (killedRun())
            QSKIP("the killed run only points the desktop");
        const QList<pid_t> cores = coreProcesses();
        QCOMPARE(cores.size(), 1);
        chooseInTrayMenu(TrayAction::exit);
        QTRY_COMPARE_WITH_TIMEOUT(exits, QList<int>{0}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(coreProcesses().isEmpty(), 30000);
        QVERIFY(!accepts(mixedPort));
        QCOMPARE(desktopProxySetting(), usersOwnSetting);
    }

    void step7_aKilledApplicationsSettingComesBackAtTheNextStart()
    {
        if (killedRun())
            QSKIP("the killed run only points the desktop");
        // The application's data folder as build/bin/Orvane finds it under these XDG folders.
        const QString home = root.filePath(QStringLiteral("xdg-data/Orvane"));
        const QString journal = home + QStringLiteral("/system_proxy_journal.json");
        QProcess killed;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(killedRunHomeVariable), home);
        killed.setProcessEnvironment(environment);
        killed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        killed.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("tst_journey"), QStringLiteral("killedRun_pointTheDesktopAndWait")});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += killed.readAllStandardOutput()).contains("\npointed\n") ||
                                     killed.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(killed.state() == QProcess::Running, said.constData());
        const QString pointedAt = desktopHttpProxy();
        QVERIFY(pointedAt.startsWith(QStringLiteral("127.0.0.1:")));
        QVERIFY(QFile::exists(journal));
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(10000));
        // Left pointing at a port nothing serves any more.
        QCOMPARE(desktopHttpProxy(), pointedAt);

        QProcess application;
        environment.remove(QString::fromLatin1(killedRunHomeVariable));
        environment.insert(QStringLiteral("ORVANE_BACKEND_OVERRIDE"), backend.baseUrl());
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        application.setStandardOutputFile(QProcess::nullDevice());
        application.start(QStringLiteral(ORVANE_PATH), {});
        QVERIFY(application.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(journal), 30000);
        QCOMPARE(desktopProxySetting(), usersOwnSetting);
        QCOMPARE(application.state(), QProcess::Running);
        application.terminate();
        if (!application.waitForFinished(10000))
            application.kill();
        application.waitForFinished();
    }

    // Only in the run step 7 starts and kills: sign in, start, say so, and wait to be killed.
    void killedRun_pointTheDesktopAndWait()
    {
        if (!killedRun())
            QSKIP("played by the run step 7 kills");
        signInAndStart();
        std::fputs("pointed\n", stdout);
        std::fflush(stdout);
        QTest::qWait(120000);
        QFAIL("the run was not killed");
    }
};

ORVANE_QTEST_MAIN(tst_journey, JourneyTest)
#include "tst_journey.moc"
