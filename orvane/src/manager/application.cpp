#include "manager/application.h"

#include "app/app_controller.h"
#include "app/app_locale.h"
#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/profile_updates.h"
#include "app/proxy_client.h"
#include "app/system_controller_ext.h"
#include "common/common_print.h"
#include "desktop/main_window.h"
#include "desktop/window_header.h"
#include "l10n/app_localizations.h"
#include "manager/app_state_manager.h"
#include "manager/core_manager.h"
#include "manager/desktop_managers.h"
#include "manager/manager_frame.h"
#include "manager/proxy_manager.h"
#include "manager/theme_manager.h"
#include "manager/window_feedback.h"
#include "manager/window_service.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/auth/bff_auth.h"
#include "screens/shell/auth_gate.h"
#include "services/bff_secret_keeper.h"
#include "services/user_facing_error.h"
#include "widgets/navigator.h"
#include "widgets/status_manager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

#include <array>
#include <cstdlib>

Application::Application(ProviderContainer &container, AfterAttach afterAttach)
    : m_container(container), m_afterAttach(std::move(afterAttach))
{
    setObjectName(QStringLiteral("application"));
    setWindowTitle(QStringLiteral("Velmora Orvane"));
    // The kit's look for every window, following the theme settings from here on.
    m_themeManager = new ThemeManager(container, container.read(systemBrightnessProvider) == Brightness::dark, this);
    m_mainWindow = new MainWindow(this, mainWindowEvents(container), this);
    m_mainWindow->init(container.read(windowSettingProvider));
    // The first layout already picks the mobile or desktop form; later sizes follow the resize events.
    container.notifier(viewSizeProvider).setState(ViewSize{double(width()), double(height())});
    m_navigator = new QStackedWidget;
    m_navigator->setObjectName(QStringLiteral("navigator"));
    // The sign-in gate is the first page; it shows the home shell for a session, and a sign-out there brings a
    // fresh gate.
    auto *pages = new Navigator(new AuthGate, nullptr, backBlockWriter(container));
    setSignInNavigator(pages, [] { return new AuthGate; });
    setBffSecretsNotRememberedHandler([] { globalState().showNotifier(UserFacingTexts::signInNotRemembered); });
    m_navigator->addWidget(pages);
    // The managers are made from the inside out, and nested from the outside in: each is in its place before its
    // child comes, so that the window's content is moved into its parent once, not once per manager.
    auto *header = new WindowHeaderContainer(*m_mainWindow, m_navigator);
    m_connectivityManager =
        new NetworkConnectivityManager([this](const QStringList &kinds) { handleConnectivityChange(kinds); });
    auto *coreManager = new CoreManager(container);
    auto *appStateManager = new AppStateManager(container);
    auto *proxyManager = new ProxyManager(container, proxyClient());
    m_hotKeysManager = new HotKeysManager(container, *m_mainWindow);
    m_trayManager = new TrayManager(container, *m_mainWindow);
    auto *windowManager = new WindowManager(*m_mainWindow, container);
    auto *environment = new AppEnvManager;
    setCentralWidget(environment);
    const std::array<ManagerFrame *, 8> outsideIn{environment,  windowManager,   m_trayManager, m_hotKeysManager,
                                                  proxyManager, appStateManager, coreManager,   m_connectivityManager};
    for (std::size_t i = 0; i + 1 < outsideIn.size(); ++i)
        outsideIn[i]->setChild(outsideIn[i + 1]);
    m_connectivityManager->setChild(header);
    systemControllerExt().services().window = windowServiceOf(this);
    systemControllerExt().services().updateStatus = [](bool isStart) {
        return SetupControllerExt::updateStatus(isStart);
    };
    // The in-app notices, over everything else in the window.
    new StatusManager(this);
    globalState().setFeedbackSurface(new WindowFeedback(centralWidget()));
    // A new locale setting takes effect at once; one that names no locale gives Simplified Chinese.
    m_subscriptions.push_back(container.listen(
        select(appSettingProvider, &AppSettingProps::locale), [](const std::optional<QString> &locale) {
            AppLocalizations::load(localeForSetting(locale, LocaleId(QStringLiteral("zh"), QStringLiteral("CN"))));
        }));
}

Application::~Application()
{
    setBffSecretsNotRememberedHandler({});
}

void Application::launch()
{
    if (m_container.read(appSettingProvider).silentLaunch)
        QTimer::singleShot(0, this, [this] { startHandOver(); });
    else
        m_mainWindow->show();
}

QStackedWidget *Application::navigator() const
{
    return m_navigator;
}

MainWindow &Application::mainWindow() const
{
    return *m_mainWindow;
}

void Application::handleConnectivityChange(const QStringList &kinds)
{
    commonPrint().log(QStringLiteral("connectivityChanged [%1]").arg(kinds.join(QStringLiteral(", "))));
    runGuarded(appController().updateLocalIp());
    const bool vpnPresent = kinds.contains(QStringLiteral("vpn"));
    if (vpnPresent == m_lastVpnPresent)
        appController().addCheckIp();
    m_lastVpnPresent = vpnPresent;
}

bool Application::isAutoUpdateArmed() const
{
    return m_autoUpdateTimer && m_autoUpdateTimer->isArmed();
}

bool Application::isAttachDone() const
{
    return m_attachDone;
}

bool Application::areDesktopServicesStarted() const
{
    return m_trayManager->isStarted() && m_hotKeysManager->isStarted() && m_connectivityManager->isStarted();
}

void Application::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    appController().updateViewSize(event->size());
}

void Application::closeEvent(QCloseEvent *event)
{
    // A close request is a back request: it hides the window, exits, or is ignored while back is blocked.
    event->ignore();
    runGuarded(systemControllerExt().handleBackOrExit());
}

bool Application::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && !m_firstFrameSeen) {
        m_firstFrameSeen = true;
        Q_EMIT firstFrame();
        QTimer::singleShot(0, this, [this] { startHandOver(); });
    }
    return handled;
}

void Application::startHandOver()
{
    if (m_handOverStarted)
        return;
    m_handOverStarted = true;
    m_trayManager->start();
    m_hotKeysManager->start();
    m_connectivityManager->start();
    runGuarded(handOver());
}

QCoro::Task<void> Application::handOver()
{
    if (!m_navigator)
        std::exit(0);
    QPointer<Application> alive(this);
    try {
        co_await appController().attach(m_container);
    } catch (...) {
        if (alive)
            Q_EMIT attachFinished(false);
        throw;
    }
    if (!alive)
        co_return;
    m_attachDone = true;
    m_autoUpdateTimer = std::make_unique<ProfileUpdates::AutoUpdateTimer>(m_container);
    if (m_afterAttach.initLink)
        m_afterAttach.initLink();
    Q_EMIT attachFinished(true);
}
