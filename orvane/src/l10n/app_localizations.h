#pragma once

#include "l10n/locale_id.h"
#include "l10n/message_keys.h"

#include <QString>

// The texts of the catalogued screens, the widget kit, the tray menu and the controller's dialogs, in the current
// locale. There is one accessor per message key, named as the key; each returns the text of the active catalogue
// and falls back to its English text when there is no catalogue for the current locale, or the catalogue lacks the
// key. The object itself holds no state: the current locale and its catalogue are process-wide and change only
// through load(), on the user-interface thread.
class AppLocalizations
{
public:
    // Makes the locale's name the current locale and its catalogue, if one is built in, the active one. A locale
    // without a catalogue ("fr", "zh_TW") still becomes current, and every accessor then gives its English text.
    static AppLocalizations &load(const LocaleId &locale);

    // The current locale name, as formed by load ("zh_CN", "en_US"); "en_US" before the first load.
    static QString localeName();

    // The text of a key given at run time, such as a page label or an outbound-mode name, or the key itself when
    // the active catalogue has no fixed text under it.
    QString lookupByName(const QString &name) const;

#define ORVANE_L10N_DECLARE_TEXT(key, english) QString key() const;
#define ORVANE_L10N_DECLARE_LABEL(key, english) QString key(const QString &label) const;
#define ORVANE_L10N_DECLARE_COUNT(key, englishOne, englishOther) QString key(qint64 count) const;
    ORVANE_L10N_TEXT_MESSAGES(ORVANE_L10N_DECLARE_TEXT)
    ORVANE_L10N_LABEL_MESSAGES(ORVANE_L10N_DECLARE_LABEL)
    ORVANE_L10N_COUNT_MESSAGES(ORVANE_L10N_DECLARE_COUNT)
#undef ORVANE_L10N_DECLARE_TEXT
#undef ORVANE_L10N_DECLARE_LABEL
#undef ORVANE_L10N_DECLARE_COUNT

private:
    AppLocalizations() = default;
    friend AppLocalizations &appLocalizations();

    static QString text(const QString &key, const QString &english);
    static QString labelText(const QString &key, const QString &englishTemplate, const QString &label);
    static QString countText(const QString &key, const QString &englishOne, const QString &englishOther, qint64 count);
};

// The localization object. Its accessors work before the first load too, giving their English texts.
AppLocalizations &appLocalizations();
