/*
 * Holds the database thread's connection and watched queries. Every statement reaches SQLite
 * through connection(), so a closed worker or a path that could not be had fails each job at that
 * point. Writes and new watches run watched queries, whose results go back through deliver.
 */
#include "database/database_worker.h"

#include "database/database_error.h"

DatabaseWorker::DatabaseWorker(QString path, QString pathError, QString connectionName, QObject *deliveryTarget)
    : m_path(std::move(path)), m_pathError(std::move(pathError)), m_connectionName(std::move(connectionName)),
      m_deliveryTarget(deliveryTarget)
{
}

SqlConnection &DatabaseWorker::connection()
{
    // Closed is checked first, so after close no job can reopen the file.
    if (m_closed)
        throw DatabaseError(QStringLiteral("The database is closed"));
    if (!m_pathError.isEmpty())
        throw DatabaseError(QStringLiteral("No path for the database: %1").arg(m_pathError));
    if (!m_connection)
        m_connection = SqlConnection::open(m_path, m_connectionName);
    return *m_connection;
}

void DatabaseWorker::write(const QList<SqlStatement> &statements, const QSet<QString> &tables)
{
    connection().runInTransaction(statements);
    // Watches in the order they were made; each delivers before the write's own completion does.
    for (auto &[id, entry] : m_watches) {
        if (entry.tables.intersects(tables))
            entry.run(*this);
    }
}

void DatabaseWorker::addWatch(quint64 id, WatchEntry entry)
{
    const auto [stored, added] = m_watches.emplace(id, std::move(entry));
    stored->second.run(*this);
}

void DatabaseWorker::removeWatch(quint64 id)
{
    m_watches.erase(id);
}

void DatabaseWorker::deliver(std::function<void()> action)
{
    // The queued call runs on the target's thread, in the order the actions were posted.
    QMetaObject::invokeMethod(m_deliveryTarget, std::move(action), Qt::QueuedConnection);
}

void DatabaseWorker::close()
{
    m_connection.reset();
    m_watches.clear();
    m_closed = true;
}
