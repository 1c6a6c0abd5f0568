// The tray icon and its menu per state, on an X server of the test's own with trayer as the tray host.
#include "desktop/tray.h"
#include "desktop/xvfb_display.h"
#include "l10n/app_localizations.h"
#include "platform/window_ext_channel.h"
#include "support/posted_events_run.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// Where the pictures to look at go: desktop_shots beside the test.
QString shotPath(const QString &name)
{
    // The result of mkpath is ignored; if the directory cannot be made, the caller's save fails
    // and its QVERIFY reports it.
    QDir out(QCoreApplication::applicationDirPath());
    out.mkpath(QStringLiteral("desktop_shots"));
    return out.filePath(QStringLiteral("desktop_shots/") + name);
}

// Only running, TUN and mode vary; port 7890, system proxy and auto launch are the same in every
// state, so the copied proxy variable and the checked auto-launch item stay fixed.
TrayState state(bool isStart, bool tun, Mode mode = Mode::rule)
{
    TrayState s;
    s.isStart = isStart;
    s.tunEnable = tun;
    s.mode = mode;
    s.port = 7890;
    s.systemProxy = true;
    s.autoLaunch = true;
    return s;
}

// The menu as "label[x]" / "label[ ]" / "label" / "-" lines.
QStringList menuLines(const QMenu *menu)
{
    // Checkable items get a box whether or not they are checked, so an item that is never shown
    // checked still reads "[ ]".
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            lines << QStringLiteral("-");
        else if (action->isCheckable())
            lines << action->text() + (action->isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]"));
        else
            lines << action->text();
    }
    return lines;
}

} // namespace

// One trayer process hosts the icons for the whole run; each test gets a new Tray whose callbacks
// record the actions it ran and count its activity.
class TrayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void theMenuFollowsTheState_data();
    void theMenuFollowsTheState();
    void theIconFollowsTheState();
    void choosingAnItemRunsItsActionAndKeepsTheShownState();
    void copyPutsTheProxyVariableOnTheClipboard();
    void everyBuildHasFreshItemIds();
    void destroyRemovesTheIcon();
    void aTrayHostThatReappearsIsTheTaskbarRecreated();

private:
    void startTrayer();

    QProcess trayer;
    // Actions the tray handed to its callback, oldest first.
    QList<TrayAction> ran;
    int activity = 0;
    std::unique_ptr<Tray> tray;
};

void TrayTest::initTestCase()
{
    // A QSKIP in initTestCase skips every test of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        QSKIP("trayer is not installed");
    startTrayer();
    // The tray host needs a moment after start before Qt sees it as available, hence the wait of
    // up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10'000);
}

void TrayTest::startTrayer()
{
    trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                            "32", "--transparent", "false", "--tint", "0xffffff"});
    QVERIFY(trayer.waitForStarted());
}

void TrayTest::cleanupTestCase()
{
    // The tray goes before its host so its icon is removed while the host still runs.
    tray.reset();
    trayer.terminate();
    trayer.waitForFinished();
}

void TrayTest::init()
{
    ran.clear();
    activity = 0;
    // The first callback records each action, the second counts activity; init clears both before
    // the new Tray is built.
    tray = std::make_unique<Tray>([this](TrayAction action) { ran << action; }, [this] { ++activity; });
}

