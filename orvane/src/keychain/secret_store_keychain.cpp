/*
 * Implements secret reads, writes and removals over qtkeychain jobs bound to one service name.
 * Each operation builds a job and awaits run, which applies the store's time-out and collects the
 * outcome. Any error an operation does not tolerate becomes SecretStoreUnavailable through fail.
 */
#include "keychain/secret_store_keychain.h"

#include "keychain/secret_store_lock.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
struct JobOutcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString textData;
};

// Runs the job to its end, or until the time-out. A job that outlives its time-out deletes itself when it ends.
QCoro::Task<JobOutcome> run(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    // Auto-delete is off so the job's error and text can still be read after finished; run deletes
    // the job itself.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeout);
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        throw SecretStoreTimedOut("the secret store did not answer in time");
    }
    // Only read jobs carry text, so other jobs leave textData empty.
    JobOutcome outcome{job->error(), job->errorString(), {}};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        outcome.textData = read->textData();
    job->deleteLater();
    co_return outcome;
}

[[noreturn]] void fail(const JobOutcome &outcome)
{
    throw SecretStoreUnavailable(("secret store: " + outcome.errorText).toStdString());
}
} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(timeout)
{
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await run(job, m_timeout);
    // A missing entry may mean the store is locked, so the lock check decides between throwing and
    // returning no value.
    if (outcome.error == QKeychain::EntryNotFound) {
        if (co_await secretEntryMayBeLocked(m_service, key, m_timeout))
            throw SecretStoreUnavailable("the secret store is locked");
        co_return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError)
        fail(outcome);
    co_return outcome.textData;
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await run(job, m_timeout);
    if (outcome.error != QKeychain::NoError)
        fail(outcome);
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await run(job, m_timeout);
    // Removing an entry that is already absent counts as success.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail(outcome);
}
