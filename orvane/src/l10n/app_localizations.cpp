/*
 * Keeps one process-wide pair of locale name and catalogue pointer, which load always sets
 * together, and answers every accessor from it. The macros below expand the key lists into one
 * accessor per key, each passing its key and English text to text, labelText or countText. Those
 * look the key up in the active catalogue and otherwise fall back to the English text, with the
 * same placeholder substitution either way, so a missing catalogue and a missing key read the
 * same.
 */
#include "l10n/app_localizations.h"

#include "l10n/locale_name.h"
#include "l10n/message_catalogue.h"
#include "l10n/plural_rules.h"

namespace {

struct CurrentLocale
{
    QString name = QStringLiteral("en_US"); // what the plural rules and fallbacks go by before the first load
    const MessageCatalogue *catalogue = nullptr;
};

// A function-local static, so the default name and the null catalogue already hold for any
// accessor called before the first load.
CurrentLocale &currentLocale()
{
    static CurrentLocale current;
    return current;
}

// Null both when no catalogue is active and when the active one lacks the key; every caller treats
// the two alike.
const CatalogueMessage *activeMessage(const QString &key)
{
    const MessageCatalogue *catalogue = currentLocale().catalogue;
    return catalogue ? catalogue->find(key) : nullptr;
}

} // namespace

AppLocalizations &AppLocalizations::load(const LocaleId &locale)
{
    CurrentLocale &current = currentLocale();
    current.name = localeNameFor(locale);
    current.catalogue = MessageCatalogue::forLocaleName(current.name);
    return appLocalizations();
}

QString AppLocalizations::localeName()
{
    return currentLocale().name;
}

QString AppLocalizations::lookupByName(const QString &name) const
{
    const CatalogueMessage *message = activeMessage(name);
    // Entries with a placeholder or plural forms are passed over, so a run-time key naming such an
    // entry comes back as the key itself, as does any key on a locale without a catalogue.
    return message && !message->takesArgument() ? message->text() : name;
}

QString AppLocalizations::text(const QString &key, const QString &english)
{
    const CatalogueMessage *message = activeMessage(key);
    return message ? message->text() : english;
}

QString AppLocalizations::labelText(const QString &key, const QString &englishTemplate, const QString &label)
{
    const CatalogueMessage *message = activeMessage(key);
    // The fallback goes through the same substitution: emptyTip with the label Name gives "Name
    // cannot be empty".
    return message ? message->withLabel(label) : CatalogueMessage(englishTemplate).withLabel(label);
}

QString AppLocalizations::countText(const QString &key, const QString &englishOne, const QString &englishOther,
                                    qint64 count)
{
    // The category is taken from the current locale name even when the text falls back to English,
    // so the choice of form follows the configured locale.
    const PluralCategory category = cardinalPluralCategory(currentLocale().name, count);
    if (const CatalogueMessage *message = activeMessage(key))
        return message->withCount(count, category);
    // A count of exactly 1 always takes the English one text, "1 minute ago"; a count of 7 whose
    // category is not One takes "{count} minutes ago" and becomes "7 minutes ago".
    const QString english = count == 1 || category == PluralCategory::One ? englishOne : englishOther;
    return CatalogueMessage(english).withCount(count, category);
}

// #key turns the accessor's name into its catalogue key, so a catalogue entry must be spelt
// exactly as the accessor is named.
#define ORVANE_L10N_DEFINE_TEXT(key, english)                                                                          \
    QString AppLocalizations::key() const                                                                              \
    {                                                                                                                  \
        return text(QStringLiteral(#key), QStringLiteral(english));                                                    \
    }
#define ORVANE_L10N_DEFINE_LABEL(key, english)                                                                         \
    QString AppLocalizations::key(const QString &label) const                                                          \
    {                                                                                                                  \
        return labelText(QStringLiteral(#key), QStringLiteral(english), label);                                        \
    }
#define ORVANE_L10N_DEFINE_COUNT(key, englishOne, englishOther)                                                        \
    QString AppLocalizations::key(qint64 count) const                                                                  \
    {                                                                                                                  \
        return countText(QStringLiteral(#key), QStringLiteral(englishOne), QStringLiteral(englishOther), count);       \
    }
ORVANE_L10N_TEXT_MESSAGES(ORVANE_L10N_DEFINE_TEXT)
ORVANE_L10N_LABEL_MESSAGES(ORVANE_L10N_DEFINE_LABEL)
ORVANE_L10N_COUNT_MESSAGES(ORVANE_L10N_DEFINE_COUNT)

AppLocalizations &appLocalizations()
{
    static AppLocalizations instance;
    return instance;
}
