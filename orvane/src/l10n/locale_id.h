#pragma once

#include <QString>

#include <optional>

class QLocale;

// A locale as the localization takes it: a language code, an optional script and an optional country, as the
// configured locale text and the platform hand them over. Deprecated language and region codes are replaced by
// their preferred values ("iw" becomes "he", "ZR" becomes "CD"), so two spellings of one locale compare equal.
// An empty country is kept apart from a missing one: the locale name of the first is the language alone.
class LocaleId
{
public:
    explicit LocaleId(const QString &languageCode, std::optional<QString> countryCode = std::nullopt);
    static LocaleId fromSubtags(const QString &languageCode, std::optional<QString> scriptCode,
                                std::optional<QString> countryCode);
    // The platform's locale by its own name ("zh_CN", "ja_JP"), without the script subtag that QLocale fills in
    // from likely subtags and that no catalogue carries.
    static LocaleId fromQLocale(const QLocale &locale);

    QString languageCode() const
    {
        return m_languageCode;
    }
    std::optional<QString> scriptCode() const
    {
        return m_scriptCode;
    }
    std::optional<QString> countryCode() const
    {
        return m_countryCode;
    }

    // Language, then "_" and the script, then "_" and the country, each part only when present and not empty.
    QString toString() const;

    bool operator==(const LocaleId &other) const = default;

private:
    QString m_languageCode;
    std::optional<QString> m_scriptCode;
    std::optional<QString> m_countryCode;
};
