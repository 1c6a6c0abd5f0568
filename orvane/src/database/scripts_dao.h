#pragma once

#include "database/batch.h"
#include "database/query.h"
#include "database/query_watch.h"
#include "models/script.h"

#include <QCoroTask>
#include <QList>

#include <exception>
#include <functional>

class Database;

// Reads and writes of the table `scripts`.
class ScriptsDao
{
public:
    explicit ScriptsDao(Database &database);

    // Every script, in the order SQLite yields them.
    static Query<QList<Script>> allQuery();
    QCoro::Task<QList<Script>> all();
    QueryWatch watchAll(std::function<void(const QList<Script> &)> onData,
                        std::function<void(std::exception_ptr)> onError);

    // Makes the table hold exactly the given scripts.
    static void setAllWithBatch(Batch &batch, const QList<Script> &scripts);

private:
    Database &m_database;
};
