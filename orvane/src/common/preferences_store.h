#pragma once

#include "common/file_error.h"
#include "common/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The key-value store behind Preferences: one JSON object in one file, each entry named by the store's prefix and
// the key. The file is read once when the store opens; every change updates the memory copy and then rewrites the
// whole file atomically, so a crash leaves the previous file or the new one, never a mix. Entries without the
// prefix are not the store's: they are ignored and written back as they were.
class PreferencesStore
{
public:
    static inline const QString prefix = QStringLiteral("orvane::");

    // None when the file exists but cannot be read or is not valid JSON. A missing or empty file, or JSON that is
    // not an object, opens as an empty store.
    static std::unique_ptr<PreferencesStore> open(const QString &path);

    // The value under the bare key; nullptr when there is none.
    const Json *find(const QString &key) const;
    // The bare keys of every entry, in file order.
    QStringList keys() const;

    // The result is whether the file was written; the memory copy holds the change either way.
    bool set(const QString &key, Json value);
    bool remove(const QString &key);
    // Removes every entry of the store.
    bool clear();
    // Why the last write of the file failed; none when it succeeded. The file then still holds what it held.
    const std::optional<FileError> &lastWriteFailure() const;

private:
    PreferencesStore(QString path, Json document);
    bool flush();

    QString m_path;
    Json m_document;
    std::optional<FileError> m_lastWriteFailure;
};