void TrayTest::theMenuFollowsTheState_data()
{
    // Translated labels come from the localization so the rows follow the locale; the two mode
    // labels written out stay fixed strings.
    const AppLocalizations &t = appLocalizations();
    QTest::addColumn<TrayState>("trayState");
    QTest::addColumn<QStringList>("lines");
    // Stopped shows no TUN or system-proxy items: 11 lines, against 14 for each running row.
    QTest::newRow("stopped") << state(false, false)
                             << QStringList{t.show(),
                                            t.start() + "[ ]",
                                            "-",
                                            "智能分流[x]",
                                            "全域加速[ ]",
                                            t.direct() + "[ ]",
                                            "-",
                                            t.autoLaunch() + "[x]",
                                            t.copyEnvVar(),
                                            "-",
                                            t.exit()};
    QTest::newRow("running with TUN, global") << state(true, true, Mode::global)
                                              << QStringList{t.show(),
                                                             t.stop() + "[ ]",
                                                             "-",
                                                             "智能分流[ ]",
                                                             "全域加速[x]",
                                                             t.direct() + "[ ]",
                                                             "-",
                                                             t.tun() + "[x]",
                                                             t.systemProxy() + "[x]",
                                                             "-",
                                                             t.autoLaunch() + "[x]",
                                                             t.copyEnvVar(),
                                                             "-",
                                                             t.exit()};
    QTest::newRow("running without TUN, direct") << state(true, false, Mode::direct)
                                                 << QStringList{t.show(),
                                                                t.stop() + "[ ]",
                                                                "-",
                                                                "智能分流[ ]",
                                                                "全域加速[ ]",
                                                                t.direct() + "[x]",
                                                                "-",
                                                                t.tun() + "[ ]",
                                                                t.systemProxy() + "[x]",
                                                                "-",
                                                                t.autoLaunch() + "[x]",
                                                                t.copyEnvVar(),
                                                                "-",
                                                                t.exit()};
}

