#include "screens/shell/auth_gate.h"

#include "app/app_controller.h"
#include "app/guarded_zone.h"
#include "app/sign_out.h"
#include "common/secret_store.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/auth/bff_auth.h"
#include "screens/auth/login_screen.h"
#include "screens/shell/home_page.h"
#include "services/bff_credentials.h"
#include "services/bff_service.h"
#include "services/bff_status.h"
#include "widgets/empty_states.h"

#include <QCoroTimer>
#include <QGridLayout>
#include <QStackedLayout>

#include <algorithm>

namespace {

constexpr std::chrono::seconds kResolutionBound{8};
constexpr std::chrono::seconds kAccountCheckTimeout{8};
// Between two asks of a protected store that cannot give the token yet: doubling from the first to the longest.
constexpr std::chrono::milliseconds kStoreRetryFirst{2000};
constexpr std::chrono::milliseconds kStoreRetryLongest{30000};

QWidget *progressPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("authGateProgress"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(new CommonCircleLoading(page), 0, 0, Qt::AlignCenter);
    return page;
}

} // namespace

QWidget *AuthGate::newHomeShell(QWidget *parent)
{
    // The shell's parts read the account from the snapshot cell: it takes what this sign-in fetched, not what a
    // session that ended left there.
    appRef().notifier(bffMeCacheTriggerProvider).add();
    auto *home = new HomePage(parent);
    connect(home, &HomePage::signedOut, home, showFreshSignInGate);
    return home;
}

AuthGate::AuthGate(HomeShellMaker makeHomeShell, QWidget *parent)
    : QWidget(parent), m_makeHomeShell(std::move(makeHomeShell)), m_pages(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("authGate"));
    m_pages->addWidget(progressPage(this));
    // A session on record shows the home shell on the first frame (built when the gate is first shown, in its
    // place in the window, so the ring is never drawn); the token read confirms it afterwards.
    m_sessionOnRecord = BffCredentials::hasStoredSession();
    runGuarded(checkAuth());
}

void AuthGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_sessionOnRecord && m_shown == Shown::checking)
        show(Shown::homeShell);
}

QWidget *AuthGate::currentPage() const
{
    return m_pages->currentWidget();
}

void AuthGate::show(Shown shown)
{
    if (shown == m_shown)
        return;
    QWidget *page = nullptr;
    if (shown == Shown::homeShell) {
        page = m_makeHomeShell(this);
    } else {
        page = new LoginScreen([this] { runGuarded(checkAuth()); }, this);
    }
    // The page that goes may be the one whose callback brought us here: it is deleted once that call returned.
    QWidget *previous = m_pages->currentWidget();
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
    // Whoever focuses the gate (the navigator that placed it) focuses the page on screen: the sign-in screen's
    // first field, even when the gate decided on it before it was placed.
    setFocusProxy(page);
    if (previous) {
        m_pages->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    m_shown = shown;
    Q_EMIT shownChanged(shown);
}

QCoro::Task<> AuthGate::checkAuth()
{
    QPointer<AuthGate> self(this);
    try {
        co_await BffService::ensureBaseUrlResolved(kResolutionBound);
    } catch (...) {
        // An unresolved address is no reason to keep the user waiting: the default one is used.
    }
    if (!self)
        co_return;
    bool failed = false;
    bool storeLocked = false;
    try {
        if (!m_service)
            m_service = BffService::instance();
        const bool signedIn = co_await m_service->isLoggedIn();
        if (!self)
            co_return;
        show(signedIn ? Shown::homeShell : Shown::signIn);
        if (!signedIn)
            co_return;
        co_await checkAccountInBackground();
    } catch (const SecretStoreUnavailable &) {
        failed = true;
        storeLocked = m_sessionOnRecord;
    } catch (...) {
        failed = true;
    }
    if (!failed || !self)
        co_return;
    if (storeLocked) {
        co_await awaitLockedSession();
        co_return;
    }
    bool signedIn = false;
    try {
        signedIn = co_await BffService::instance()->isLoggedIn();
    } catch (...) {
        // An unreadable store counts as signed out: the sign-in screen is the safe place.
    }
    if (self)
        show(signedIn ? Shown::homeShell : Shown::signIn);
}

QCoro::Task<> AuthGate::awaitLockedSession()
{
    QPointer<AuthGate> self(this);
    const std::shared_ptr<BffService> service = m_service;
    show(Shown::homeShell);
    std::chrono::milliseconds pause = kStoreRetryFirst;
    while (true) {
        co_await QCoro::sleepFor(pause);
        if (!self)
            co_return;
        std::optional<bool> signedIn;
        try {
            signedIn = co_await service->isLoggedIn();
        } catch (const SecretStoreUnavailable &) {
            // Still locked: asked again after a longer pause.
        }
        if (!self)
            co_return;
        if (signedIn && !*signedIn) {
            show(Shown::signIn);
            co_return;
        }
        if (signedIn)
            break;
        pause = std::min(pause * 2, kStoreRetryLongest);
    }
    // The cards that waited for the token load the account now.
    try {
        appRef().notifier(bffRefreshTriggerProvider).add();
    } catch (const std::logic_error &) {
        // No state container (a gate on its own): nothing waits for the trigger.
    }
    co_await checkAccountInBackground();
}

QCoro::Task<> AuthGate::checkAccountInBackground()
{
    QPointer<AuthGate> self(this);
    const std::shared_ptr<BffService> service = m_service;
    bool refused = false;
    try {
        co_await fetchMeWithin(service, kAccountCheckTimeout);
    } catch (...) {
        refused = isBffUnauthorizedError(std::current_exception());
    }
    bool confirmed = false;
    if (refused)
        confirmed = co_await confirmBffUnauthorizedSession();
    if (confirmed) {
        std::function<void()> showSignIn = [self] {
            if (self)
                self->show(Shown::signIn);
        };
        co_await signOut(std::move(showSignIn));
    }
    if (self)
        Q_EMIT accountChecked();
}
