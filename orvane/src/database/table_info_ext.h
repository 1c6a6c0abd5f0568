#pragma once

#include "database/batch.h"
#include "database/database.h"

#include <QCoroTask>
#include <QList>
#include <QVariantList>

// The two table operations every writer uses.
namespace TableInfoExt {
// One upsert into the row update's table, run as a write of its own; completes when it has committed (the
// watched queries of the table have run again by then).
template <class Companion>
QCoro::Task<void> put(Database &database, Companion row)
{
    Batch batch;
    batch.upsert(row);
    co_await database.write(std::move(batch));
}

// Adds to the batch an upsert of every row update, in list order, then one delete of every row of the table
// whose key is not among `keepKeys`.
template <class Companion>
void setAll(Batch &batch, const QList<Companion> &rows, const QVariantList &keepKeys)
{
    for (const Companion &row : rows)
        batch.upsert(row);
    batch.deleteWhereKeyNotIn(Companion::table(), keepKeys);
}
} // namespace TableInfoExt
