#pragma once

// Watches the account after a payment page was opened: asks for it on every tick until the plan's expiry has
// moved past the one taken before the payment, or until the deadline; then no timer is left. Ticks do not wait
// for each other's answer. A refused session (401 or 403) goes to the session-expiry check and ends the watch; so
// does a sign-out, seen as a missing token, and the watch's destruction.

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class BffService;

class PaymentWatch : public QObject
{
    Q_OBJECT
public:
    struct Timing
    {
        std::chrono::milliseconds interval{5000};
        std::chrono::milliseconds deadline{90000};
    };

    PaymentWatch(std::shared_ptr<BffService> service, Timing timing, QObject *parent = nullptr);

    // Starts watching, replacing a running watch. `expiresBefore`: the expiry text taken before the payment.
    void start(std::optional<QString> expiresBefore);
    void stop();
    bool isRunning() const
    {
        return m_timer.isActive();
    }

    // The expiry text read as a decimal integer; 0 when missing or not one.
    static qint64 expiryValue(const std::optional<QString> &expiresAt);

Q_SIGNALS:
    void paid();
    void sessionRefused();
    // The watch ended without a payment (deadline, sign-out).
    void gaveUp();

private:
    void tick();
    // One tick's question; its answer counts only while the watch that asked runs.
    QCoro::Task<> ask(quint64 generation);

    std::shared_ptr<BffService> m_service;
    Timing m_timing;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_deadline;
    qint64 m_before = 0;
    // Which watch a tick's answer belongs to: answers of a replaced or stopped watch are dropped.
    quint64 m_generation = 0;
};
