// Clearing all data from the developer options while the proxy runs with the system-proxy switch on, against the
// real TamskCore over a recorded operating-system setting: the user's own setting comes back before the data (with the
// journal that holds it) goes, and the exit that follows ends with code 0 and writes nothing back.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/proxy_client.h"
#include "app/setup_controller_ext.h"
#include "app/system_controller_ext.h"
#include "common/app_path.h"
#include "common/secret_store_memory.h"
#include "core/core_controller.h"
#include "database/database.h"
#include "manager/application.h"
#include "manager/start_up.h"
#include "pages/developer_view.h"
#include "platform/recording_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class ClearAllSystemProxyTest : public QObject
{
    Q_OBJECT

private:
    const Json usersOwnSetting = RecordingProxyStore::manual(QStringLiteral("proxy.corp.example:3128"), {});
    QTemporaryDir home;
    StartedApplication started;
    quint16 mixedPort = 0;
    std::shared_ptr<RecordedProxySetting> system = std::make_shared<RecordedProxySetting>();
    QList<int> exits;

    ProviderContainer &container()
    {
        return *started.container;
    }
    QString journalPath() const
    {
        return home.filePath(QStringLiteral("system_proxy_journal.json"));
    }
    bool systemPointsAtCore() const
    {
        return system->setting.value("server", "") == QStringLiteral("127.0.0.1:%1").arg(mixedPort).toStdString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        appPath().setHomeDirOverride(home.path());
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        system->setting = usersOwnSetting;
        SystemProxyStores stores;
        stores.push_back(std::make_unique<RecordingProxyStore>(QStringLiteral("desktop"), system));
        setProxyClient(std::make_unique<SystemProxyChannel>(std::move(stores), journalPath()));
        systemControllerExt().services().exitProcess = [this](int code) { exits << code; };
        systemControllerExt().services().forceExitProcess = [](int) { QFAIL("the exit was cut off"); };

        started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        QVERIFY(!started.failed);
        mixedPort = test_ports::freeLoopbackPort();
        container().notifier(patchKelvoConfigProvider).update([this](const KelvoConfig &patch) {
            return patch.copyWith([this](KelvoConfig &p) { p.mixedPort = mixedPort; });
        });
    }

    void cleanupTestCase()
    {
        QCoro::waitFor(coreController().shutdown(true));
        appController().detach();
        started = StartedApplication();
        database().close();
    }

    void clearingGivesTheUsersSettingBackBeforeDeleting()
    {
        started.window->show();
        QTRY_VERIFY_WITH_TIMEOUT(static_cast<Application *>(started.window.get())->isAttachDone(), 30000);
        container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(systemPointsAtCore(), 5000);
        QVERIFY(QFile::exists(journalPath()));

        // The developer options' entry, confirmed in its dialog over the window.
        DeveloperView developer(container());
        developer.show();
        QTest::mouseClick(developer.findChild<QWidget *>(QStringLiteral("clearDataEntry")), Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = started.window->findChild<QWidget *>(QStringLiteral("commonDialog"))));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(exits, QList<int>{0}, 20000);

        QVERIFY2(system->setting == usersOwnSetting, system->setting.dump().c_str());
        const QStringList left =
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QVERIFY2(left.isEmpty() || left == QStringList{QFileInfo(appPath().lockFilePath()).fileName()},
                 qPrintable(left.join(QLatin1Char(' '))));
    }
};

ORVANE_QTEST_MAIN(tst_clear_all_system_proxy, ClearAllSystemProxyTest)
#include "tst_clear_all_system_proxy.moc"
