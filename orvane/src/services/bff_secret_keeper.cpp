#include "services/bff_secret_keeper.h"

#include "services/bff_storage.h"

#include <QCoroSignal>
#include <QPointer>

namespace {

std::function<void()> &notRememberedHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void setBffSecretsNotRememberedHandler(std::function<void()> handler)
{
    notRememberedHandler() = std::move(handler);
}

BffSecretKeeper::BffSecretKeeper(std::shared_ptr<BffPreferenceStore> preferences, std::shared_ptr<SecretStore> secrets)
    : m_preferences(std::move(preferences)), m_secrets(std::move(secrets))
{
}

QString BffSecretKeeper::revokedMarker(const QString &key)
{
    return key + QStringLiteral("_revoked");
}

bool BffSecretKeeper::isRevoked(const QString &key)
{
    return m_preferences->flag(revokedMarker(key)) == std::optional<bool>(true);
}

QCoro::Task<std::optional<QString>> BffSecretKeeper::read(QString key)
{
    if (const auto known = m_ofThisRun.constFind(key); known != m_ofThisRun.constEnd())
        co_return *known;
    if (isRevoked(key)) {
        // A removal that an earlier run could not finish: the store is asked again, its value is not trusted.
        m_ofThisRun.insert(key, std::nullopt);
        enqueue({key, std::nullopt});
        co_return std::nullopt;
    }
    QPointer<BffSecretKeeper> self(this);
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    const std::shared_ptr<BffPreferenceStore> preferences = m_preferences;
    std::optional<QString> stored = co_await secrets->read(key);
    // A write or removal of this run, made while the store was asked, outweighs what it had before.
    if (self)
        if (const auto known = m_ofThisRun.constFind(key); known != m_ofThisRun.constEnd())
            co_return *known;
    if (stored)
        co_return stored;
    co_return preferences->text(key);
}

void BffSecretKeeper::write(const QString &key, const QString &value)
{
    m_ofThisRun.insert(key, value);
    enqueue({key, value});
}

void BffSecretKeeper::remove(const QString &key)
{
    m_ofThisRun.insert(key, std::nullopt);
    // The marker before the store is asked (a store that answers at once drops it again); a preference that cannot
    // be written does not keep the store from being asked.
    std::exception_ptr failure;
    try {
        revoke(key);
        m_preferences->remove(key);
    } catch (...) {
        failure = std::current_exception();
    }
    enqueue({key, std::nullopt});
    if (failure)
        std::rethrow_exception(failure);
}

void BffSecretKeeper::revoke(const QString &key)
{
    m_revokedAt.insert(key, ++m_serial);
    m_preferences->setFlag(revokedMarker(key), true);
}

QCoro::Task<bool> BffSecretKeeper::settle(std::chrono::milliseconds bound)
{
    if (isSettled())
        co_return true;
    const auto settledInTime = co_await qCoro(this, &BffSecretKeeper::settled, bound);
    co_return settledInTime.has_value();
}

void BffSecretKeeper::enqueue(Operation operation)
{
    operation.serial = ++m_serial;
    m_pending.push_back(std::move(operation));
    if (!m_running) {
        // Started and left to run: it ends on its own once the queue is empty.
        [[maybe_unused]] QCoro::Task<> running = drain();
    }
}

void BffSecretKeeper::settleKey(const Operation &operation)
{
    if (operation.value)
        m_preferences->remove(operation.key);
    if (operation.serial > m_revokedAt.value(operation.key, 0))
        m_preferences->remove(revokedMarker(operation.key));
}

QCoro::Task<> BffSecretKeeper::drain()
{
    // A keeper replaced meanwhile (a new store installed) lets its last operation end and stops.
    QPointer<BffSecretKeeper> self(this);
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    m_running = true;
    while (!m_pending.empty()) {
        const Operation operation = std::move(m_pending.front());
        m_pending.pop_front();
        // After a refusal the store is not asked to keep anything more in this run: each ask would open its prompt
        // again. A removal is still asked for: what it leaves behind is revoked.
        if (operation.value && !m_remembered)
            continue;
        bool taken = false;
        bool refused = false;
        try {
            if (operation.value)
                co_await secrets->write(operation.key, *operation.value);
            else
                co_await secrets->remove(operation.key);
            taken = true;
        } catch (const SecretStoreTimedOut &) {
            // A prompt the user is still answering: the store may keep the secret yet, so nothing is said.
        } catch (const SecretStoreUnavailable &) {
            refused = true;
        }
        if (!self)
            co_return;
        try {
            if (taken)
                settleKey(operation);
        } catch (const std::exception &) {
            // The preferences could not drop the clear copy or the marker: the store's copy is right all the
            // same, and a marker left behind only asks for one more removal.
        }
        // Only a refused write ends the secrets with the run; a refused removal is asked again at the next start.
        if (refused && operation.value && m_remembered) {
            m_remembered = false;
            Q_EMIT notRemembered();
            if (notRememberedHandler())
                notRememberedHandler()();
        }
    }
    m_running = false;
    Q_EMIT settled();
}
