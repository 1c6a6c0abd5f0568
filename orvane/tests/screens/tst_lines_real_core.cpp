// Choosing a line in the dashboard's line section with the real core: the brand's group lists an http line
// (tinyproxy), a socks5 line (microsocks) and an ss line (ss-server), all on 127.0.0.1; a click on a card moves the
// next request through the mixed port to that line's server, as the core's group and the card's selection show.

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "common/app_path.h"
#include "common/file_ext.h"
#include "core/core_controller.h"
#include "lines_fixture.h"
#include "screens/lines/dashboard_proxies_section.h"
#include "screens/lines/proxy_card_delegate.h"
#include "screens/lines/proxy_list_model.h"
#include "services/bff_test_support.h"
#include "support/local_upstreams.h"
#include "support/refusing_port.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QAbstractButton>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Runs the dashboard's line section against the real core and three local upstream servers.
// initTestCase redirects app paths to temporary folders and starts the upstreams. It then
// initialises the core, writes a profile with a free mixed port and the upstream ports, applies
// it, starts the listener and waits until the mixed port accepts. The test slots share that one
// core, fixture and origin. coreLine refreshes the groups from the core and reads the brand
// group's current line. choosingALineMovesTheNextConnectionToItsServer stops each upstream as it
// goes, so it stays the last slot to run before cleanupTestCase.
const QString httpLine = QStringLiteral("本地 http");
const QString socksLine = QStringLiteral("本地 socks5");
const QString ssLine = QStringLiteral("本地 ss");

// The socks line comes first in the select group, and initTestCase expects it as the core's
// starting line. The MATCH rule sends every request through the group, so the group's choice
// decides which upstream carries it.
QByteArray profileYaml(quint16 mixedPort, quint16 httpPort, quint16 socksPort, quint16 ssPort)
{
    const auto port = [](quint16 value) { return QByteArray::number(value); };
    return "mixed-port: " + port(mixedPort) + "\nmode: rule\nlog-level: error\nproxies:\n" +
           "  - {name: " + httpLine.toUtf8() + ", type: http, server: 127.0.0.1, port: " + port(httpPort) + "}\n" +
           "  - {name: " + socksLine.toUtf8() + ", type: socks5, server: 127.0.0.1, port: " + port(socksPort) + "}\n" +
           "  - {name: " + ssLine.toUtf8() + ", type: ss, server: 127.0.0.1, port: " + port(ssPort) +
           ", cipher: aes-256-gcm, password: " + LocalUpstreams::ssPassword.toUtf8() + "}\n" +
           "proxy-groups:\n  - {name: Velmora, type: select, proxies: [" + socksLine.toUtf8() + ", " +
           httpLine.toUtf8() + ", " + ssLine.toUtf8() + "]}\nrules:\n  - MATCH,Velmora\n";
}

} // namespace

class LinesRealCoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir peers;
    // Held by pointer so it is built only after the path overrides in initTestCase and reset in
    // cleanupTestCase before the home override is cleared.
    std::unique_ptr<LinesFixture> fixture;
    LocalUpstreams upstreams;
    // These references bind to upstreams' members at construction, which works because upstreams
    // is declared above them.
    Peer &http = upstreams.http;
    Peer &socks = upstreams.socks;
    Peer &ss = upstreams.ss;
    Origin origin;
    // Stays 0 until initTestCase picks a free loopback port.
    quint16 mixedPort = 0;

    // Waits for a fresh group update so the provider reflects the core rather than a stale read.
    // It returns an empty string when the brand group is missing or has no current line.
    QString coreLine()
    {
        QCoro::waitFor(ProxiesControllerExt::updateGroups());
        const std::optional<Group> group =
            GroupsExt::getGroup(fixture->container->read(groupsProvider), ProxiesControllerExt::brandGroupName);
        return group ? group->now.value_or(QString()) : QString();
    }

    // The card's row, clicked.
    QModelIndex clickCard(DashboardProxiesSection &section, const QString &line)
    {
        auto *view = section.findChild<QListView *>(QStringLiteral("linesList"));
        ProxyListModel &model = *section.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (index.data(ProxyListModel::NameRole).toString() != line)
                continue;
            // On the card's name, away from its delay place.
            const QPoint at = view->visualRect(index).topLeft() + QPoint(20, 15);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            return index;
        }
        // An invalid index when no row carries that name; callers check isValid before using it.
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both overrides come before the fixture and the core start, so the config and runtime
        // files go under the temporary home and the binaries are taken from BUILD_BIN_DIR.
        appPath().setHomeDirOverride(home.path());
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        fixture = std::make_unique<LinesFixture>();
        installGroupsBuilder();

        QVERIFY(upstreams.start(peers.path()));

        QCoro::waitFor(coreController().preload());
        QCOMPARE(QCoro::waitFor(coreController().init(1)), std::optional<bool>(true));
        mixedPort = test_ports::freeLoopbackPort();
        // The profile must be on disk before setupConfig, whose empty-string return is what the
        // check below treats as success.
        FileExt::safeWriteAsBytes(appPath().configFilePath(), profileYaml(mixedPort, http.port, socks.port, ss.port));
        QCOMPARE(QCoro::waitFor(coreController().setupConfig(SetupParams{})), QString());
        QVERIFY(QCoro::waitFor(coreController().startListener()));
        QCOMPARE(coreLine(), socksLine);
        // Polls for up to 5 seconds until the mixed port takes connections.
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), 5000);
    }

    void aManualRefreshRunsOnceAndAFailureEndsIt()
    {
        // The backend refuses: the refresh fails, is logged and leaves the running core as it was.
        RefusingPort backend;
        // The client's endpoints point at a port that refuses, so the refresh cannot succeed.
        const BffTestStores stores =
            resetBffClientState(endpointsOf(QStringLiteral("http://127.0.0.1:%1").arg(backend.port())));
        QList<std::pair<LogLevel, QString>> logged;
        // The sink captures a local list by reference; it is removed at the end of this slot so
        // later logging cannot write into a list that no longer exists.
        commonPrint().setSink([&logged](LogLevel level, const QString &payload, const QString &) {
            logged.append({level, payload});
        });
        commonPrint().setAttached(true);
        // A non-empty delay map beforehand makes the refresh's clearing visible as the map turning
        // empty.
        fixture->setDelay(socksLine, 40);

        DashboardProxiesSection section;
        section.show();
        auto *refresh = section.findChild<QAbstractButton *>(QStringLiteral("refreshLinesButton"));
        QSignalSpy finished(&section, &DashboardProxiesSection::refreshFinished);
        // While it runs (the delay results are cleared at its start), a second press does nothing.
        bool runningSeen = false;
        // Fires only when the delay map becomes empty, that is, while the refresh is running. It
        // records the running state and presses the button again, which must not start a second
        // refresh. The subscription lives until the end of the slot.
        Subscription pressAgain = fixture->container->listen(delayDataSourceProvider, [&](const DelayMap &delays) {
            if (!delays.isEmpty())
                return;
            runningSeen = section.isRefreshing() && appController().isManualRefreshRoutesRunning() &&
                          appController().lastManualRefreshRoutesAt().has_value();
            refresh->click();
        });
        refresh->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(runningSeen);
        // Gives any second finished signal a chance to arrive before it is counted as exactly one.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!section.isRefreshing());
        QVERIFY(!appController().isManualRefreshRoutesRunning());
        // The failure, then where it was thrown on a second warning line.
        const auto failureLine = std::find_if(logged.cbegin(), logged.cend(), [](const auto &line) {
            return line.second.contains(QStringLiteral("手动刷新线路失败: "));
        });
        QVERIFY(failureLine != logged.cend() && failureLine->first == LogLevel::warning);
        QVERIFY(failureLine + 1 != logged.cend());
        QCOMPARE((failureLine + 1)->first, LogLevel::warning);
        QVERIFY2((failureLine + 1)->second.contains(QStringLiteral("#0 ")), qPrintable((failureLine + 1)->second));
        // The failed refresh left the core on the line it had before.
        QCOMPARE(coreLine(), socksLine);
        commonPrint().setAttached(false);
        commonPrint().setSink({});
    }

    void delayTestsOfOneLineAndOfAll()
    {
        // Points the delay test at the local origin's /delay path.
        const QString testUrl = QStringLiteral("http://127.0.0.1:%1/delay").arg(origin.serverPort());
        fixture->container->notifier(appSettingProvider).update([testUrl](const AppSettingProps &props) {
            return props.copyWith([testUrl](AppSettingProps &p) { p.testUrl = testUrl; });
        });
        // Clears earlier results, including the 40 set in the refresh test, so the first poll
        // below cannot pass on an old value.
        ProxiesControllerExt::clearDelayData();
        DashboardProxiesSection section;
        section.resize(600, 400);
        section.show();
        ProxyListModel &model = *section.model();
        auto *view = section.findChild<QListView *>(QStringLiteral("linesList"));
        // The cast assumes the list's delegate is a ProxyCardDelegate; delayRect gives the click
        // point inside the card.
        auto *delegate = static_cast<ProxyCardDelegate *>(view->itemDelegate());
        // Delay results must update rows in place; the count is checked to stay 0.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        // The delay place of one card tests that line only.
        const QModelIndex socksCard = model.index(0);
        QCOMPARE(socksCard.data(ProxyListModel::NameRole).toString(), socksLine);
        const QRectF card = ProxyCardDelegate::cardRect(view->visualRect(socksCard));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          delegate->delayRect(card, socksCard).center().toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(socksCard.data(ProxyListModel::DelayRole).toLongLong() > 0, 10000);
        // The next row still has no delay value, so the single-card click tested one line only.
        QVERIFY(!model.index(1).data(ProxyListModel::DelayRole).isValid());
        QCOMPARE(coreLine(), socksLine);

        // The section's delay test: every line.
        section.findChild<QAbstractButton *>(QStringLiteral("delayTestButton"))->click();
        // Starts at row 1 because row 0 already has its delay from the single test.
        for (int row = 1; row < model.rowCount(); ++row)
            QTRY_VERIFY_WITH_TIMEOUT(model.index(row).data(ProxyListModel::DelayRole).toLongLong() > 0, 10000);
        QCOMPARE(resets.size(), 0);
    }

    void cleanupTestCase()
    {
        QCoro::waitFor(coreController().shutdown(true));
        // Reset before the home override is cleared, while the temporary paths still apply.
        fixture.reset();
        appPath().setHomeDirOverride(QString());
    }

    void choosingALineMovesTheNextConnectionToItsServer()
    {
        DashboardProxiesSection section;
        section.resize(600, 400);
        section.show();
        QCOMPARE(section.model()->rowCount(), 3);
        // A baseline request through the starting socks line.
        QVERIFY(requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));

        // Each line in turn: the request goes through it, and nowhere once its server has stopped.
        const QList<std::pair<QString, Peer *>> lines = {{httpLine, &http}, {ssLine, &ss}, {socksLine, &socks}};
        for (const auto &[line, server] : lines) {
            const QModelIndex card = clickCard(section, line);
            QVERIFY(card.isValid());
            QTRY_COMPARE_WITH_TIMEOUT(coreLine(), line, 5000);
            QTRY_VERIFY(card.data(ProxyListModel::SelectedRole).toBool());
            // Cleared so the count below is exactly this request's arrival at the origin.
            origin.heads.clear();
            QVERIFY(requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));
            QCOMPARE(origin.heads.size(), 1);
            server->stop();
            QVERIFY(!requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));
            // Still 1: with its server stopped, the request never reached the origin.
            QCOMPARE(origin.heads.size(), 1);
        }
    }
};

ORVANE_QTEST_MAIN(tst_views_lines_real_core, LinesRealCoreTest)
#include "tst_lines_real_core.moc"
