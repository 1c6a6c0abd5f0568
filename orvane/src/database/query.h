#pragma once

#include "database/sql_statement.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// A query that can be read once or watched: its statement, the tables it reads (a committed write to one of them
// runs a watched query again) and how its rows become the result. `map` runs on the database thread and must
// only compute from the rows.
template <class T>
struct Query
{
    SqlStatement statement;
    QSet<QString> tables;
    std::function<T(const QList<SqlRow> &rows)> map;
};
