#pragma once

#include "database/batch.h"
#include "database/companions.h"
#include "database/query.h"
#include "database/query_watch.h"
#include "models/profile.h"

#include <QCoroTask>
#include <QList>

#include <exception>
#include <functional>

class Database;

// Reads and writes of the table `profiles`.
class ProfilesDao
{
public:
    explicit ProfilesDao(Database &database);

    // Every profile, by `order` ascending with the profiles that have none last, then by id.
    static Query<QList<Profile>> allQuery();
    QCoro::Task<QList<Profile>> all();
    // profilesStream(): the list now and again after every committed write to `profiles`.
    QueryWatch watchAll(std::function<void(const QList<Profile> &)> onData,
                        std::function<void(std::exception_ptr)> onError);

    // Makes the table hold exactly these profiles, numbered 0, 1, 2, ... in list order, in one batch; completes
    // when it has committed.
    QCoro::Task<void> setAll(QList<Profile> profiles);
    static void setAllWithBatch(Batch &batch, const QList<Profile> &profiles);
    // Upserts every row update; deletes nothing.
    static void putAllWithBatch(Batch &batch, const QList<ProfilesCompanion> &rows);

private:
    Database &m_database;
};
