// Signing in through the application root with the real TamskCore, the fixture backend and a recorded operating-system
// proxy setting: a new user meets the sign-in screen; a sign-in whose import fails leaves no token; the demo account's
// sign-in imports its lines and opens the home; a session the backend no longer accepts, met by an account request,
// gives the user's own system proxy back, deletes the token and leaves a fresh gate as the only page, with the notice;
// a registration from the sign-in screen completes the sign-in as well; a protected store that is missing, refuses or
// answers only after the sign-in never stops one.

#include "../core/core_test_support.h"
#include "app/bff_config_import.h"
#include "app/core_lifecycle.h"
#include "app/groups_refresh.h"
#include "app/system_controller_ext.h"
#include "manager/window_feedback.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "screens/auth/bff_auth.h"
#include "screens/auth/login_screen.h"
#include "screens/dashboard/glow_power_button.h"
#include "screens/shell/auth_gate.h"
#include "services/bff_status.h"
#include "services/bff_test_support.h"
#include "services/fixture_backend_process.h"
#include "services/user_facing_error.h"
#include "sign_in_test_support.h"
#include "support/held_secret_store.h"
#include "support/real_root_fixture.h"
#include "support/recorded_system_proxy.h"
#include "support/shown_notices.h"
#include "support/test_registry.h"
#include "widgets/status_manager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

// What an account-side screen does with a refused request: the failure goes to the session-expiry handler.
QCoro::Task<> refreshAccountLikeTheDashboard()
{
    std::exception_ptr failure;
    try {
        co_await BffService::instance()->fetchMe();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isBffUnauthorizedError(failure))
        co_await handleBffUnauthorizedSession();
}

} // namespace

class SignInRootTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealRootFixture> app;
    FixtureBackendProcess backend;
    RecordedSystemProxy system;
    quint16 mixedPort = 0;

    AuthGate *gate()
    {
        return signInNavigator() ? qobject_cast<AuthGate *>(signInNavigator()->currentPage()) : nullptr;
    }
    LoginScreen *loginScreen()
    {
        return gate() ? qobject_cast<LoginScreen *>(gate()->currentPage()) : nullptr;
    }
    std::optional<QString> storedToken()
    {
        return QCoro::waitFor(BffService::instance()->getToken());
    }
    void signInOnTheScreen(const QString &password)
    {
        LoginScreen *screen = loginScreen();
        QVERIFY(screen);
        typeInto(screen, QStringLiteral("email"), FixtureBackendProcess::demoEmail);
        typeInto(screen, QStringLiteral("password"), password);
        clickOn(screen, QStringLiteral("loginButton"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        system.install();
        systemControllerExt().services().exitProcess = [](int) {};
        QVERIFY(backend.start());
        // The gate's first check already reaches the backend: only the fixture is ever asked.
        setBffEndpointsOverride(endpointsOf(backend.baseUrl()));
        bffTimeouts() = fastBffTimeouts();
        BffService::resetBaseUrlCache();

        QVERIFY(app->start());
        mixedPort = app->useFreeMixedPort();
        app->watch(groupsProvider);
        app->root().resize(1200, 800);
        app->root().show();
        QTRY_VERIFY_WITH_TIMEOUT(app->root().isAttachDone(), 30000);
    }

    void cleanupTestCase()
    {
        QCoro::waitFor(systemControllerExt().clearSystemProxyBeforeExit());
        app.reset();
    }

    void aNewUserMeetsTheSignInScreen()
    {
        QVERIFY(gate());
        QTRY_COMPARE(gate()->shown(), AuthGate::Shown::signIn);
        QVERIFY(loginScreen());
    }

    void aSignInWhoseImportFailsLeavesNoToken()
    {
        backend.applySettings(Json{{"config_yaml", "proxies: [ {name: broken\nproxy-groups: ]]\n"}});
        QSignalSpy finished(loginScreen(), &LoginScreen::attemptFinished);
        signInOnTheScreen(FixtureBackendProcess::demoPassword);
        QVERIFY(finished.wait(90000));
        QVERIFY(!childNamed<QLabel>(loginScreen(), QStringLiteral("loginErrorText"))->text().isEmpty());
        QCOMPARE(gate()->shown(), AuthGate::Shown::signIn);
        QCOMPARE(storedToken(), std::nullopt);
        backend.reset();
    }

    void theDemoAccountsSignInImportsItsLinesAndOpensTheHome()
    {
        signInOnTheScreen(FixtureBackendProcess::demoPassword);
        QTRY_COMPARE_WITH_TIMEOUT(gate()->shown(), AuthGate::Shown::homeShell, 90000);
        QVERIFY(storedToken().has_value());
        // The keys go on in the home shell's dashboard, not in the gone sign-in form.
        QWidget *dashboard = gate()->currentPage()->findChild<QWidget *>(QStringLiteral("dashboardView"));
        QVERIFY(dashboard);
        QTRY_VERIFY(dashboard->isAncestorOf(app->root().window()->focusWidget()));
        // Once the account has loaded, on the power button.
        auto *power = dashboard->findChild<GlowPowerButton *>();
        QTRY_COMPARE_WITH_TIMEOUT(app->root().window()->focusWidget(), static_cast<QWidget *>(power), 30000);
        const std::optional<Profile> current = app->container().read(currentProfileProvider);
        QVERIFY(current);
        QCOMPARE(current->label, CoreControllerExt::bffProfileLabel);
        bool brandGroup = false;
        for (const Group &group : app->container().read(groupsProvider))
            brandGroup = brandGroup || group.name == ProxiesControllerExt::brandGroupName;
        QVERIFY(brandGroup);
    }

    void anExpiredSessionGivesTheSystemBackAndReturnsToAFreshGate()
    {
        app->container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(system.pointsAt(mixedPort), 10000);
        const QPointer<AuthGate> before = gate();

        // The backend forgets every session; the next account request is refused.
        backend.reset();
        QCoro::waitFor(refreshAccountLikeTheDashboard());
        QVERIFY(system.holdsUsersOwn());
        QCOMPARE(storedToken(), std::nullopt);
        QCOMPARE(signInNavigator()->depth(), 1);
        QVERIFY(gate() && gate() != before);
        QTRY_COMPARE(gate()->shown(), AuthGate::Shown::signIn);
        QCOMPARE(WindowFeedback::installed()->notices()->queue().shown()->text, UserFacingTexts::sessionExpired);
        // The core keeps running; only the system's setting went back.
        QVERIFY(app->container().read(isStartProvider));
    }

    void aRegistrationCompletesTheSignInWithoutTouchingTheSavedEmail()
    {
        const std::optional<QString> savedEmail = BffService::instance()->getSavedEmail();
        clickOn(loginScreen(), QStringLiteral("registerButton"));
        QTRY_COMPARE(signInNavigator()->depth(), 2);
        QWidget *screen = signInNavigator()->currentPage();
        QCOMPARE(screen->objectName(), QStringLiteral("registerScreen"));
        typeInto(screen, QStringLiteral("email"), QStringLiteral("newcomer@example.com"));
        typeInto(screen, QStringLiteral("password"), QStringLiteral("newcomer-1"));
        clickOn(screen, QStringLiteral("registerSubmit"));
        QTRY_COMPARE_WITH_TIMEOUT(signInNavigator()->depth(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(gate()->shown(), AuthGate::Shown::homeShell, 90000);
        QCOMPARE(BffService::cachedMe()->email, QStringLiteral("newcomer@example.com"));
        QCOMPARE(BffService::instance()->getSavedEmail(), savedEmail);
    }

    void aSignInNeverWaitsForTheProtectedStore_data()
    {
        QTest::addColumn<QString>("store");
        // Whether the protected store ends up holding the session.
        QTest::addColumn<bool>("kept");
        QTest::newRow("no secret service") << "none" << false;
        QTest::newRow("prompt dismissed after the sign-in") << "held" << false;
        QTest::newRow("prompt answered after the sign-in") << "held" << true;
    }

    void aSignInNeverWaitsForTheProtectedStore()
    {
        QFETCH(QString, store);
        QFETCH(bool, kept);
        auto preferences = std::make_shared<MemoryBffPreferenceStore>();
        std::shared_ptr<HeldSecretStore> held;
        std::shared_ptr<MemorySecretStore> secrets;
        if (store == QStringLiteral("held")) {
            held = std::make_shared<HeldSecretStore>();
            secrets = held;
        } else {
            secrets = std::make_shared<MemorySecretStore>();
            secrets->unavailable = true;
        }
        // Signed out in this run: the removal waits in the background like any other operation of the store.
        installBffStorage(preferences, secrets);
        BffCredentials::forgetCachedToken();
        QCoro::waitFor(BffService::instance()->clearToken());
        showFreshSignInGate();
        QTRY_COMPARE(gate()->shown(), AuthGate::Shown::signIn);
        const ShownNotices notices(WindowFeedback::installed()->notices()->queue());

        signInOnTheScreen(FixtureBackendProcess::demoPassword);
        QTRY_COMPARE_WITH_TIMEOUT(gate()->shown(), AuthGate::Shown::homeShell, 90000);
        if (held) {
            QVERIFY(held->waiting() > 0);
            held->answer(kept ? HeldSecretStore::Answer::accept : HeldSecretStore::Answer::refuse);
        }
        QTRY_VERIFY(bffSecretKeeper().isSettled());
        QCOMPARE(bffSecretKeeper().remembered(), kept);
        QCOMPARE(storedToken().value_or(QString()).isEmpty(), false);
        QCOMPARE(held && held->contains(BffKeys::token), kept);
        QVERIFY(!preferences->contains(BffKeys::token));
        QVERIFY(!preferences->contains(BffKeys::savedPassword));
        // Every notice of the sign-in has had its turn on the screen.
        const MessageQueue &queue = WindowFeedback::installed()->notices()->queue();
        QTRY_VERIFY_WITH_TIMEOUT(!queue.shown() && queue.waiting() == 0, 30000);
        QCOMPARE(notices.texts().count(UserFacingTexts::signInNotRemembered), kept ? 0 : 1);
    }
};

ORVANE_QTEST_MAIN(tst_sign_in_root, SignInRootTest)
#include "tst_sign_in_root.moc"
