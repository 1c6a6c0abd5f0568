#pragma once

// The override scripts, following the watched script query. Nothing in the running application writes scripts;
// the legacy-data migration fills the table once.

#include "models/script.h"
#include "providers/stream_provider.h"

#include <QList>

// The notification rule of the script list: a new value is heard of unless both values have no list, or both
// lists hold equal scripts at every position. A first empty list after loading is heard of; an equal list read
// again is not.
struct Scripts
{
    static bool updateShouldNotify(const AsyncValue<QList<Script>> &previous, const AsyncValue<QList<Script>> &next);
};

extern const StreamProvider<QList<Script>> scriptsProvider;
