/*
 * Reads and writes the journal as a versioned JSON document that maps each store name to its port
 * and previous setting. load returns no entries for a missing file and moves an unparsable one
 * aside. save rewrites the whole file, or deletes it when no entries remain.
 */
#include "platform/system_proxy_journal.h"

#include "common/common_print.h"
#include "common/file_ext.h"

#include <QFile>

namespace platform {

namespace {

constexpr int journalVersion = 1;

SystemProxyJournalEntries parse(const QByteArray &bytes)
{
    const Json document = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    // A journal of any other version is treated as unreadable.
    if (document.at("version").get<int>() != journalVersion)
        throw std::runtime_error("unknown journal version");
    SystemProxyJournalEntries entries;
    for (const auto &[name, entry] : document.at("stores").items()) {
        const int port = entry.at("port").get<int>();
        const Json &previous = entry.at("previous");
        // A damaged entry makes the whole journal unreadable, so it never reaches a store.
        if (port < 1 || port > 65535 || !previous.is_object())
            throw std::runtime_error("malformed journal entry");
        entries[QString::fromStdString(name)] = SystemProxyJournalEntry{port, previous};
    }
    return entries;
}

} // namespace

SystemProxyJournal::SystemProxyJournal(QString path) : m_path(std::move(path)) {}

SystemProxyJournalEntries SystemProxyJournal::load() const
{
    QFile file(m_path);
    if (!file.exists())
        return {};
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        return parse(file.readAll());
    } catch (const std::exception &error) {
        // The file is closed before the rename, and any older ".bad" file is removed first, so
        // only the latest unreadable journal is kept.
        file.close();
        const QString aside = m_path + QStringLiteral(".bad");
        QFile::remove(aside);
        QFile::rename(m_path, aside);
        commonPrint().log(QStringLiteral("system proxy journal unreadable, moved to %1: %2")
                              .arg(aside, QString::fromUtf8(error.what())),
                          LogLevel::warning);
        return {};
    }
}

void SystemProxyJournal::save(const SystemProxyJournalEntries &entries) const
{
    if (entries.empty()) {
        // When nothing is left to restore, the file is removed instead of written empty, and load
        // then sees no file.
        FileSystemEntityExt::safeDelete(m_path);
        return;
    }
    Json stores = Json::object();
    for (const auto &[name, entry] : entries)
        stores[name.toStdString()] = Json{{"port", entry.port}, {"previous", entry.previous}};
    const Json document{{"version", journalVersion}, {"stores", stores}};
    FileExt::safeWriteAsBytes(m_path, QByteArray::fromStdString(document.dump(2)));
}

} // namespace platform
