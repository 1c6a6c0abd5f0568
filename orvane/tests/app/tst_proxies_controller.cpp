// The group list and the choice of a line against the scriptable fake core, which answers the proxies it is
// given and reports every request it receives: the retries of an empty answer, the groups kept during a manual
// refresh, the brand's group and its default line, a burst of choices, and the delay results.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/groups_refresh.h"
#include "app/proxy_choice.h"
#include "core/core_service.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "set_up_settled.h"
#include "support/real_root_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString brand = ProxiesControllerExt::brandGroupName;
const QString automatic = ProxiesControllerExt::brandDefaultProxy;

// The core's proxies: the brand's selector over the automatic group and two lines, or a group of another name.
Json proxiesWith(const QString &groupName)
{
    Json proxies = Json::object();
    proxies[groupName.toStdString()] =
        Json{{"name", groupName}, {"type", "Selector"}, {"all", {automatic, "A", "B"}}, {"now", "A"}};
    proxies[automatic.toStdString()] =
        Json{{"name", automatic}, {"type", "URLTest"}, {"all", {"A", "B"}}, {"now", "A"}};
    proxies["A"] = Json{{"name", "A"}, {"type", "Http"}};
    proxies["B"] = Json{{"name", "B"}, {"type", "Socks5"}};
    return Json{{"proxies", proxies}, {"all", {groupName, automatic}}};
}

// The group and the line a changeProxy request line selects.
QStringList selectionOf(const QString &requestLine)
{
    const Json request = Json::parse(requestLine.toStdString());
    const Json params = Json::parse(request.at("data").get<std::string>());
    return {params.at("group-name").get<QString>(), params.at("proxy-name").get<QString>()};
}

Group shownGroup(const QString &name)
{
    Group group;
    group.name = name;
    group.all = {Proxy{.name = QStringLiteral("shown"), .type = QStringLiteral("Http"), .now = std::nullopt}};
    return group;
}

} // namespace

class ProxiesControllerTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealRootFixture> app;

    // The fake core restarted with its proxies; every request it receives comes back as a log line.
    void restartCoreWith(const Json &proxies)
    {
        // The restart applies the current profile: the core hands back its configuration and loads it.
        Json replies{{"getConfig", Json{{"data", Json::object()}}},
                     {"validateConfig", Json{{"data", ""}}},
                     {"setupConfig", Json{{"data", ""}}}};
        if (!proxies.is_null())
            replies["getProxies"] = Json{{"data", proxies}};
        Json script{{"reportRequests", true}, {"replies", replies}};
        qputenv("FAKE_CORE_SCRIPT", QByteArray::fromStdString(script.dump()));
        const auto restarted = outcomeOf(CoreControllerExt::restartCore(false));
        QVERIFY2(restarted.value, qPrintable(restarted.errorText()));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QTRY_VERIFY_WITH_TIMEOUT(setUpSettled(app->container()), 10000);
        forgetRequests();
    }

    void forgetRequests()
    {
        app->container()
            .notifier(logsProvider)
            .setState(FixedList<Log>(app->container().read(logsProvider).maxLength()));
    }

    // The requests of `method` the core received, as their lines.
    QStringList requestsOf(const QString &method)
    {
        QStringList lines;
        for (const Log &log : app->container().read(logsProvider).list()) {
            if (log.payload.contains(QStringLiteral("\"method\":\"%1\"").arg(method)))
                lines.append(log.payload);
        }
        return lines;
    }

    bool logged(const QString &text)
    {
        for (const Log &log : app->container().read(logsProvider).list()) {
            if (log.payload.contains(text))
                return true;
        }
        return false;
    }

    // A stored profile made current, with the given current group and choices.
    Profile makeCurrent(std::optional<QString> currentGroup, QMap<QString, QString> selected)
    {
        Profile profile = Profile::normal(QStringLiteral(""), QStringLiteral("current"));
        profile.currentGroupName = std::move(currentGroup);
        profile.selectedMap = std::move(selected);
        const auto stored = outcomeOf(app->container().notifier(profilesProvider).put(profile));
        if (!stored.value)
            qWarning() << "profile not stored:" << stored.errorText();
        app->container().notifier(currentProfileIdProvider).setState(profile.id);
        return profile;
    }

    Profile current()
    {
        return app->container().read(currentProfileProvider).value();
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        QVERIFY(app->useCore(QStringLiteral(FAKE_CORE_PATH)));
        qputenv("FAKE_CORE_SCRIPT", "{}");
        QVERIFY(app->start());
        // The controller takes over after the first frame.
        app->root().show();
        QCoro::waitFor(appController().waitUntilAttached());
        QVERIFY(app->container().read(initProvider));
        app->watch(logsProvider);
        app->watch(groupsProvider);
        app->watch(currentProfileProvider);
        app->container().notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &p) { p.openLogs = true; });
        });
    }

    void cleanupTestCase()
    {
        app.reset();
    }

    void anEmptyAnswerIsAskedForThreeTimes()
    {
        restartCoreWith(Json{{"proxies", Json::object()}, {"all", Json::array()}});
        app->container().notifier(groupsProvider).setState({shownGroup(QStringLiteral("shown"))});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(outcomeOf(ProxiesControllerExt::updateGroups()).value);
        // Two waits of 200 ms; a coarse timer may fire up to 5 % early.
        QVERIFY(clock.elapsed() >= 380);
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(QStringLiteral("getProxies")).size(), 3, 20000);
        QVERIFY(app->container().read(groupsProvider).isEmpty());

        // During the user's manual refresh the groups shown stay.
        app->container().notifier(groupsProvider).setState({shownGroup(QStringLiteral("shown"))});
        appController().beginManualRefreshRoutes();
        QVERIFY(outcomeOf(ProxiesControllerExt::updateGroups()).value);
        appController().endManualRefreshRoutes();
        QCOMPARE(app->container().read(groupsProvider).size(), 1);
        QVERIFY(logged(QStringLiteral("updateGroups keep existing groups during refresh")));
    }

    void theBrandsGroupBecomesCurrentWithItsDefaultLine_data()
    {
        QTest::addColumn<std::optional<QString>>("currentGroup");
        QTest::addColumn<QString>("brandChoice");
        QTest::addColumn<QString>("expectedGroup");
        QTest::addColumn<QString>("expectedChoice");
        QTest::newRow("global group, no choice") << std::optional<QString>("GLOBAL") << QString() << brand << automatic;
        QTest::newRow("no group, empty choice") << std::optional<QString>() << QStringLiteral("") << brand << automatic;
        QTest::newRow("another group, a choice")
            << std::optional<QString>("Other") << QStringLiteral("B") << QStringLiteral("Other") << QStringLiteral("B");
    }

    void theBrandsGroupBecomesCurrentWithItsDefaultLine()
    {
        QFETCH(std::optional<QString>, currentGroup);
        QFETCH(QString, brandChoice);
        QFETCH(QString, expectedGroup);
        QFETCH(QString, expectedChoice);
        restartCoreWith(proxiesWith(brand));
        QMap<QString, QString> selected;
        if (!brandChoice.isNull())
            selected.insert(brand, brandChoice);
        makeCurrent(currentGroup, selected);
        QVERIFY(outcomeOf(ProxiesControllerExt::updateGroups()).value);
        QCOMPARE(app->container().read(groupsProvider).size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(current().currentGroupName, std::optional<QString>(expectedGroup), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(current().selectedMap.value(brand), expectedChoice, 20000);
        // The core is told the default line only when it was given. Making the profile current starts its own
        // set-up, whose refresh of the groups may overlap this one: then both tell the core the same line.
        QTRY_VERIFY_WITH_TIMEOUT(setUpSettled(app->container()), 10000);
        const QStringList changes = requestsOf(QStringLiteral("changeProxy"));
        if (expectedChoice == automatic) {
            QVERIFY(!changes.isEmpty());
            for (const QString &change : changes)
                QCOMPARE(selectionOf(change), (QStringList{brand, automatic}));
        } else {
            QVERIFY(changes.isEmpty());
        }
    }

    void groupsWithoutTheBrandLeaveTheProfileAlone()
    {
        restartCoreWith(proxiesWith(QStringLiteral("Other")));
        makeCurrent(std::optional<QString>("GLOBAL"), {});
        QVERIFY(outcomeOf(ProxiesControllerExt::updateGroups()).value);
        QCOMPARE(app->container().read(groupsProvider).size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(setUpSettled(app->container()), 10000);
        QCOMPARE(current().currentGroupName, std::optional<QString>("GLOBAL"));
        QVERIFY(current().selectedMap.isEmpty());
        QVERIFY(requestsOf(QStringLiteral("changeProxy")).isEmpty());
    }

    void aBurstOfChoicesReachesTheCoreOnce()
    {
        restartCoreWith(proxiesWith(brand));
        makeCurrent(std::optional<QString>(brand), {{brand, QStringLiteral("A")}});
        // A new current profile is applied and its groups fetched; the choices come after that.
        QTRY_VERIFY_WITH_TIMEOUT(setUpSettled(app->container()), 10000);
        forgetRequests();
        for (const char *line : {"B", "A", "B", "A", "B"}) {
            ProxiesControllerExt::updateCurrentSelectedMap(brand, line);
            ProxiesControllerExt::changeProxyDebounce(brand, line);
        }
        QTRY_COMPARE_WITH_TIMEOUT(current().selectedMap.value(brand), QStringLiteral("B"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(QStringLiteral("changeProxy")).size(), 1, 20000);
        QCOMPARE(selectionOf(requestsOf(QStringLiteral("changeProxy")).first()), (QStringList{brand, "B"}));
        // The groups are fetched again 600 ms later.
        QVERIFY(requestsOf(QStringLiteral("getProxies")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!requestsOf(QStringLiteral("getProxies")).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(setUpSettled(app->container()), 10000);
        QCOMPARE(requestsOf(QStringLiteral("changeProxy")).size(), 1);
    }

    void delayResultsAndSortCounter()
    {
        int heard = 0;
        const Subscription listening =
            app->container().listen(delayDataSourceProvider, [&heard](const DelayMap &) { ++heard; });
        ProxiesControllerExt::clearDelayData();
        ProxiesControllerExt::clearDelayData();
        QCOMPARE(heard, 0);
        ProxiesControllerExt::setDelay(Delay{.name = "A", .url = "http://127.0.0.1:9/t", .value = 12});
        QCOMPARE(heard, 1);
        ProxiesControllerExt::clearDelayData();
        QCOMPARE(heard, 2);
        QVERIFY(app->container().read(delayDataSourceProvider).isEmpty());
        const int before = ProxiesControllerExt::addSortNum();
        QCOMPARE(app->container().read(sortNumProvider), before + 1);
    }
};

ORVANE_QTEST_MAIN(tst_proxies_controller, ProxiesControllerTest)
#include "tst_proxies_controller.moc"
