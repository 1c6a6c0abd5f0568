// The dashboard against the fixture backend's accounts: the account and subscription cards, the header chips, the
// mode switch and the power button, the mobile header, and grabs in both themes at 400 and 1,200 pixels.

#include "app/app_controller.h"
#include "app/guarded_zone.h"
#include "app/proxy_client.h"
#include "bff_test_support.h"
#include "common/debouncer.h"
#include "common/error_text.h"
#include "fixture_backend_process.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "manager/theme_manager.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/account/account_status_card.h"
#include "screens/account/subscription_status_card.h"
#include "screens/dashboard/dashboard_center_section.h"
#include "screens/dashboard/dashboard_header_chip.h"
#include "screens/dashboard/dashboard_view.h"
#include "screens/dashboard/glow_power_button.h"
#include "support/contrast.h"
#include "support/grabs.h"
#include "support/shown_tool_tip.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "widgets/cloud_mark.h"
#include "widgets/common_button.h"
#include "widgets/common_tab_bar.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTest>

// Qt test class for the dashboard. init and cleanup build and tear down a fresh provider
// container, theme manager and listeners around each test slot. The fixture backend process is
// started once in initTestCase and shared by the tests.
class DashboardViewTest : public QObject
{
    Q_OBJECT

private:
    // Tests add delay or drop faults to this process; cleanup clears them so a fault set by one
    // test does not reach the next.
    FixtureBackendProcess m_backend;
    // Holds what resetBffClientState returns. It is replaced on each signIn and in the token-less
    // test, which resets without logging in.
    BffTestStores m_stores;
    // Recreated by init for each test and destroyed last in cleanup, after the view, the theme
    // manager and the listeners built on it.
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ThemeManager> m_theme;
    // Handles returned by listen for three providers, each with an empty callback; cleared in
    // cleanup before the container is destroyed.
    std::vector<Subscription> m_watching;
    // Built by open, or directly by the loading tests; reset first in cleanup so it goes before
    // the theme manager and the container.
    std::unique_ptr<DashboardView> m_view;

    // Points the client at this backend's endpoints, then logs in as the given account with the
    // shared demo password. The check requires the login outcome's value to be true.
    void signIn(const QString &email)
    {
        // Resetting first means the login below, and every request after it, goes to the fixture
        // backend's base URL.
        m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
        QVERIFY(outcomeOf(BffService::instance()->login(email, FixtureBackendProcess::demoPassword)).value);
    }

    // The dashboard of the signed-in account, its account loaded.
    void open(int width)
    {
        // The width goes into the view size provider before the view is built, so the view starts
        // in that width's layout; open(400) is how the mobile header test gets its header.
        m_container->notifier(viewSizeProvider).setState(ViewSize{double(width), 800});
        m_view = std::make_unique<DashboardView>(*m_container, nullptr);
        m_view->resize(width, 800);
        m_view->show();
        // Polls until the account card has left its loading body and knows whether a token exists.
        // Every test that calls open therefore starts from a settled account. The loading tests
        // build the view themselves because this wait would hide the loading state.
        auto *card = m_view->findChild<TamskCloudStatusCard *>();
        QTRY_VERIFY(card->bodyKind() != QStringLiteral("loading") && card->tokenKnown().has_value());
    }

    // Looks up a descendant of the view by object name. When none is found it stops the whole run
    // through qFatal, so callers never get a null to dereference.
    template <class T>
    T *child(const char *name) const
    {
        T *found = m_view->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }

    // Waits for the account card's fade to finish so no grab catches a transition. It then saves
    // the view as a PNG, named after the argument, into the home-signin grabs folder.
    void saveGrab(const QString &name)
    {
        QTRY_VERIFY(!m_view->findChild<TamskCloudStatusCard *>()->isFading());
        const QString folder = grabsFolder(QStringLiteral("home-signin"));
        // Flushes pending events so deferred layout and paint updates are in the image.
        QCoreApplication::processEvents();
        m_view->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The sign-out clears the operating system's proxy: never the machine's own here.
        setProxyClient(nullptr);
        // Every text comparison below is against the zh-CN strings loaded here.
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        // Any exception that reaches the uncaught-error sink fails the running test, with its
        // error text as the message.
        setUncaughtErrorSink([](std::exception_ptr error) { QFAIL(qPrintable(errorText(error))); });
        // If the backend does not start, initTestCase fails and Qt Test skips the remaining tests.
        QVERIFY(m_backend.start());
    }

