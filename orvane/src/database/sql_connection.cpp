/*
 * Wraps one named QtSql SQLite connection. Opening registers the connection, opens it, checks the
 * user version and creates the schema on a new file. Every statement goes through prepared, which
 * prepares the SQL, binds values by position and executes it, turning any failure into a
 * DatabaseError that carries the SQL text. select copies each result row into a map keyed by
 * column name. runInTransaction rolls back every statement if one fails.
 */
#include "database/sql_connection.h"

#include "database/database_error.h"
#include "database/schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
QString describe(const QSqlError &error)
{
    // The driver's own message is preferred; when it is blank, the generic Qt text is used
    // instead.
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

QSqlQuery prepared(const QSqlDatabase &database, const SqlStatement &statement)
{
    QSqlQuery query(database);
    // Forward-only avoids caching rows, since select reads them once, in order.
    query.setForwardOnly(true);
    if (!query.prepare(statement.sql))
        throw DatabaseError(QStringLiteral("%1 (in: %2)").arg(describe(query.lastError()), statement.sql));
    for (const QVariant &value : statement.bindings)
        query.addBindValue(value);
    if (!query.exec())
        throw DatabaseError(QStringLiteral("%1 (in: %2)").arg(describe(query.lastError()), statement.sql));
    return query;
}
} // namespace

SqlConnection::SqlConnection(QString path, QString connectionName)
    : m_path(std::move(path)), m_connectionName(std::move(connectionName))
{
}

std::unique_ptr<SqlConnection> SqlConnection::open(const QString &path, const QString &connectionName)
{
    // The object is created before the database opens, so its destructor removes the registered
    // name even if opening or prepareSchema throws.
    std::unique_ptr<SqlConnection> connection(new SqlConnection(path, connectionName));
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    if (!database.open())
        throw DatabaseError(
            QStringLiteral("Cannot open the database %1: %2").arg(path, describe(database.lastError())));
    // From here on the destructor closes and removes the connection, also when preparing the schema fails.
    connection->prepareSchema();
    return connection;
}

SqlConnection::~SqlConnection()
{
    {
        // The handle is scoped so it is gone before removeDatabase, which otherwise warns that the
        // connection is still in use.
        QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void SqlConnection::prepareSchema()
{
    qint64 version = 0;
    try {
        version = userVersion();
    } catch (const DatabaseError &error) {
        throw DatabaseError(QStringLiteral("Cannot read the database %1: %2").arg(m_path, error.message()));
    }
    // Version 1 is used untouched and 0 marks a new file; any other version is refused before
    // anything is written.
    if (version == DatabaseSchema::schemaVersion)
        return;
    if (version != 0)
        throw DatabaseError(QStringLiteral("The database %1 has schema version %2; this application knows version %3 "
                                           "and has no upgrade step from %2. The file was left as it is.")
                                .arg(m_path)
                                .arg(version)
                                .arg(DatabaseSchema::schemaVersion));
    QList<SqlStatement> statements;
    for (const QString &entity : DatabaseSchema::allSchemaEntities())
        statements.append({entity, {}});
    // The user version is set in the same transaction as the CREATE statements, so a failure
    // leaves the file at version 0 and the next open tries again.
    statements.append({QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::schemaVersion), {}});
    try {
        runInTransaction(statements);
    } catch (const DatabaseError &error) {
        throw DatabaseError(QStringLiteral("Cannot create the schema of %1: %2").arg(m_path, error.message()));
    }
}

qint64 SqlConnection::userVersion()
{
    const QList<SqlRow> rows = select({QStringLiteral("PRAGMA user_version"), {}});
    if (rows.isEmpty() || rows.first().isEmpty())
        throw DatabaseError(QStringLiteral("no user version"));
    return rows.first().begin()->toLongLong();
}

QList<SqlRow> SqlConnection::select(const SqlStatement &statement)
{
    QSqlQuery query = prepared(QSqlDatabase::database(m_connectionName, false), statement);
    QList<SqlRow> rows;
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    while (query.next()) {
        SqlRow row;
        for (int i = 0; i < names.size(); ++i)
            row.insert(names[i], query.value(i));
        rows.append(row);
    }
    // next() returning false can also mean an error during a step, so the error is checked after
    // the loop.
    if (query.lastError().isValid())
        throw DatabaseError(QStringLiteral("%1 (in: %2)").arg(describe(query.lastError()), statement.sql));
    return rows;
}

void SqlConnection::execute(const SqlStatement &statement)
{
    prepared(QSqlDatabase::database(m_connectionName, false), statement);
}

void SqlConnection::runInTransaction(const QList<SqlStatement> &statements)
{
    QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    if (!database.transaction())
        throw DatabaseError(QStringLiteral("Cannot begin a transaction: %1").arg(describe(database.lastError())));
    try {
        for (const SqlStatement &statement : statements)
            execute(statement);
    } catch (...) {
        // On any exception the transaction is rolled back, then the original is rethrown so its
        // message still names the failing statement.
        database.rollback();
        throw;
    }
    if (!database.commit()) {
        const QString reason = describe(database.lastError());
        // After a failed commit the transaction may still be open, so it is rolled back before the
        // error is thrown.
        database.rollback();
        throw DatabaseError(QStringLiteral("Cannot commit: %1").arg(reason));
    }
}
