/*
 * Defines the script-list stream cell over the DAO's watched query, with a notification rule that
 * compares only the carried lists. A change of state that keeps the same list, or keeps no list,
 * goes unheard.
 */
#include "providers/scripts_provider.h"

#include "database/database.h"
#include "database/scripts_dao.h"

bool Scripts::updateShouldNotify(const AsyncValue<QList<Script>> &previous, const AsyncValue<QList<Script>> &next)
{
    return previous.value() != next.value();
}

const StreamProvider<QList<Script>> scriptsProvider{
    "scriptsProvider", Lifetime::autoDispose,
    [](StreamSink<QList<Script>> sink) {
        return StreamFeed(database().scriptsDao().watchAll([sink](const QList<Script> &scripts) { sink.add(scripts); },
                                                           [sink](std::exception_ptr error) { sink.addError(error); }));
    },
    &Scripts::updateShouldNotify};
