/*
 * Each public call becomes a Job pushed onto the JobQueue, run on the database thread against the
 * DatabaseWorker; results come back to this object's thread through the worker's deliver. The
 * thread and worker are made by the first post, so a Database that is never used starts no thread
 * and opens no file. Once closed, a post fails on this thread through a zero-delay timer instead
 * of queueing. The process-wide instance and a test override live here too, and database() prefers
 * the override.
 */
#include "database/database.h"

#include "common/app_path.h"
#include "database/database_error.h"
#include "database/profiles_dao.h"
#include "database/row_mapping.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "models/profile.h"
#include "models/profile_rule_link.h"
#include "models/rule.h"
#include "models/script.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace {
QString nextConnectionName()
{
    // Each worker gets a distinct connection name, "orvane-database-1", "-2" and so on; the atomic
    // keeps the counter correct if two threads create databases.
    static std::atomic<int> counter{0};
    return QStringLiteral("orvane-database-%1").arg(++counter);
}

QPointer<Database> &processDatabase()
{
    // A QPointer clears itself when the instance is deleted, so database() then creates a new one.
    static QPointer<Database> instance;
    return instance;
}

Database *&databaseOverride()
{
    static Database *replacement = nullptr;
    return replacement;
}
} // namespace

Database::Database(PathSource pathSource, QObject *parent) : QObject(parent), m_pathSource(std::move(pathSource)) {}

Database::~Database()
{
    // close queues the worker's close and finishes the queue; waiting then lets every job already
    // pushed run. Without a thread nothing was posted, so there is nothing to wait for.
    close();
    if (m_thread)
        m_thread->wait();
    // What the thread sent back before it ended still reaches its awaiters, which would otherwise wait forever.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Database::startThread()
{
    QString path;
    QString pathError;
    try {
        // A throwing path source does not escape post: its message is kept, and the worker throws
        // it from connection() in every job.
        path = m_pathSource();
    } catch (const std::exception &error) {
        pathError = QString::fromUtf8(error.what());
    }
    m_worker = std::make_unique<DatabaseWorker>(path, pathError, nextConnectionName(), this);
    // The thread runs the queue loop, not an event loop; results reach this object through queued
    // calls.
    m_thread.reset(QThread::create([this] { m_jobs.runUntilFinished(); }));
    m_thread->setObjectName(QStringLiteral("database"));
    m_thread->start();
}

void Database::post(Job job)
{
    if (m_closed) {
        // The failure is delivered later on this thread, as a failure from the database thread
        // would be, rather than inside post.
        QTimer::singleShot(0, this, [fail = std::move(job.fail)] {
            fail(std::make_exception_ptr(DatabaseError(QStringLiteral("The database is closed"))));
        });
        return;
    }
    if (!m_thread)
        startThread();
    // Any exception from the job is caught on the database thread and its fail callback is
    // delivered back, so the queue loop keeps running.
    m_jobs.push([worker = m_worker.get(), job] {
        try {
            job.run(*worker);
        } catch (...) {
            worker->deliver([fail = job.fail, error = std::current_exception()] { fail(error); });
        }
    });
}

void Database::unwatch(quint64 id)
{
    // Without a thread no watch was ever added, and after close the worker has already dropped all
    // of them.
    if (m_closed || !m_thread)
        return;
    // A removal that cannot run has nothing to report, so its fail callback does nothing.
    post({[id](DatabaseWorker &worker) { worker.removeWatch(id); }, [](std::exception_ptr) {}});
}

QCoro::Task<void> Database::write(Batch batch)
{
    Completer<bool> committed;
    // The worker's write delivers the results of the affected watches before this completion, so
    // an awaiter resumes with the watchers already updated.
    post({[batch, committed](DatabaseWorker &worker) {
              worker.write(batch.statements(), batch.tables());
              worker.deliver([committed]() mutable { committed.complete(true); });
          },
          [committed](std::exception_ptr error) mutable { committed.completeError(error); }});
    co_await committed.future();
}

QCoro::Task<void> Database::restore(const QList<Profile> &profiles, const QList<Script> &scripts,
                                    const QList<Rule> &rules, const QList<ProfileRuleLink> &links)
{
    // Returns without posting, so no thread is started and no file is opened.
    if (profiles.isEmpty() && scripts.isEmpty() && rules.isEmpty() && links.isEmpty())
        co_return;
    Batch batch;
    QList<ProfilesCompanion> profileRows;
    for (const Profile &profile : profiles)
        profileRows.append(ProfilesCompanionExt::toCompanion(profile));
    ProfilesDao::putAllWithBatch(batch, profileRows);
    ScriptsDao::setAllWithBatch(batch, scripts);
    RulesDao::restoreWithBatch(batch, rules, links);
    // Issued before the first suspension, so the batch keeps its place among the statements of this thread.
    co_await write(std::move(batch));
}

void Database::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (!m_thread)
        return;
    // The close job is pushed before finish, which drops every later push; the connection is then
    // closed on its own thread.
    m_jobs.push([worker = m_worker.get()] { worker->close(); });
    m_jobs.finish();
}

QCoro::Task<void> Database::closeAndWait()
{
    close();
    // The thread's finished signal is emitted on that thread; polling its state needs no connection to race.
    while (m_thread && !m_thread->isFinished())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

ProfilesDao &Database::profilesDao()
{
    // Each DAO is made on first use and keeps a reference to this database.
    if (!m_profilesDao)
        m_profilesDao = std::make_unique<ProfilesDao>(*this);
    return *m_profilesDao;
}

ScriptsDao &Database::scriptsDao()
{
    if (!m_scriptsDao)
        m_scriptsDao = std::make_unique<ScriptsDao>(*this);
    return *m_scriptsDao;
}

RulesDao &Database::rulesDao()
{
    if (!m_rulesDao)
        m_rulesDao = std::make_unique<RulesDao>(*this);
    return *m_rulesDao;
}

Database &database()
{
    if (Database *replacement = databaseOverride())
        return *replacement;
    QPointer<Database> &instance = processDatabase();
    if (!instance)
        instance = new Database([] { return appPath().databasePath(); }, QCoreApplication::instance());
    return *instance;
}

void setDatabaseOverride(Database *replacement)
{
    databaseOverride() = replacement;
}