void TrayTest::theMenuFollowsTheState()
{
    QFETCH(TrayState, trayState);
    QFETCH(QStringList, lines);
    tray->update(trayState);
    QCOMPARE(menuLines(tray->menu()), lines);
    // The context menu is the same object the tray builds, not a copy.
    QCOMPARE(tray->icon()->contextMenu(), tray->menu());
    QCOMPARE(tray->icon()->toolTip(), QStringLiteral("Velmora Orvane"));
    QTRY_VERIFY(tray->icon()->isVisible());
    // A non-empty geometry means the host has docked the icon.
    QTRY_VERIFY(!tray->icon()->geometry().isEmpty()); // docked in the host
    // A look at the menu: the PNG goes to desktop_shots beside the test.
    tray->menu()->popup(tray->icon()->geometry().bottomLeft());
    QVERIFY(tray->menu()->isVisible());
    QVERIFY(waitUntilPostedEventsRun()); // laid out
    // Spaces in the data tag become underscores, so "running with TUN, global" saves as
    // tray_menu_running_with_TUN,_global.png.
    QVERIFY(tray->menu()->grab().save(shotPath(
        QStringLiteral("tray_menu_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')))));
    tray->menu()->hide();
}

void TrayTest::theIconFollowsTheState()
{
    // Icons are compared as rendered 32 px images, since two QIcons from the same file do not
    // compare equal.
    const auto iconKey = [](const QString &path) { return QIcon(path).pixmap(32).toImage(); };
    // Stopped maps to status_1, running without TUN to status_2, running with TUN to status_3.
    tray->update(state(false, false));
    QCOMPARE(tray->icon()->icon().pixmap(32).toImage(), iconKey(":/assets/images/icon/status_1.ico"));
    tray->update(state(true, false));
    QCOMPARE(tray->icon()->icon().pixmap(32).toImage(), iconKey(":/assets/images/icon/status_2.ico"));
    tray->update(state(true, true));
    QCOMPARE(tray->icon()->icon().pixmap(32).toImage(), iconKey(":/assets/images/icon/status_3.ico"));
    // Without this, all three pictures being equal would let every comparison above pass.
    QVERIFY(iconKey(":/assets/images/icon/status_1.ico") != iconKey(":/assets/images/icon/status_3.ico"));

    // A look at the docked icon, once the host shows it and its last change is painted.
    QTRY_VERIFY(!tray->icon()->geometry().isEmpty());
    QVERIFY(waitUntilPostedEventsRun());
    // The exit code of import is not checked; a missing tool leaves only the picture out.
    QProcess::execute(QStringLiteral("import"), {"-window", "root", shotPath("tray_docked.png")});
}

void TrayTest::choosingAnItemRunsItsActionAndKeepsTheShownState()
{
    tray->update(state(true, false));
    // Index 1 is the start/stop item; in a running state its label is the stop text.
    QAction *start = tray->menu()->actions().at(1);
    QCOMPARE(start->text(), appLocalizations().stop());
    start->trigger();
    QCOMPARE(ran, QList<TrayAction>{TrayAction::toggleStart});
    QCOMPARE(activity, 1);
    // The item is checkable, yet triggering it leaves it unchecked.
    QVERIFY(!start->isChecked()); // never shown checked
    // Index 4 is the global mode item, after show, stop, a separator and the rule mode.
    QAction *global = tray->menu()->actions().at(4);
    global->trigger();
    QCOMPARE(ran.last(), TrayAction::modeGlobal);
    QVERIFY(!global->isChecked()); // until the state says so
    tray->update(state(true, false, Mode::global));
    // Only an update with the new state moves the check to the global item.
    QCOMPARE(menuLines(tray->menu()).mid(3, 3),
             (QStringList{"智能分流[ ]", "全域加速[x]", appLocalizations().direct() + "[ ]"}));
    // The left button on the icon shows the window.
    Q_EMIT tray->icon()->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(ran.last(), TrayAction::show);
    // Context adds no action: the last entry is still the show from Trigger, and the list holds
    // three.
    Q_EMIT tray->icon()->activated(QSystemTrayIcon::Context);
    QCOMPARE(ran.last(), TrayAction::show);
    QCOMPARE(ran.size(), 3);
}

void TrayTest::copyPutsTheProxyVariableOnTheClipboard()
{
    tray->update(state(false, false));
    // Index 8 in the stopped menu is the copy item; it fills the clipboard itself with port 7890
    // and hands nothing to the callback.
    tray->menu()->actions().at(8)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("set $env:all_proxy=http://127.0.0.1:7890"));
    QVERIFY(ran.isEmpty());
}

void TrayTest::everyBuildHasFreshItemIds()
{
    tray->update(state(false, false));
    const QList<TrayMenuItem> before = tray->items();
    tray->update(state(false, false));
    for (const TrayMenuItem &item : tray->items()) {
        for (const TrayMenuItem &old : before)
            QVERIFY(item.id != old.id);
    }
    // An id of an earlier menu does nothing.
    tray->choose(before.at(1).id);
    QVERIFY(ran.isEmpty());
}

void TrayTest::destroyRemovesTheIcon()
{
    tray->update(state(false, false));
    QTRY_VERIFY(tray->icon()->isVisible());
    tray->destroy();
    // After destroy the icon pointer is null; the next update builds a new icon and shows it.
    QCOMPARE(tray->icon(), nullptr);
    tray->update(state(false, false));
    QTRY_VERIFY(tray->icon()->isVisible());
}

void TrayTest::aTrayHostThatReappearsIsTheTaskbarRecreated()
{
    const auto channel = platform::makeWindowExtChannel();
    QSignalSpy called(channel.get(), &platform::WindowExtChannel::called);
    tray->update(state(false, false));
    QTRY_VERIFY(!tray->icon()->geometry().isEmpty());
    trayer.terminate();
    QVERIFY(trayer.waitForFinished());
    // No call arrives while the host is gone; only its return sends one.
    QVERIFY(called.isEmpty());
    startTrayer();
    // Exactly one call follows the restart, named taskbarCreated.
    QTRY_COMPARE_WITH_TIMEOUT(called.count(), 1, 10'000);
    QCOMPARE(called.at(0).at(0).toString(), QStringLiteral("taskbarCreated"));
    // Qt docks the icon in the new host by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!tray->icon()->geometry().isEmpty(), 10'000);
}

ORVANE_XVFB_TEST_MAIN(tst_desktop_tray, TrayTest)
#include "tst_desktop_tray.moc"
