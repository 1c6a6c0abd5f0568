/*
 * Finds a script by optional id in a list and emits Script's record definitions.
 */
#include "models/script.h"

std::optional<Script> ScriptsExt::get(const QList<Script> &scripts, std::optional<qint64> id)
{
    if (!id)
        return std::nullopt;
    // Linear scan: with duplicate ids the earliest entry is returned.
    for (const Script &script : scripts) {
        if (script.id == *id)
            return script;
    }
    return std::nullopt;
}

ORVANE_RECORD_DEFINE(Script)
