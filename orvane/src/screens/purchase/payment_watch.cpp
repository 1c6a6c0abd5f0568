#include "screens/purchase/payment_watch.h"

#include "services/bff_service.h"
#include "services/bff_status.h"

#include <QCoroTask>

PaymentWatch::PaymentWatch(std::shared_ptr<BffService> service, Timing timing, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_timing(timing)
{
    m_timer.setInterval(m_timing.interval);
    connect(&m_timer, &QTimer::timeout, this, &PaymentWatch::tick);
}

qint64 PaymentWatch::expiryValue(const std::optional<QString> &expiresAt)
{
    if (!expiresAt)
        return 0;
    bool ok = false;
    const qint64 value = expiresAt->toLongLong(&ok);
    return ok ? value : 0;
}

void PaymentWatch::start(std::optional<QString> expiresBefore)
{
    stop();
    m_before = expiryValue(expiresBefore);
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
    if (std::chrono::steady_clock::now() > m_deadline) {
        stop();
        Q_EMIT gaveUp();
        return;
    }
    const quint64 generation = m_generation;
    QPointer<PaymentWatch> alive(this);
    auto ask = [](std::shared_ptr<BffService> service, QPointer<PaymentWatch> alive,
                  quint64 generation) -> QCoro::Task<> {
        std::exception_ptr failure;
        std::optional<QString> after;
        bool signedIn = true;
        try {
            signedIn = co_await service->isLoggedIn();
            if (signedIn) {
                const BffMeResponse me = co_await service->fetchMe();
                if (me.subscription)
                    after = me.subscription->expiresAt;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive || alive->m_generation != generation)
            co_return;
        if (!signedIn) {
            alive->stop();
            Q_EMIT alive->gaveUp();
        } else if (failure) {
            // Other failures are left to the next tick.
            if (isBffUnauthorizedError(failure)) {
                alive->stop();
                Q_EMIT alive->sessionRefused();
            }
        } else {
            const qint64 afterValue = expiryValue(after);
            if (afterValue > 0 && afterValue > alive->m_before) {
                alive->stop();
                Q_EMIT alive->paid();
            }
        }
    };
    QCoro::connect(ask(m_service, alive, generation), this, [] {});
}
