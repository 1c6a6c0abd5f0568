#pragma once

#include "database/sql_statement.h"

#include <QList>
#include <QString>

#include <memory>

// The one SQLite connection of a database, used only on the database's own thread. Opening brings the file to
// the current schema: a new file (user version 0) gets the tables and the index and version 1 in one
// transaction; version 1 is used as it is; any other version is refused and the file is left untouched. No
// other setting is made on the connection; foreign-key enforcement stays off.
class SqlConnection
{
public:
    // Opens `path` (created when missing) under a connection name of its own; throws DatabaseError.
    static std::unique_ptr<SqlConnection> open(const QString &path, const QString &connectionName);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    QList<SqlRow> select(const SqlStatement &statement);
    // Runs the statements in order inside one transaction: all of them take effect, or, when one fails, none
    // does and DatabaseError names the failing statement.
    void runInTransaction(const QList<SqlStatement> &statements);

private:
    SqlConnection(QString path, QString connectionName);

    void prepareSchema();
    qint64 userVersion();
    void execute(const SqlStatement &statement);

    QString m_path;
    QString m_connectionName;
};
