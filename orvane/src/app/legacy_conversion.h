#pragma once

// The conversion of a settings document of the oldest layout (profiles, rules and override scripts inside the
// document) to the current one (those in the database, their bodies in files named by the new ids).
//
// The conversion is planned first and touches nothing on disk; only a plan that read every entry is carried out.
// So a document that cannot be read is left exactly as it was. Old ids map to new ids through one table; handing
// in the table of an earlier, interrupted run gives the same new ids again, so running the conversion twice writes
// the same files and database rows.

#include "common/json.h"
#include "models/migration_data.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <stdexcept>

// An entry of the old document with an unexpected type; what() names it.
class LegacyDataError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct LegacyConversion
{
    // One file to write or copy once the whole document was read.
    struct FileStep
    {
        QString path;
        // The text to write; none copies `source` to `path` instead.
        std::optional<QString> content;
        QString source;
    };

    MigrationData data;
    // Old id text to new id, every id drawn or reused by this conversion.
    QMap<QString, qint64> ids;
    QList<FileStep> files;
};

namespace LegacyConversionExt {
// Whether an old id text can name a file: letters, digits, "-" and "_" only. Others never make a path.
bool isPlainId(const QString &id);
// Reads the old document and plans its conversion; ids missing from `knownIds` are drawn from the calling
// thread's generator. Throws LegacyDataError or RecordReadError; nothing is written.
LegacyConversion plan(const Json &configMap, const QMap<QString, qint64> &knownIds, const QString &oldHome,
                      const QString &newHome);
// Writes the planned files; throws FileError.
void writeFiles(const QList<LegacyConversion::FileStep> &files);
// The two steps on a background worker, with the home directory as old and new home. The worker gets copies and
// hands back its result by value. oldToNowTask throws LegacyDataError, writeFilesTask FileError.
QCoro::Task<LegacyConversion> oldToNowTask(Json configMap, QMap<QString, qint64> knownIds, QString home);
QCoro::Task<void> writeFilesTask(QList<LegacyConversion::FileStep> files);
// The id table as stored between runs, and back; an unreadable table gives the empty one.
Json idsToJson(const QMap<QString, qint64> &ids);
QMap<QString, qint64> idsFromJson(const Json &json);
} // namespace LegacyConversionExt
