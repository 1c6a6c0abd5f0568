/*
 * Polls the account after a payment page opened. start records the pre-payment expiry as a number
 * and sets a deadline; the QTimer then calls tick at each interval. tick gives up once past the
 * deadline, or else launches ask without awaiting it, so several asks can be in flight. Each ask
 * carries the generation current when it began, and stop increments the generation, so an answer
 * that arrives after a stop or a restart is dropped. ask ends the watch with paid once the expiry
 * number grows, or with sessionRefused or gaveUp as the answer says.
 */
#include "screens/purchase/payment_watch.h"

#include "screens/auth/backend_call.h"
#include "services/bff_service.h"

namespace {

// What one tick learns of the account.
struct AccountCheck
{
    bool signedIn = false;
    std::optional<QString> expiresAt;
};

// Whether a token is still stored, and then the plan's expiry as the backend has it now.
QCoro::Task<AccountCheck> checkAccount(std::shared_ptr<BffService> service)
{
    AccountCheck check;
    // The profile is fetched only with a stored token; otherwise expiresAt stays empty and
    // signedIn false.
    check.signedIn = co_await service->isLoggedIn();
    if (check.signedIn) {
        const BffMeResponse me = co_await service->fetchMe();
        if (me.subscription)
            check.expiresAt = me.subscription->expiresAt;
    }
    co_return check;
}

} // namespace

PaymentWatch::PaymentWatch(std::shared_ptr<BffService> service, Timing timing, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_timing(timing)
{
    m_timer.setInterval(m_timing.interval);
    connect(&m_timer, &QTimer::timeout, this, &PaymentWatch::tick);
}

qint64 PaymentWatch::expiryValue(const std::optional<QString> &expiresAt)
{
    // Anything not a decimal integer counts as 0, e.g. "12.5" fails toLongLong and gives 0.
    if (!expiresAt)
        return 0;
    bool ok = false;
    const qint64 value = expiresAt->toLongLong(&ok);
    return ok ? value : 0;
}

void PaymentWatch::start(std::optional<QString> expiresBefore)
{
    // Stopping first bumps the generation, so answers still on their way for the previous watch
    // are ignored.
    stop();
    m_before = expiryValue(expiresBefore);
    // Steady clock, so changes to the wall clock neither shorten nor extend the deadline.
    m_deadline = std::chrono::steady_clock::now() + m_timing.deadline;
    m_timer.start();
}

void PaymentWatch::stop()
{
    m_timer.stop();
    ++m_generation;
}

void PaymentWatch::tick()
{
    // The deadline is checked only when a tick fires, so gaveUp comes at the first tick after it,
    // not exactly at it.
    if (std::chrono::steady_clock::now() > m_deadline) {
        stop();
        Q_EMIT gaveUp();
        return;
    }
    // The empty continuation lets the task run to completion detached, tied to this object's
    // lifetime.
    QCoro::connect(ask(m_generation), this, [] {});
}

QCoro::Task<> PaymentWatch::ask(quint64 generation)
{
    // A local copy of the shared pointer keeps the service alive across the await.
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<BackendOutcome<AccountCheck>> check = co_await callBackendFor(this, checkAccount(service));
    if (!check || m_generation != generation)
        co_return;
    // Other failures are left to the next tick.
    if (check->sessionRefused) {
        stop();
        Q_EMIT sessionRefused();
    } else if (check->answer && !check->answer->signedIn) {
        stop();
        Q_EMIT gaveUp();
    } else if (check->answer) {
        const qint64 after = expiryValue(check->answer->expiresAt);
        // Example: before 100, answer 100 → keep polling; answer 130 → paid. A missing or
        // unreadable expiry reads as 0 and never counts.
        if (after > 0 && after > m_before) {
            stop();
            Q_EMIT paid();
        }
    }
}
