#include "services/bff_secret_keeper.h"

#include "common/with_timeout.h"
#include "services/bff_storage.h"

#include <algorithm>

#include <QCoroSignal>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>

namespace {

// A revoked value is told from a newer one by a salted, slow digest: the preferences never hold the value itself,
// nor anything that would let a low-entropy one (a saved password) be guessed cheaply.
constexpr int digestIterations = 20000;
constexpr int digestBytes = 32;
constexpr int saltBytes = 16;
// Each entry costs a slow digest on every check, on the window's thread: a marker keeps only a few, and one with
// more (a marker that went on collecting, or one edited by hand) revokes whatever the key holds, without a digest.
constexpr qsizetype markerEntryLimit = 4;

QByteArray digestOf(const QString &value, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, value.toUtf8(), salt, digestIterations,
                                              digestBytes);
}

// One entry of a marker: "<salt>:<digest>", both in hexadecimal.
QString markerEntry(const QString &value)
{
    QByteArray salt(saltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), saltBytes / 4);
    return QString::fromLatin1(salt.toHex() + ':' + digestOf(value, salt).toHex());
}

bool entryMatches(const QString &entry, const QString &value)
{
    const QStringList parts = entry.split(QLatin1Char(':'));
    return parts.size() == 2 &&
           digestOf(value, QByteArray::fromHex(parts[0].toLatin1())) == QByteArray::fromHex(parts[1].toLatin1());
}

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
    return m_preferences->flag(revokedMarker(key)) == std::optional<bool>(true) ||
           m_preferences->text(revokedMarker(key)).has_value();
}

bool BffSecretKeeper::isRevokedValue(const QString &key, const QString &value)
{
    // A marker of an earlier version, or one written without the value at hand, revokes whatever the key holds.
    if (m_preferences->flag(revokedMarker(key)) == std::optional<bool>(true))
        return true;
    const QStringList entries = m_preferences->text(revokedMarker(key)).value_or(QString()).split(QLatin1Char(' '));
    if (entries.size() > markerEntryLimit)
        return true;
    return std::any_of(entries.begin(), entries.end(),
                       [&value](const QString &entry) { return entryMatches(entry, value); });
}

QCoro::Task<std::optional<QString>> BffSecretKeeper::read(QString key)
{
    if (const auto known = m_ofThisRun.constFind(key); known != m_ofThisRun.constEnd())
        co_return *known;
    QPointer<BffSecretKeeper> self(this);
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    const std::shared_ptr<BffPreferenceStore> preferences = m_preferences;
    if (!isRevoked(key)) {
        std::optional<QString> stored = co_await secrets->read(key);
        // A write or removal of this run, made while the store was asked, outweighs what it had before.
        if (self)
            if (const auto known = m_ofThisRun.constFind(key); known != m_ofThisRun.constEnd())
                co_return *known;
        if (!stored)
            stored = preferences->text(key);
        if (self && stored)
            m_given.insert(key, *stored);
        co_return stored;
    }
    // Only the store can tell the revoked value from a newer one. One that does not answer soon leaves the key
    // revoked for this run, and the store's late answer is acted on for the next.
    TimeoutOptions<std::optional<QString>> bound;
    bound.timeout = revokedReadBound;
    const std::optional<QString> value = co_await withTimeout(readRevoked(key), std::move(bound));
    if (!self)
        co_return std::nullopt;
    if (const auto known = m_ofThisRun.constFind(key); known != m_ofThisRun.constEnd())
        co_return *known;
    if (value)
        m_given.insert(key, *value);
    else
        m_ofThisRun.insert(key, std::nullopt);
    co_return value;
}

QCoro::Task<std::optional<QString>> BffSecretKeeper::readRevoked(QString key)
{
    QPointer<BffSecretKeeper> self(this);
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    const quint64 serial = m_serial;
    std::optional<QString> stored;
    try {
        stored = co_await secrets->read(key);
    } catch (const SecretStoreUnavailable &) {
        co_return std::nullopt;
    }
    // What this run did to its secrets meanwhile (a write, a removal, a sign-out) outweighs what the store had.
    if (!self || m_serial != serial)
        co_return std::nullopt;
    if (!stored || isRevokedValue(key, *stored)) {
        // A removal that an earlier run could not finish: the store is asked again (which also drops the marker).
        enqueue({key, std::nullopt});
        co_return std::nullopt;
    }
    // A newer value, stored after the sign-out (by a keyring that took it only after that run ended): the revoked
    // one is gone.
    m_preferences->remove(revokedMarker(key));
    co_return stored;
}

void BffSecretKeeper::write(const QString &key, const QString &value)
{
    m_ofThisRun.insert(key, value);
    m_given.insert(key, value);
    enqueue({key, value});
}

void BffSecretKeeper::remove(const QString &key)
{
    // The marker before the store is asked (a store that answers at once drops it again), and while this run's value
    // is still at hand; a preference that cannot be written does not keep the store from being asked.
    std::exception_ptr failure;
    try {
        revoke(key);
    } catch (...) {
        failure = std::current_exception();
    }
    m_ofThisRun.insert(key, std::nullopt);
    try {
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
    std::optional<QString> value = m_given.value(key);
    if (const auto known = m_ofThisRun.constFind(key); known != m_ofThisRun.constEnd() && known->has_value())
        value = *known;
    const QString marker = revokedMarker(key);
    if (!value) {
        // Nothing at hand to tell the revoked value by: whatever the key holds is revoked.
        m_preferences->setFlag(marker, true);
        return;
    }
    if (m_preferences->flag(marker) == std::optional<bool>(true) || isRevokedValue(key, *value))
        return;
    // Every value revoked since the marker was written: the store may still take any of them late. Past the limit the
    // marker no longer tells them apart.
    const std::optional<QString> earlier = m_preferences->text(marker);
    if (earlier && earlier->count(QLatin1Char(' ')) + 1 >= markerEntryLimit) {
        m_preferences->setFlag(marker, true);
        return;
    }
    m_preferences->setText(marker, earlier ? *earlier + QLatin1Char(' ') + markerEntry(*value) : markerEntry(*value));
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
