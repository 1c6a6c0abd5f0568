#pragma once

#include "common/completer.h"
#include "database/batch.h"
#include "database/database_worker.h"
#include "database/job_queue.h"
#include "database/query.h"
#include "database/query_watch.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

struct Profile;
struct ProfileRuleLink;
struct Rule;
struct Script;
class ProfilesDao;
class RulesDao;
class ScriptsDao;

// The database "database.sqlite": one SQLite connection on a thread of its own, opened by the first statement
// (never by construction). Statements run there one at a time, in the order they were issued on the
// user-interface thread; their results come back to that thread as awaitable tasks, and watched queries deliver
// there too. Opening fails for a file that is not a usable SQLite database or whose schema version is neither
// 0 (new) nor 1; nothing is written to such a file, and the next statement tries to open it again.
//
// Lives on the user-interface thread and is used only there.
class Database : public QObject
{
public:
    // Gives the file's path; asked on this thread when the first statement is issued.
    using PathSource = std::function<QString()>;

    explicit Database(PathSource pathSource, QObject *parent = nullptr);
    // Closes and waits for the thread; the results of the statements it ran reach their awaiters before it returns.
    ~Database() override;

    // Runs the query once.
    template <class T>
    QCoro::Task<T> read(Query<T> query);

    // Runs the query now and again after every committed write to a table it reads; each result (or error) is
    // delivered to the callbacks on this thread while the returned watch is open. A write's own completion is
    // delivered after the results it caused, so whoever awaits a write finds the watchers up to date.
    template <class T>
    QueryWatch watch(Query<T> query, std::function<void(const T &)> onData,
                     std::function<void(std::exception_ptr)> onError);

    // Runs the batch as one transaction; completes when it has committed, or fails with the error of the
    // statement that failed, having changed nothing.
    QCoro::Task<void> write(Batch batch);

    // Writes migrated data in one batch: the profiles upserted with their own order (others kept), and scripts,
    // rules and links made exactly the given ones. Completes at once when all four lists are empty.
    QCoro::Task<void> restore(const QList<Profile> &profiles, const QList<Script> &scripts, const QList<Rule> &rules,
                              const QList<ProfileRuleLink> &links);

    // Ends the connection and the thread after the statements already issued; later statements fail.
    void close();
    // close(), then waits until the connection is closed and its thread has ended, so that the file can go.
    QCoro::Task<void> closeAndWait();

    ProfilesDao &profilesDao();
    ScriptsDao &scriptsDao();
    RulesDao &rulesDao();

private:
    friend class QueryWatch;

    // One piece of work for the database thread; `fail` runs on this thread when `run` throws or cannot run.
    struct Job
    {
        std::function<void(DatabaseWorker &worker)> run;
        std::function<void(std::exception_ptr error)> fail;
    };

    template <class T>
    struct WatchCallbacks
    {
        std::function<void(const T &)> onData;
        std::function<void(std::exception_ptr)> onError;
    };

    void post(Job job);
    void startThread();
    void unwatch(quint64 id);

    PathSource m_pathSource;
    // Started by the first job; runs the queue's jobs until close.
    std::unique_ptr<QThread> m_thread;
    JobQueue m_jobs;
    std::unique_ptr<DatabaseWorker> m_worker;
    bool m_closed = false;
    quint64 m_lastWatchId = 0;
    std::unique_ptr<ProfilesDao> m_profilesDao;
    std::unique_ptr<ScriptsDao> m_scriptsDao;
    std::unique_ptr<RulesDao> m_rulesDao;
};

// The database of the process, created on first use (on the user-interface thread) at AppPath's database path,
// or the one installed with setDatabaseOverride.
Database &database();
// Test seam: makes `replacement` the process's database (not owned) until called again with nullptr.
void setDatabaseOverride(Database *replacement);

template <class T>
QCoro::Task<T> Database::read(Query<T> query)
{
    Completer<T> result;
    post({[query, result](DatabaseWorker &worker) {
              T value = query.map(worker.connection().select(query.statement));
              worker.deliver([result, value]() mutable { result.complete(value); });
          },
          [result](std::exception_ptr error) mutable { result.completeError(error); }});
    co_return co_await result.future();
}

template <class T>
QueryWatch Database::watch(Query<T> query, std::function<void(const T &)> onData,
                           std::function<void(std::exception_ptr)> onError)
{
    auto callbacks = std::make_shared<WatchCallbacks<T>>(WatchCallbacks<T>{std::move(onData), std::move(onError)});
    // The database thread holds the callbacks only weakly, so they are dropped on this thread.
    auto report = [weakCallbacks = std::weak_ptr<WatchCallbacks<T>>(callbacks)](const std::optional<T> &data,
                                                                                std::exception_ptr error) {
        if (const auto target = weakCallbacks.lock())
            data ? target->onData(*data) : target->onError(error);
    };
    WatchEntry entry{query.tables, [query, report](DatabaseWorker &worker) {
                         std::optional<T> data;
                         std::exception_ptr error;
                         try {
                             data = query.map(worker.connection().select(query.statement));
                         } catch (...) {
                             error = std::current_exception();
                         }
                         worker.deliver([report, data = std::move(data), error] { report(data, error); });
                     }};
    const quint64 id = ++m_lastWatchId;
    post({[id, entry](DatabaseWorker &worker) { worker.addWatch(id, entry); },
          [report](std::exception_ptr error) { report(std::nullopt, error); }});
    return QueryWatch(this, id, std::move(callbacks));
}
