#pragma once

// What the customer-service chat's tests share: the fixture backend with the demo account's token stored, and for
// each test a fresh state container with its theme, a home folder of its own for the chat's data, and the signed-in
// home shell whose overlay shows the chat.

#include "app/app_controller.h"
#include "app/proxy_client.h"
#include "bff_test_support.h"
#include "common/app_path.h"
#include "fixture_backend_process.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "manager/theme_manager.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/shell/home_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class ChatHomeFixture
{
public:
    FixtureBackendProcess backend;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<HomePage> home;

    // Once per test class: the web view's plugin, the catalogue and the backend.
    bool start()
    {
        QCoreApplication::addLibraryPath(QStringLiteral(ORVANE_PLUGIN_DIR));
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        setProxyClient(nullptr);
        if (!backend.start())
            return false;
        m_stores = resetBffClientState(endpointsOf(backend.baseUrl()));
        return true;
    }

    void finish()
    {
        appPath().setHomeDirOverride(QString());
    }

    // Before each test: the backend as it started, the signed-in token, and the home folder the test's chat keeps
    // its data in (returned).
    QDir beginTest()
    {
        backend.reset();
        QCoro::waitFor(
            BffService::instance()->saveToken(backend.tokenFor(FixtureBackendProcess::demoEmail), std::nullopt));
        const QDir appHome(QDir(homesRoot()).filePath(QString::number(++m_homes)));
        appPath().setHomeDirOverride(appHome.path());
        container = std::make_unique<ProviderContainer>();
        appController().setContainer(container.get());
        m_theme = std::make_unique<ThemeManager>(*container, false);
        m_watching.push_back(container->listen(appSettingProvider, [](const AppSettingProps &) {}));
        m_watching.push_back(container->listen(backBlockProvider, [](bool) {}));
        return appHome;
    }

    void endTest()
    {
        home.reset();
        m_theme.reset();
        m_watching.clear();
        appController().detach();
        container.reset();
    }

    // The home shell as a window of that size, shown.
    void open(int width, int height = 760)
    {
        container->notifier(viewSizeProvider).setState(ViewSize{double(width), double(height)});
        home = std::make_unique<HomePage>(*container, nullptr);
        home->resize(width, height);
        home->show();
        QVERIFY(QTest::qWaitForWindowExposed(home.get()));
    }

    // What the side bar's or the bottom bar's customer-service entry does, and the dashboard entry after it.
    void showChat(bool shown)
    {
        QSignalSpy faded(home.get(), &HomePage::overlayFadeFinished);
        container->notifier(customerServiceVisibleProvider).setState(shown);
        appController().toPage(shown ? PageLabel::customerService : PageLabel::dashboard);
        QVERIFY(faded.wait());
    }

    void setDark(bool dark)
    {
        container->notifier(themeSettingProvider).update([dark](const ThemeProps &props) {
            return props.copyWith(
                [dark](ThemeProps &next) { next.themeMode = dark ? ThemeMode::dark : ThemeMode::light; });
        });
    }

private:
    // The homes of the tests' chats. Removed at the process's exit, once the web engine has written its last files
    // (it writes some after a profile has gone).
    static QString homesRoot()
    {
        static QTemporaryDir root;
        return root.path();
    }

    BffTestStores m_stores;
    int m_homes = 0;
    std::unique_ptr<ThemeManager> m_theme;
    std::vector<Subscription> m_watching;
};
