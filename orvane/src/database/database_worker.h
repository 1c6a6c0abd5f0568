#pragma once

#include "database/sql_connection.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class DatabaseWorker;

// A watched query as the database thread keeps it: the tables it reads and one run of it, which delivers its
// result to the user-interface thread.
struct WatchEntry
{
    QSet<QString> tables;
    std::function<void(DatabaseWorker &worker)> run;
};

// Everything of a database that lives on its thread: the connection, opened by the first job that needs it, and
// the watched queries. Used only on that thread; results go back through `deliver`.
class DatabaseWorker
{
public:
    // `deliveryTarget` is an object of the user-interface thread that outlives this worker.
    DatabaseWorker(QString path, QString pathError, QString connectionName, QObject *deliveryTarget);

    // The open connection; opens it when needed. When opening fails it throws DatabaseError and the next call
    // tries again.
    SqlConnection &connection();

    // Runs the statements as one transaction; after the commit, runs again every watched query that reads one of
    // `tables`. A failed transaction changes nothing and runs nothing.
    void write(const QList<SqlStatement> &statements, const QSet<QString> &tables);

    // Keeps the watch and runs it once at once.
    void addWatch(quint64 id, WatchEntry entry);
    void removeWatch(quint64 id);

    // Calls `action` on the user-interface thread, after everything delivered before it.
    void deliver(std::function<void()> action);

    // Closes the connection and drops the watches; later jobs fail.
    void close();
    bool isClosed() const
    {
        return m_closed;
    }

private:
    QString m_path;
    QString m_pathError;
    QString m_connectionName;
    QObject *m_deliveryTarget;
    std::unique_ptr<SqlConnection> m_connection;
    std::map<quint64, WatchEntry> m_watches;
    bool m_closed = false;
};