    void init()
    {
        m_container = std::make_unique<ProviderContainer>();
        // The app controller is pointed at this test's container; cleanup detaches it before the
        // container is destroyed.
        appController().setContainer(m_container.get());
        // initProvider is set before any view is built, so views read it already true.
        m_container->notifier(initProvider).setState(true);
        // As the start-up leaves it: the proxy stopped, the switch off.
        m_container->notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &next) { next.systemProxy = false; });
        });
        // These listen handles are kept in m_watching until cleanup clears them.
        m_watching.push_back(m_container->listen(currentPageLabelProvider, [](PageLabel) {}));
        m_watching.push_back(m_container->listen(networkSettingProvider, [](const NetworkProps &) {}));
        m_watching.push_back(m_container->listen(patchKelvoConfigProvider, [](const KelvoConfig &) {}));
        // Built after the settings above, so it starts from this test's container state.
        m_theme = std::make_unique<ThemeManager>(*m_container, false);
    }

    // Teardown order matters: faults and the pending debounce go first, then the view, theme
    // manager and listeners, then the controller's link. The container goes last, since everything
    // before it reads from it.
    void cleanup()
    {
        m_backend.clearFaults();
        // The power-button test leaves a debounced updateStatus scheduled. Cancelling it here
        // keeps it from running after its container is gone.
        debouncer().cancel(FunctionTag::updateStatus);
        m_view.reset();
        m_theme.reset();
        m_watching.clear();
        appController().detach();
        m_container.reset();
    }

    // The demo account has a current plan. The card shows the subscription body with plan name,
    // state chip, traffic line and expiry prefix.
    void theAccountCardShowsTheDemoPlan()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        auto *card = m_view->findChild<TamskCloudStatusCard *>();
        QCOMPARE(card->bodyKind(), QStringLiteral("subscription"));
        QCOMPARE(child<QLabel>("planName")->text(), QStringLiteral("标准版"));
        QCOMPARE(child<QLabel>("subscriptionStatusChip")->text(), QStringLiteral("生效中"));
        // Exact two-decimal strings for used and remaining traffic from the fixture account.
        QCOMPARE(child<QLabel>("trafficText")->text(), QStringLiteral("已用 12.00 GB / 剩余 288.00 GB"));
        QVERIFY(child<QLabel>("expiryText")->text().startsWith(QStringLiteral("到期时间 ")));
        // The snapshot reached the cell: the plan is current, the subscription card takes no space and the lines
        // section has its place.
        QVERIFY(m_container->read(bffMeCacheProvider));
        QVERIFY(m_view->findChild<SubscriptionStatusCard *>()->isHidden());
        QVERIFY(!child<QWidget>("dashboardProxiesSection")->isHidden());
        // With a current plan, the power button is enabled and the game-mode chip accepts taps.
        QVERIFY(child<GlowPowerButton>("glowPowerButton")->isEnabledState());
        QVERIFY(child<DashboardHeaderChip>("gameModeChip")->isTappable());
        // Only requires that the inline current-IP widget exists under the view.
        QVERIFY(m_view->findChild<QWidget *>("currentIpInline"));
    }

    // An expired plan shows the expired chip and a renew button. The subscription card appears in
    // the expired state, and both the power button and the game chip are blocked.
    void anExpiredPlanCallsToRenewAndBlocksConnecting()
    {
        signIn(QStringLiteral("expired@example.com"));
        open(1200);
        QCOMPARE(child<QLabel>("subscriptionStatusChip")->text(), QStringLiteral("已过期"));
        QVERIFY(child<QWidget>("renewNowButton"));
        auto *subscriptionCard = m_view->findChild<SubscriptionStatusCard *>();
        QCOMPARE(subscriptionCard->state(), SubState::expired);
        QVERIFY(!subscriptionCard->isHidden());
        QCOMPARE(child<QLabel>("subscriptionCardTitle")->text(), QStringLiteral("订阅已过期"));
        auto *button = child<GlowPowerButton>("glowPowerButton");
        // Disabled state checked before any tap; the tap further down confirms it has no effect.
        QVERIFY(!button->isEnabledState());
        QVERIFY(!child<DashboardHeaderChip>("gameModeChip")->isTappable());
        // Renewing leads to the purchase page.
        QTest::mouseClick(child<QWidget>("subscriptionCardButton"), Qt::LeftButton);
        QCOMPARE(m_container->read(currentPageLabelProvider), PageLabel::purchase);
        // A disabled power button takes no tap: the switch stays off.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QVERIFY(!m_container->read(networkSettingProvider).systemProxy);
    }

    // An account that never bought a plan gets the noPlan body, the buy-a-plan card title and no
    // lines section.
    void anAccountWithoutPlanHasNoLinesSection()
    {
        signIn(QStringLiteral("fresh@example.com"));
        open(1200);
        QCOMPARE(m_view->findChild<TamskCloudStatusCard *>()->bodyKind(), QStringLiteral("noPlan"));
        QCOMPARE(child<QLabel>("subscriptionCardTitle")->text(), QStringLiteral("您尚未购买订阅"));
        QVERIFY(child<QWidget>("dashboardProxiesSection")->isHidden());
    }

    // One row per seeded account: what the account card, the subscription card, the power button
    // and the centre text each show.
    void eachSeededAccountTellsOneStory_data()
    {
        QTest::addColumn<QString>("email");
        // The account card, and in it the header's plan name and state chip.
        QTest::addColumn<bool>("accountCard");
        QTest::addColumn<bool>("planShown");
        QTest::addColumn<QString>("body");
        // The subscription card's title; empty while the card takes no space.
        QTest::addColumn<QString>("callToBuy");
        QTest::addColumn<bool>("powerEnabled");
        QTest::addColumn<QString>("centre");
        // The expired and no-plan rows share this centre sentence.
        const QString noPlan = QStringLiteral("当前没有可用的订阅，请先选购套餐");
        // An empty callToBuy marks a hidden subscription card, matching the empty string the test
        // substitutes for a hidden card.
        QTest::newRow("current plan") << FixtureBackendProcess::demoEmail << true << true << "subscription" << QString()
                                      << true << "准备就绪，点击开启加速";
        QTest::newRow("expired plan") << "expired@example.com" << true << true << "subscription"
                                      << "订阅已过期" << false << noPlan;
        QTest::newRow("no plan") << "fresh@example.com" << false << false << "noPlan"
                                 << "您尚未购买订阅" << false << noPlan;
    }

    void eachSeededAccountTellsOneStory()
    {
        QFETCH(QString, email);
        QFETCH(bool, accountCard);
        QFETCH(bool, planShown);
        QFETCH(QString, body);
        QFETCH(QString, callToBuy);
        QFETCH(bool, powerEnabled);
        QFETCH(QString, centre);
        signIn(email);
        open(1200);
        auto *card = m_view->findChild<TamskCloudStatusCard *>();
        QCOMPARE(card->bodyKind(), body);
        // isVisibleTo checks the card's own hidden flags up to the view, independent of whether
        // the window is on screen.
        QCOMPARE(card->isVisibleTo(m_view.get()), accountCard);
        // Without the account card its gap goes too: the subscription card heads the column.
        if (!accountCard) {
            auto *column = child<QWidget>("dashboardColumn");
            // Polled because the column's layout settles after the card hides. The subscription
            // card's y must equal the top of the column layout's contents rect, so no gap is left
            // above it.
            QTRY_COMPARE(m_view->findChild<SubscriptionStatusCard *>()->y(), column->layout()->contentsRect().top());
        }
        QCOMPARE(child<QLabel>("planName")->isVisibleTo(m_view.get()), planShown);
        QCOMPARE(child<QLabel>("subscriptionStatusChip")->isVisibleTo(m_view.get()), planShown);
        auto *subscriptionCard = m_view->findChild<SubscriptionStatusCard *>();
        // When the card is hidden, an empty string is compared instead of reading its title.
        QCOMPARE(subscriptionCard->isVisibleTo(m_view.get()) ? child<QLabel>("subscriptionCardTitle")->text()
                                                             : QString(),
                 callToBuy);
        QCOMPARE(child<GlowPowerButton>("glowPowerButton")->isEnabledState(), powerEnabled);
        QCOMPARE(child<QLabel>("centerStatusText")->text(), centre);
        // Each sentence once (a body the card has just put in shows on the event loop's next turn).
        QCoreApplication::processEvents();
        // Collects the text of every non-empty label visible to the view. Each text must occur
        // exactly once. For example, if the centre and the card both showed the no-plan sentence,
        // its count would be 2 and the failure message would be that sentence.
        QStringList shown;
        for (const QLabel *label : m_view->findChildren<QLabel *>())
            if (label->isVisibleTo(m_view.get()) && !label->text().isEmpty())
                shown << label->text();
        for (const QString &text : std::as_const(shown))
            QVERIFY2(shown.count(text) == 1, qPrintable(text));
    }

    void theFirstLoadShowsLoadingEverywhere()
    {
        signIn(QStringLiteral("fresh@example.com"));
        // Delays the first /v3/client/me answer by 1500 ms, once, so the view is built while the
        // account load is still pending.
        m_backend.addFault(Json{{"path", "/v3/client/me"}, {"delay_ms", 1500}, {"times", 1}});
        m_container->notifier(viewSizeProvider).setState(ViewSize{1200.0, 800.0});
        m_view = std::make_unique<DashboardView>(*m_container, nullptr);
        m_view->resize(1200, 800);
        m_view->show();
        auto *card = m_view->findChild<TamskCloudStatusCard *>();
        // Right after show, everything reads loading: no plan name or chip, no subscription card,
        // the button disabled and the centre showing the loading text.
        QCOMPARE(card->bodyKind(), QStringLiteral("loading"));
        QVERIFY(!child<QLabel>("planName")->isVisibleTo(m_view.get()));
        QVERIFY(!child<QLabel>("subscriptionStatusChip")->isVisibleTo(m_view.get()));
        QVERIFY(!m_view->findChild<SubscriptionStatusCard *>()->isVisibleTo(m_view.get()));
        QVERIFY(!child<GlowPowerButton>("glowPowerButton")->isEnabledState());
        QCOMPARE(child<QLabel>("centerStatusText")->text(), QStringLiteral("正在加载账户信息..."));
        // Waits up to 15 s for the delayed answer; the card then switches to noPlan and the centre
        // follows.
        QTRY_COMPARE_WITH_TIMEOUT(card->bodyKind(), QStringLiteral("noPlan"), 15000);
        QCOMPARE(child<QLabel>("centerStatusText")->text(), QStringLiteral("当前没有可用的订阅，请先选购套餐"));
    }

    // A first load the backend never answers ends: the centre says what the account card says, the button stays off.
    void aFailedFirstLoadEndsTheLoading()
    {
        signIn(QStringLiteral("fresh@example.com"));
        // This fault drops /v3/client/me answers and, unlike the delay above, gives no times
        // count.
        m_backend.addFault(Json{{"path", "/v3/client/me"}, {"drop", true}});
        m_container->notifier(viewSizeProvider).setState(ViewSize{1200.0, 800.0});
        m_view = std::make_unique<DashboardView>(*m_container, nullptr);
        m_view->resize(1200, 800);
        m_view->show();
        auto *card = m_view->findChild<TamskCloudStatusCard *>();
        // Waits up to 30 s for the card to give up and show its error body.
        QTRY_COMPARE_WITH_TIMEOUT(card->bodyKind(), QStringLiteral("error"), 30000);
        QCOMPARE(child<QLabel>("centerStatusText")->text(), QStringLiteral("未登录或暂无数据"));
        QVERIFY(!child<GlowPowerButton>("glowPowerButton")->isEnabledState());
    }

    // Resets client state without logging in, so no token exists when the view opens.
    void withoutATokenTheCardSendsToTheDeveloperPage()
    {
        m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
        open(1200);
        auto *card = m_view->findChild<TamskCloudStatusCard *>();
        QCOMPARE(card->bodyKind(), QStringLiteral("notConnected"));
        // Comparing against optional false separates "known to have no token" from "not yet
        // known", which open already waited past.
        QCOMPARE(card->tokenKnown(), std::optional<bool>(false));
        QCOMPARE(child<CommonButton>("developerLoginButton")->leadingIcon(), std::optional<char16_t>(Icons::login));
    }

    // Tapping the power button switches the system proxy on at once and shows the connecting
    // state. A second tap inside the debounce undoes it.
    void thePowerButtonConnectsAndTheSwitchFollows()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        auto *button = child<GlowPowerButton>("glowPowerButton");
        QCOMPARE(button->status(), GlowPowerButtonStatus::off);
        // Tapped at the rect's centre, the point the button is expected to accept.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // The switch at once, and connecting while the detection checks the line.
        QVERIFY(m_container->read(networkSettingProvider).systemProxy);
        QVERIFY(m_container->read(networkDetectionProvider).isCheckingLine);
        QCOMPARE(button->status(), GlowPowerButtonStatus::connecting);
        QCOMPARE(child<QLabel>("centerStatusText")->text(), QStringLiteral("正在连接线路..."));
        // A second press within the debounce switches off again; one start or stop follows.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QVERIFY(!m_container->read(networkSettingProvider).systemProxy);
        QCOMPARE(button->status(), GlowPowerButtonStatus::off);
        // After two taps a debounced updateStatus is still scheduled, one call for both presses;
        // cleanup cancels it.
        QVERIFY(debouncer().remainingTime(FunctionTag::updateStatus).has_value());
    }

    void theModeSwitchSetsRuleOrGlobal()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        // Starts from direct, a mode the switch has no own segment for.
        m_container->notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
            return patch.copyWith([](KelvoConfig &next) { next.mode = Mode::direct; });
        });
        auto *modeSwitch = child<CommonTabBar>("modeSwitch");
        // Direct shows as rule.
        QCOMPARE(modeSwitch->selected(), QVariant(0));
        // Clicks the centre of the second segment, which writes global.
        QTest::mouseClick(modeSwitch, Qt::LeftButton, {}, modeSwitch->segmentRect(1).center().toPoint());
        // Polled since the mode write need not land within the click.
        QTRY_COMPARE(m_container->read(patchKelvoConfigProvider).mode, Mode::global);
        QCOMPARE(modeSwitch->selected(), QVariant(1));
        QCOMPARE(child<QLabel>("centerStatusText")->text(), QStringLiteral("准备就绪，点击开启加速"));
        // Segment 0 writes rule, not the direct the config started with.
        QTest::mouseClick(modeSwitch, Qt::LeftButton, {}, modeSwitch->segmentRect(0).center().toPoint());
        QTRY_COMPARE(m_container->read(patchKelvoConfigProvider).mode, Mode::rule);
    }

    // The dark-mode chip cycles the theme away from system mode. The game chip toggles only the
    // TUN enable flag and lights the enhanced state.
    void theChips()
    {
        signIn(FixtureBackendProcess::demoEmail);
        // System theme mode set before the view opens, so the dark chip starts inactive.
        m_container->notifier(themeSettingProvider).update([](const ThemeProps &props) {
            return props.copyWith([](ThemeProps &next) { next.themeMode = ThemeMode::system; });
        });
        open(1200);
        auto *dark = child<DashboardHeaderChip>("darkModeChip");
        QVERIFY(!dark->isActive());
        // From the system mode the first tap selects dark, the next light, never the system mode again.
        QTest::mouseClick(dark, Qt::LeftButton);
        QCOMPARE(m_container->read(themeSettingProvider).themeMode, ThemeMode::dark);
        QVERIFY(dark->isActive());
        // While dark is on, the tip offers light mode, the result of the next tap.
        QCOMPARE(dark->toolTip(), QStringLiteral("浅色模式"));
        QTest::mouseClick(dark, Qt::LeftButton);
        QCOMPARE(m_container->read(themeSettingProvider).themeMode, ThemeMode::light);

        auto *game = child<DashboardHeaderChip>("gameModeChip");
        const Tun before = m_container->read(patchKelvoConfigProvider).tun;
        QTest::mouseClick(game, Qt::LeftButton);
        const Tun after = m_container->read(patchKelvoConfigProvider).tun;
        QCOMPARE(after.enable, !before.enable);
        // Restoring enable on the new value must give the old Tun, so the tap changed no other
        // field.
        QCOMPARE(after.copyWith([&before](Tun &t) { t.enable = before.enable; }), before);
        QVERIFY(game->isActive());
        // Enhanced mode turns on before any connection, and the centre says it applies once
        // connected.
        QCOMPARE(child<QLabel>("centerStatusText")->text(), QStringLiteral("增强模式已开启，连接后生效"));
        QVERIFY(child<GlowPowerButton>("glowPowerButton")->isEnhanced());
    }

    // What assistive technology reads of the chips, off and on: the two switches are toggles in both states (the
    // role that carries on and off over AT-SPI), checked while on, each with one description whatever its state;
    // "退出" is a button. Enter turns a focused toggle as Space does.
    void theChipsReadAsTogglesOffAndOn()
    {
        // Light theme first, so the dark chip starts off and Return can turn it on.
        signIn(FixtureBackendProcess::demoEmail);
        m_container->notifier(themeSettingProvider).update([](const ThemeProps &props) {
            return props.copyWith([](ThemeProps &next) { next.themeMode = ThemeMode::light; });
        });
        open(1200);
        // The window must be active for key clicks to reach the focused chips.
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        // Returns the role as hex, the name, the description, and checkable followed by checked as
        // digits. "10" is checkable and unchecked, "11" checkable and checked, "00" neither.
        const auto reads = [](QWidget *chip) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(chip);
            return QStringList{QString::number(int(node->role()), 16), node->text(QAccessible::Name),
                               node->text(QAccessible::Description),
                               QString::number(node->state().checkable) + QString::number(node->state().checked)};
        };
        // The hex form of QAccessible::CheckBox, the role both switches must report.
        const QString toggle = QString::number(int(QAccessible::CheckBox), 16);
        auto *game = child<DashboardHeaderChip>("gameModeChip");
        auto *dark = child<DashboardHeaderChip>("darkModeChip");
        const QStringList gameOff{toggle, QStringLiteral("游戏增强"), QStringLiteral("点击开启游戏/增强模式"), QStringLiteral("10")};
        // The dark chip's name and description are the same text.
        const QStringList darkOff{toggle, QStringLiteral("深色模式"), QStringLiteral("深色模式"), QStringLiteral("10")};
        QCOMPARE(reads(game), gameOff);
        QCOMPARE(reads(dark), darkOff);
        QCOMPARE(reads(child<QWidget>("logoutChip")),
                 (QStringList{QString::number(int(QAccessible::Button), 16), QStringLiteral("退出"),
                              QStringLiteral("退出登录"), QStringLiteral("00")}));

        // Each chip gets focus with a Tab reason and then Return; both must end active.
        for (DashboardHeaderChip *chip : {game, dark}) {
            chip->setFocus(Qt::TabFocusReason);
            QTest::keyClick(chip, Qt::Key_Return);
            QVERIFY2(chip->isActive(), qPrintable(chip->objectName()));
        }
        // The dark chip's Return moved the theme from light to dark.
        QCOMPARE(m_container->read(themeSettingProvider).themeMode, ThemeMode::dark);
        // Role, name and description are unchanged once on; only checked flips.
        QCOMPARE(reads(game), (QStringList{toggle, gameOff[1], gameOff[2], QStringLiteral("11")}));
        QCOMPARE(reads(dark), (QStringList{toggle, darkOff[1], darkOff[2], QStringLiteral("11")}));
        // The tip still names what a tap gives.
        QCOMPARE(dark->toolTip(), QStringLiteral("浅色模式"));
    }

    // Tab from "退出" goes on to the account card, named, and a selected chip's ring stands out from its fill.
    void theKeyboardSeesEveryStopOfTheHeader()
    {
        // Dark theme, so the dark chip is already active before focus reaches it.
        signIn(FixtureBackendProcess::demoEmail);
        m_container->notifier(themeSettingProvider).update([](const ThemeProps &props) {
            return props.copyWith([](ThemeProps &next) { next.themeMode = ThemeMode::dark; });
        });
        open(1200);
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        auto *dark = child<DashboardHeaderChip>("darkModeChip");
        QVERIFY(dark->isActive());
        // Where the window put its first focus draws no ring; focus that comes by Tab does.
        if (QWidget *first = QApplication::focusWidget())
            first->clearFocus();
        dark->setFocus(Qt::TabFocusReason);
        // Samples the grabbed chip at its vertical middle: 1 logical pixel in for the ring, 3 in
        // for the fill. Positions are scaled by the device pixel ratio. With height 33 and ratio
        // 2, the integer halving gives 16 and the row is 32, with samples at x 2 and x 6.
        const QImage chip = dark->grab().toImage();
        const qreal ratio = chip.devicePixelRatio();
        const int middle = int(dark->height() / 2 * ratio);
        const QColor ring = chip.pixelColor(int(1 * ratio), middle);
        const QColor inside = chip.pixelColor(int(3 * ratio), middle);
        // A ratio of at least 3 between ring and fill; the failure message names both colours.
        QVERIFY2(contrastRatio(ring, inside) >= 3, qPrintable(ring.name() + QLatin1Char(' ') + inside.name()));

        auto *logout = child<DashboardHeaderChip>("logoutChip");
        logout->setFocus(Qt::TabFocusReason);
        // Tab from the logout chip must land inside the account card, on a widget with a non-empty
        // accessible name.
        QTest::keyClick(logout, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next);
        QVERIFY2(child<QWidget>("accountStatusCard")->isAncestorOf(next), next->metaObject()->className());
        QVERIFY2(!QAccessible::queryAccessibleInterface(next)->text(QAccessible::Name).isEmpty(),
                 next->metaObject()->className());
    }

    void cancellingTheSignOutChangesNothing()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        // Counts signedOut emissions to prove cancelling sends none.
        QSignalSpy signedOut(m_view.get(), &DashboardView::signedOut);
        QTest::mouseClick(child<DashboardHeaderChip>("logoutChip"), Qt::LeftButton);
        QWidget *cancel = nullptr;
        // The assignment inside the poll looks the button up again on each try, until it exists
        // and is visible.
        QTRY_VERIFY((cancel = m_view->findChild<QWidget *>("logoutCancel")) && cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The dialog must be gone entirely, not just hidden.
        QTRY_VERIFY(!m_view->findChild<QWidget *>("logoutDialog"));
        QCOMPARE(signedOut.count(), 0);
        // value_or(false) turns a missing value into a failure rather than a pass.
        QVERIFY(outcomeOf(BffService::instance()->isLoggedIn()).value.value_or(false));
    }

    void confirmingTheSignOutRemovesTheSession()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        // The proxy is switched on first, so the check after confirming shows the sign-out
        // switched it off.
        m_container->notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &next) { next.systemProxy = true; });
        });
        QSignalSpy signedOut(m_view.get(), &DashboardView::signedOut);
        QTest::mouseClick(child<DashboardHeaderChip>("logoutChip"), Qt::LeftButton);
        QWidget *confirm = nullptr;
        QTRY_VERIFY((confirm = m_view->findChild<QWidget *>("logoutConfirm")) && confirm->isVisible());
        QTest::mouseClick(confirm, Qt::LeftButton);
        // Polled because the sign-out finishes after the click returns.
        QTRY_COMPARE(signedOut.count(), 1);
        QVERIFY(!m_container->read(networkSettingProvider).systemProxy);
        // value_or(true) makes a missing value fail the check.
        QVERIFY(!outcomeOf(BffService::instance()->isLoggedIn()).value.value_or(true));
        // The cached account snapshot is cleared along with the session.
        QVERIFY(!BffService::cachedMe());
    }

    void theMobileHeaderShowsTheMarkAndHidesTheChipLabels()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(400);
        // At 400 pixels the chips drop their text labels.
        QVERIFY(!child<DashboardHeaderChip>("logoutChip")->showsLabel());
        // The mark stands in the title's place, its badge painted in the theme's primary container.
        auto *logo = child<CloudMark>("dashboardLogo");
        QVERIFY(logo->isVisible());
        QVERIFY(child<QLabel>("dashboardMobileTitle")->text().isEmpty());
        const QImage shot = m_view->grab().toImage();
        // A point at the mark's horizontal middle, 4 pixels down, mapped into view coordinates for
        // the grab.
        const QPoint insideBadge = logo->mapTo(m_view.get(), QPoint(logo->width() / 2, 4));
        QCOMPARE(shot.pixelColor(insideBadge).rgb(), Theme::current().scheme().primaryContainer.rgb());
        // Only the provider's width changes, not the widget's size, and the header follows it:
        // labels return and the mark hides.
        m_container->notifier(viewSizeProvider).setState(ViewSize{1200, 800});
        QVERIFY(child<DashboardHeaderChip>("logoutChip")->showsLabel());
        QVERIFY(!logo->isVisible());
        QVERIFY(child<QLabel>("dashboardMobileTitle")->text().isEmpty());
    }

    // An inactive chip is filled with the theme's surface colour right up to its top edge, so no
    // outline colour shows there.
    void anInactiveChipIsDrawnInSurfaceWithoutOutline()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        auto *chip = child<DashboardHeaderChip>("logoutChip");
        const QImage image = m_view->grab().toImage();
        const QPoint top = chip->mapTo(m_view.get(), QPoint(chip->width() / 2, 0));
        const QString surface = Theme::current().scheme().surface.name();
        // On its top edge and inside the pill above its label.
        QCOMPARE(QColor(image.pixel(top)).name(), surface);
        // A second sample 3 pixels lower, inside the pill, also matches the surface colour.
        QCOMPARE(QColor(image.pixel(top + QPoint(0, 3))).name(), surface);
    }

    void theStatusTextIsCutAtTheWidthItHas_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        // The mode switch's width is narrow enough to cut the longest status; 600 is not.
        QTest::newRow("narrow") << DashboardCenterSection::kModeSwitchWidth << true;
        QTest::newRow("wide") << 600 << false;
    }

    void theStatusTextIsCutAtTheWidthItHas()
    {
        QFETCH(int, width);
        QFETCH(bool, cut);
        // The longest status at the largest text scale: wider than the narrowest section (the mode switch's).
        m_container->notifier(themeSettingProvider).update([](const ThemeProps &props) {
            // The largest text scale with core-unavailable set gives the longest status string at
            // its widest.
            return props.copyWith([](ThemeProps &next) { next.textScale = TextScale{.enable = true, .scale = 1.4}; });
        });
        m_container->notifier(coreUnavailableProvider).setState(true);
        // The centre section is tested alone, outside any dashboard view.
        DashboardCenterSection section(*m_container);
        section.resize(width, 400);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        auto *text = section.findChild<QLabel *>("centerStatusText");
        const QString full = QStringLiteral("核心不可用，请检查安装或重启应用");
        // The tooltip always carries the full sentence, cut or not.
        QCOMPARE(shownToolTip(text->toolTip()), full);
        QCOMPARE(text->text() != full, cut);
        // A cut text differs from the full one and ends with the ellipsis character.
        QCOMPARE(text->text().endsWith(QChar(0x2026)), cut);
        // Icon, gap and text stay inside the section.
        QVERIFY(text->fontMetrics().horizontalAdvance(text->text()) + 6 + 18 <= section.contentsRect().width());
    }

    void theColumnStretchesAndTheChipsEndWithIt_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("desktop") << 1200;
        QTest::newRow("wide") << 1800;
        QTest::newRow("mobile") << 400;
    }

    void theColumnStretchesAndTheChipsEndWithIt()
    {
        QFETCH(int, width);
        signIn(FixtureBackendProcess::demoEmail);
        open(width);
        // Maps a widget's origin into view coordinates and keeps its size.
        const auto inView = [this](QWidget *widget) {
            return QRect(widget->mapTo(m_view.get(), QPoint(0, 0)), widget->size());
        };
        const QRect card = inView(m_view->findChild<TamskCloudStatusCard *>());
        const QRect viewport = inView(child<QScrollArea>("dashboardScroll")->viewport());
        // The cards take the whole width but the page's inset of 16 on either side, however wide the window.
        QCOMPARE(card.left(), viewport.left() + 16);
        QCOMPARE(card.right(), viewport.right() - 16);
        // The header's last chip ends where the cards end.
        QCOMPARE(inView(child<DashboardHeaderChip>("logoutChip")).right(), card.right());
    }

    void grabsInBothThemes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        // Four rows: 400 and 1200, each in light and dark.
        for (const int width : {400, 1200}) {
            for (const bool dark : {false, true})
                QTest::addRow("%d %s", width, dark ? "dark" : "light") << width << dark;
        }
    }

    void grabsInBothThemes()
    {
        ORVANE_GRABS_FOLDER(folder, "home-signin");
        QFETCH(int, width);
        QFETCH(bool, dark);
        signIn(FixtureBackendProcess::demoEmail);
        m_container->notifier(themeSettingProvider).update([dark](const ThemeProps &props) {
            return props.copyWith(
                [dark](ThemeProps &next) { next.themeMode = dark ? ThemeMode::dark : ThemeMode::light; });
        });
        open(width);
        // Names come out like dashboard_1200_dark.
        saveGrab(QStringLiteral("dashboard_%1_%2").arg(width).arg(dark ? "dark" : "light"));
        // Connected, for the lit button.
        auto *button = child<GlowPowerButton>("glowPowerButton");
        // Taps the power button and waits until its animation settles, then saves the second grab
        // with a _connecting suffix.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_VERIFY(button->isSettled());
        saveGrab(QStringLiteral("dashboard_%1_%2_connecting").arg(width).arg(dark ? "dark" : "light"));
    }
};

ORVANE_QTEST_MAIN(tst_dashboard_view, DashboardViewTest)
#include "tst_dashboard_view.moc"
