#include "services/bff_secret_keeper.h"

#include "services/bff_storage.h"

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

QCoro::Task<std::optional<QString>> BffSecretKeeper::read(QString key)
{
    if (const auto known = m_ofThisRun.constFind(key); known != m_ofThisRun.constEnd())
        co_return *known;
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
    // After a refusal the store is not asked to keep anything more in this run: each ask would open its prompt
    // again.
    enqueue([secrets = m_secrets, preferences = m_preferences, refused = m_refused, key, value]() -> QCoro::Task<> {
        if (*refused)
            co_return;
        co_await secrets->write(key, value);
        preferences->remove(key);
    });
}

void BffSecretKeeper::remove(const QString &key)
{
    m_ofThisRun.insert(key, std::nullopt);
    m_preferences->remove(key);
    enqueue([secrets = m_secrets, key]() -> QCoro::Task<> { co_await secrets->remove(key); });
}

void BffSecretKeeper::enqueue(std::function<QCoro::Task<>()> operation)
{
    m_pending.push_back(std::move(operation));
    if (!m_running) {
        // Started and left to run: it ends on its own once the queue is empty.
        [[maybe_unused]] QCoro::Task<> running = drain();
    }
}

QCoro::Task<> BffSecretKeeper::drain()
{
    // A keeper replaced meanwhile (a new store installed) lets its last operation end and stops.
    QPointer<BffSecretKeeper> self(this);
    m_running = true;
    while (!m_pending.empty()) {
        const std::function<QCoro::Task<>()> operation = std::move(m_pending.front());
        m_pending.pop_front();
        bool refused = false;
        try {
            co_await operation();
        } catch (const SecretStoreTimedOut &) {
            // A prompt the user is still answering: the store may keep the secret yet, so nothing is said.
        } catch (const SecretStoreUnavailable &) {
            refused = true;
        } catch (const std::exception &) {
            // The preferences could not drop a clear copy: the protected copy is in place all the same.
        }
        if (!self)
            co_return;
        if (refused && m_remembered) {
            m_remembered = false;
            *m_refused = true;
            Q_EMIT notRemembered();
            if (notRememberedHandler())
                notRememberedHandler()();
        }
    }
    m_running = false;
    Q_EMIT settled();
}
