#pragma once

#include "l10n/catalogue_message.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The messages of one locale, from message key (compared exactly, case included) to entry. The four catalogues
// are built into the application as resources and read once, on first use; nothing changes them afterwards, so
// any thread may read them.
class MessageCatalogue
{
public:
    // The locale names of the built-in catalogues: "en", "ja", "ru", "zh_CN".
    static QStringList builtInLocaleNames();
    // The built-in catalogue of exactly this locale name, or null.
    static const MessageCatalogue *builtIn(const QString &localeName);
    // The built-in catalogue a locale name resolves to through verifiedLocaleName ("en_US" finds "en", while
    // "zh" and "zh_TW" find nothing), or null.
    static const MessageCatalogue *forLocaleName(const QString &localeName);

    QString localeName() const
    {
        return m_localeName;
    }
    const CatalogueMessage *find(const QString &key) const;
    QStringList keys() const
    {
        return m_messages.keys();
    }

private:
    MessageCatalogue(QString localeName, QHash<QString, CatalogueMessage> messages);
    static MessageCatalogue read(const QString &localeName);

    QString m_localeName;
    QHash<QString, CatalogueMessage> m_messages;
};
