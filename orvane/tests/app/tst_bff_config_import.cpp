// The account's configuration brought onto the real core: signed in at the fixture backend, whose lines are
// http, socks5 and ss servers of this test on 127.0.0.1, imported as the service's profile, the brand's group
// found and its line chosen, and traffic through the mixed port reaching a local origin through that line.
// Imports one after the other, a core that cannot restart, and a garbage configuration that leaves the running
// one alone.

#include "app/app_controller.h"
#include "app/bff_config_import.h"
#include "app/core_lifecycle.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/profile_apply.h"
#include "app/proxy_choice.h"
#include "bff_test_support.h"
#include "common/app_path.h"
#include "common/error_text.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "fixture_backend_process.h"
#include "manager/window_feedback.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "services/profile_files.h"
#include "services/user_facing_error.h"
#include "set_up_settled.h"
#include "support/captured_standard_error.h"
#include "support/local_upstreams.h"
#include "support/real_root_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "widgets/center_error_overlay.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString httpLine = QStringLiteral("本地 http");
const QString socksLine = QStringLiteral("本地 socks5");
const QString ssLine = QStringLiteral("本地 ss");
const QString brandGroup = ProxiesControllerExt::brandGroupName;

std::optional<Group> groupNamed(const QList<Group> &groups, const QString &name)
{
    return GroupsExt::getGroup(groups, name);
}

} // namespace

class BffConfigImportTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealRootFixture> app;
    QTemporaryDir peers;
    FixtureBackendProcess backend;
    BffTestStores stores;
    LocalUpstreams upstreams;
    Peer &http = upstreams.http;
    Peer &socks = upstreams.socks;
    Peer &ss = upstreams.ss;
    Origin origin;
    quint16 mixedPort = 0;

    std::optional<Profile> currentProfile()
    {
        return app->container().read(currentProfileProvider);
    }

    QList<Profile> serviceProfiles()
    {
        QList<Profile> found;
        for (const Profile &profile : app->container().read(profilesProvider)) {
            if (profile.label == CoreControllerExt::bffProfileLabel)
                found.append(profile);
        }
        return found;
    }

    bool logged(const QString &prefix)
    {
        for (const Log &log : app->container().read(logsProvider).list()) {
            if (log.payload.contains(prefix))
                return true;
        }
        return false;
    }

    QString fetchConfiguration()
    {
        const TaskOutcome<QString> text = outcomeOf(BffService::instance()->fetchKelvoConfig());
        return text.value.value_or(QString());
    }

    // The controller applies the profile with its minimal configuration until profile application is wired into
    // its restart; the test applies the current profile itself, as the wired restart will.
    TaskOutcome<void> applyCurrentProfile()
    {
        SetupConfigHooks setup{
            .requestAdmin = [](bool) -> QCoro::Task<bool> { co_return true; },
            .setupParams = [this] { return setupParamsFromState(app->container()); },
        };
        ApplyProfileHooks hooks{.setup = std::move(setup),
                                .refreshFromCore = [] { return ProxiesControllerExt::updateGroups(); }};
        return outcomeOf(applyProfile(app->container(), coreController(),
                                      {.force = true, .showUserError = false, .throwOnError = true}, std::move(hooks)));
    }

    // The core's current member of the brand's group, read afresh.
    QString brandLineOfCore()
    {
        QCoro::waitFor(ProxiesControllerExt::updateGroups());
        const std::optional<Group> group = groupNamed(app->container().read(groupsProvider), brandGroup);
        return group ? group->now.value_or(QString()) : QString();
    }

    void choose(const QString &line)
    {
        ProxiesControllerExt::updateCurrentSelectedMap(brandGroup, line);
        ProxiesControllerExt::changeProxyDebounce(brandGroup, line);
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        QVERIFY(app->start());
        app->watch(logsProvider);
        app->watch(delayDataSourceProvider);
        app->watch(groupsProvider);
        mixedPort = app->useFreeMixedPort();
        // The controller takes over after the first frame.
        app->root().show();
        QCoro::waitFor(appController().waitUntilAttached());
        QVERIFY(app->container().read(initProvider));

        QVERIFY(backend.start());
        stores = resetBffClientState(endpointsOf(backend.baseUrl()));

        QVERIFY(upstreams.start(peers.path()));
        backend.applySettings(
            Json{{"lines", Json::array({Json{{"name", httpLine}, {"type", "http"}, {"port", http.port}},
                                        Json{{"name", socksLine}, {"type", "socks5"}, {"port", socks.port}},
                                        Json{{"name", ssLine},
                                             {"type", "ss"},
                                             {"port", ss.port},
                                             {"cipher", "aes-256-gcm"},
                                             {"password", "orvane-test"}}})}});
        const TaskOutcome<BffLoginResult> login = outcomeOf(
            BffService::instance()->login(FixtureBackendProcess::demoEmail, FixtureBackendProcess::demoPassword));
        QVERIFY(login.value);
    }

    void cleanupTestCase()
    {
        app.reset();
    }

    void signInImportAndTrafficThroughTheChosenLine()
    {
        const QString text = fetchConfiguration();
        QVERIFY(text.contains(ssLine));
        QVERIFY(serviceProfiles().isEmpty());

        const TaskOutcome<bool> imported =
            outcomeOf(CoreControllerExt::importBffConfigInBackground(text, /*showUserError=*/false));
        QCOMPARE(imported.value, std::optional<bool>(true));
        QVERIFY(logged(QStringLiteral("importBffConfigInBackground saved profileId=")));
        QVERIFY(logged(QStringLiteral("importBffConfigInBackground groups ready count=")));
        QCOMPARE(serviceProfiles().size(), 1);
        const Profile stored = serviceProfiles().first();
        QCOMPARE(stored.url, QString());
        QCOMPARE(app->container().read(currentProfileIdProvider), std::optional<qint64>(stored.id));
        QVERIFY(logged(QStringLiteral("importBffConfigInBackground saved profileId=%1 index=-1").arg(stored.id)));
        QCOMPARE(app->container().read(bffRefreshTriggerProvider), 1);
        // The change of the current profile settles before the profile itself is applied.
        QTRY_VERIFY_WITH_TIMEOUT(setUpSettled(app->container()), 10000);

        const TaskOutcome<void> applied = applyCurrentProfile();
        QVERIFY2(applied.value, qPrintable(errorText(applied.error)));
        QVERIFY(groupNamed(app->container().read(groupsProvider), brandGroup));
        // The brand's group became the profile's group, with its default line, also in the core.
        QTRY_COMPARE_WITH_TIMEOUT(currentProfile()->currentGroupName, std::optional<QString>(brandGroup), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(currentProfile()->selectedMap.value(brandGroup),
                                  ProxiesControllerExt::brandDefaultProxy, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(brandLineOfCore(), ProxiesControllerExt::brandDefaultProxy, 20000);

        QCoro::waitFor(appController().startProxy());
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), 20000);
        QVERIFY(requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));

        // A burst of choices reaches the core as its last one only, followed by a refresh of the groups.
        for (const QString &line : {httpLine, socksLine, httpLine, socksLine, ssLine})
            choose(line);
        QCOMPARE(currentProfile()->selectedMap.value(brandGroup), ssLine);
        QTRY_COMPARE_WITH_TIMEOUT(groupNamed(app->container().read(groupsProvider), brandGroup)->now,
                                  std::optional<QString>(ssLine), 5000);
        origin.heads.clear();
        QVERIFY(requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));
        QCOMPARE(origin.heads.size(), 1);
        // The ss server carries it: without it the request goes nowhere.
        ss.stop();
        QVERIFY(!requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));
        QCOMPARE(origin.heads.size(), 1);

        choose(socksLine);
        QTRY_COMPARE_WITH_TIMEOUT(brandLineOfCore(), socksLine, 20000);
        QVERIFY(requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));
        choose(httpLine);
        QTRY_COMPARE_WITH_TIMEOUT(brandLineOfCore(), httpLine, 20000);
        QVERIFY(requestThroughProxy(mixedPort, origin.serverPort()).endsWith("origin-ok"));
    }

    void importsRunOneAfterAnother()
    {
        const QString first = fetchConfiguration() + QStringLiteral("\n# first\n");
        const QString second = fetchConfiguration() + QStringLiteral("\n# second\n");
        QStringList finished;
        const auto importing = [&finished](QString text, QString name) -> QCoro::Task<void> {
            const bool result = co_await CoreControllerExt::importBffConfigInBackground(text, false);
            finished.append(name + (result ? QStringLiteral(" true") : QStringLiteral(" false")));
        };
        CapturedStandardError console;
        QCoro::Task<void> a = importing(first, QStringLiteral("first"));
        QCoro::Task<void> b = importing(second, QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(finished, (QStringList{"first true", "second true"}));
        // The second waited for the first, and said so once prefixed.
        const QString said = console.finish();
        QVERIFY2(said.contains(QStringLiteral("\n[APP] importBffConfigInBackground: 等待进行中的导入完成\n")) ||
                     said.startsWith(QStringLiteral("[APP] importBffConfigInBackground: 等待进行中的导入完成\n")),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("[APP] [APP]")), qPrintable(said));
        // One service profile, holding the text of the last import.
        QCOMPARE(serviceProfiles().size(), 1);
        const Profile stored = serviceProfiles().first();
        QVERIFY(logged(QStringLiteral("importBffConfigInBackground saved profileId=%1 index=0").arg(stored.id)));
        QFile file(ProfileExtension::file(stored, false));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), second);
        QCOMPARE(app->container().read(bffRefreshTriggerProvider), 3);
    }

    void garbageConfigurationLeavesTheRunningOneAlone()
    {
        const QList<Group> running = app->container().read(groupsProvider);
        QVERIFY(!running.isEmpty());
        const Profile before = serviceProfiles().first();
        QFile file(ProfileExtension::file(before, false));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray working = file.readAll();
        file.close();

        backend.applySettings(Json{{"config_yaml", "proxies: [ {name: broken\nproxy-groups: ]]\n"}});
        const QString garbage = fetchConfiguration();
        QVERIFY(garbage.startsWith(QStringLiteral("proxies: [")));
        QSignalSpy coreStarts(&coreService(), &CoreService::attached);
        const TaskOutcome<bool> imported = outcomeOf(CoreControllerExt::importBffConfigInBackground(garbage, false));
        QVERIFY(imported.error);
        QCOMPARE(coreStarts.size(), 0);
        QVERIFY(userFacingErrorMessage(imported.error).size() > 0);
        // Nothing replaced, nothing restarted: the file, the selection and the running core are as they were.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), working);
        QCOMPARE(app->container().read(currentProfileIdProvider), std::optional<qint64>(before.id));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QCoro::waitFor(ProxiesControllerExt::updateGroups());
        QCOMPARE(app->container().read(groupsProvider).size(), running.size());
    }

    void aCoreThatCannotRestartFailsTheImportWithItsText()
    {
        const QString text = QStringLiteral("proxies: []\n");
        // No core beside the application: both restarts fail.
        QTemporaryDir empty;
        appPath().setExecutableDirOverride(empty.path());
        coreService().setSocketWaitTimeout(500ms);
        const TaskOutcome<bool> imported = outcomeOf(CoreControllerExt::importBffConfigInBackground(text, true));
        QCOMPARE(imported.value, std::optional<bool>(false));
        CenterErrorOverlay *overlay = WindowFeedback::installed()->errorOverlay();
        QVERIFY(overlay);
        QCOMPARE(overlay->findChild<QLabel *>(QStringLiteral("errorMessage"))->text(),
                 QStringLiteral("云端线路同步失败，请稍后重试"));
        // After a failed restart the overlay offers the import again.
        QVERIFY(overlay->findChild<QAbstractButton *>(QStringLiteral("retryButton")));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::disconnected);
        // The stored text and the selection stay for the next start.
        QCOMPARE(app->container().read(currentProfileIdProvider), std::optional<qint64>(serviceProfiles().first().id));

        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        coreService().setSocketWaitTimeout(CoreHandlerInterface::defaultSocketWaitTimeout);
        // The reconnect applies the profile quietly, but a profile that cannot be applied is still shown.
        delete overlay;
        QFile profileFile(ProfileExtension::file(serviceProfiles().first(), false));
        QVERIFY(profileFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        profileFile.write("proxies: [ {name: broken\nproxy-groups: ]]\n");
        profileFile.close();
        QVERIFY(outcomeOf(CoreControllerExt::reconnectCoreIfDisconnected()).value);
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QTRY_VERIFY_WITH_TIMEOUT(WindowFeedback::installed()->errorOverlay(), 10000);
        // Connected: nothing to do, not even a group refresh.
        const int before = int(app->container().read(logsProvider).size());
        QVERIFY(outcomeOf(CoreControllerExt::reconnectCoreIfDisconnected()).value);
        QCOMPARE(int(app->container().read(logsProvider).size()), before);
    }
};

ORVANE_QTEST_MAIN(tst_bff_config_import, BffConfigImportTest)
#include "tst_bff_config_import.moc"
