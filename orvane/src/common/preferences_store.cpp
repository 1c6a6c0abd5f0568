/*
 * Keeps one JSON object in memory, loaded from a file by open, and serves the entries whose names
 * start with prefix under their bare keys. find and keys read only the memory copy. set, remove
 * and clear edit it first and then call flush, which rewrites the whole document and records or
 * clears lastWriteFailure.
 */
#include "common/preferences_store.h"

#include "common/file_error.h"
#include "common/file_ext.h"

#include <QFile>
#include <QFileInfo>

namespace {
std::string entryName(const QString &key)
{
    // Every stored name is prefix plus the bare key, so key "theme" is stored as "orvane::theme".
    return (PreferencesStore::prefix + key).toStdString();
}
} // namespace

PreferencesStore::PreferencesStore(QString path, Json document)
    : m_path(std::move(path)), m_document(std::move(document))
{
}

std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString &path)
{
    Json document = Json::object();
    // A missing file is no error: the store opens empty and the first write creates the file.
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray content = file.readAll();
        if (file.error() != QFile::NoError)
            return nullptr;
        if (!content.trimmed().isEmpty()) {
            // Parsing with exceptions off turns invalid JSON into a discarded value instead of a
            // throw.
            Json parsed = Json::parse(content.begin(), content.end(), nullptr, false);
            if (parsed.is_discarded())
                return nullptr;
            // A valid non-object, such as an array, is dropped here, and the next flush replaces
            // the file with an object.
            if (parsed.is_object())
                document = std::move(parsed);
        }
    }
    return std::unique_ptr<PreferencesStore>(new PreferencesStore(path, std::move(document)));
}

const Json *PreferencesStore::find(const QString &key) const
{
    const auto found = m_document.find(entryName(key));
    return found == m_document.end() ? nullptr : &*found;
}

QStringList PreferencesStore::keys() const
{
    QStringList keys;
    const std::string prefix = PreferencesStore::prefix.toStdString();
    for (const auto &[name, value] : m_document.items()) {
        if (name.starts_with(prefix))
            keys.append(QString::fromStdString(name.substr(prefix.size())));
    }
    return keys;
}

bool PreferencesStore::set(const QString &key, Json value)
{
    m_document[entryName(key)] = std::move(value);
    return flush();
}

bool PreferencesStore::remove(const QString &key)
{
    // A key that was never there needs no write and counts as success.
    if (m_document.erase(entryName(key)) == 0)
        return true;
    return flush();
}

bool PreferencesStore::clear()
{
    const std::string prefix = PreferencesStore::prefix.toStdString();
    Json kept = Json::object();
    // Rebuilds the document from the entries outside the prefix rather than erasing while
    // iterating.
    for (auto &[name, value] : m_document.items()) {
        if (!name.starts_with(prefix))
            kept[name] = std::move(value);
    }
    m_document = std::move(kept);
    return flush();
}

const std::optional<FileError> &PreferencesStore::lastWriteFailure() const
{
    return m_lastWriteFailure;
}

bool PreferencesStore::flush()
{
    try {
        // Compact output; invalid UTF-8 in strings is replaced, so the dump does not throw on bad
        // text.
        const std::string text = m_document.dump(-1, ' ', false, Json::error_handler_t::replace);
        FileExt::safeWriteAsBytes(m_path, QByteArray::fromStdString(text));
        m_lastWriteFailure.reset();
        return true;
    } catch (const FileError &error) {
        m_lastWriteFailure = error;
        return false;
    }
}
