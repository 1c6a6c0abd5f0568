/*
 * Reads the built-in message catalogues from Qt resources into a static map on the first lookup
 * and hands out pointers into it, which stay valid for the life of the process because nothing
 * changes the map afterwards. forLocaleName lets verifiedLocaleName try spellings of a name
 * against builtIn, then fetches the spelling that matched. A missing, unparseable or malformed
 * catalogue ends the process with qFatal.
 */
#include "l10n/message_catalogue.h"

#include "l10n/locale_name.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

MessageCatalogue::MessageCatalogue(QString localeName, QHash<QString, CatalogueMessage> messages)
    : m_localeName(std::move(localeName)), m_messages(std::move(messages))
{
}

QStringList MessageCatalogue::builtInLocaleNames()
{
    return {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"), QStringLiteral("zh_CN")};
}

const MessageCatalogue *MessageCatalogue::builtIn(const QString &localeName)
{
    // All four are read together on first use; together they hold a few hundred short texts.
    static const std::map<QString, MessageCatalogue> catalogues = [] {
        std::map<QString, MessageCatalogue> all;
        for (const QString &name : builtInLocaleNames())
            all.emplace(name, read(name));
        return all;
    }();
    const auto found = catalogues.find(localeName);
    return found == catalogues.end() ? nullptr : &found->second;
}

const MessageCatalogue *MessageCatalogue::forLocaleName(const QString &localeName)
{
    const std::optional<QString> verified =
        verifiedLocaleName(localeName, [](const QString &name) { return builtIn(name) != nullptr; });
    return verified ? builtIn(*verified) : nullptr;
}

const CatalogueMessage *MessageCatalogue::find(const QString &key) const
{
    const auto found = m_messages.constFind(key);
    return found == m_messages.constEnd() ? nullptr : &found.value();
}

// The catalogue files are compiled in; one that does not read is a broken build, not a runtime condition.
MessageCatalogue MessageCatalogue::read(const QString &localeName)
{
    QFile file(QStringLiteral(":/l10n/%1.json").arg(localeName));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("message catalogue %s is missing from the resources", qPrintable(localeName));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error also leaves the document without an object, so this check covers both
    // malformed JSON and a top-level array.
    if (!document.isObject())
        qFatal("message catalogue %s does not read: %s", qPrintable(localeName), qPrintable(error.errorString()));

    QHash<QString, CatalogueMessage> messages;
    const QJsonObject entries = document.object();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        const std::optional<CatalogueMessage> message = CatalogueMessage::fromJson(entry.value());
        // A single entry that fromJson refuses fails the whole catalogue, and the message names
        // that entry's key.
        if (!message)
            qFatal("message catalogue %s: entry %s does not read", qPrintable(localeName), qPrintable(entry.key()));
        messages.insert(entry.key(), *message);
    }
    return MessageCatalogue(localeName, std::move(messages));
}
