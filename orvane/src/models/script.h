#pragma once

// An override-script entry; its body lies in the file "<id>.js" of the scripts directory (script_files.h).

#include "models/record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct Script
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;

    ORVANE_RECORD(Script, ORVANE_REQUIRED(id), ORVANE_REQUIRED(label), ORVANE_REQUIRED(lastUpdateTime))
};

namespace ScriptsExt {
// None without an id; else the first script with that id, if any.
std::optional<Script> get(const QList<Script> &scripts, std::optional<qint64> id);
} // namespace ScriptsExt
