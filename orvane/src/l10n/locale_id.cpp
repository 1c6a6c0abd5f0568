/*
 * Builds locale identifiers whose language and country codes are mapped through fixed tables of
 * deprecated subtags when they are constructed, so every construction path stores the preferred
 * codes and the defaulted equality can compare them directly. The script subtag is stored as
 * given. toString joins the parts with underscores, the form that locale names are built from.
 */
#include "l10n/locale_id.h"

#include <QHash>
#include <QLocale>

namespace {

// Deprecated language subtags of the IANA language subtag registry and their preferred values.
const QHash<QString, QString> &deprecatedLanguageCodes()
{
    static const QHash<QString, QString> codes{
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"}, {"adp", "dz"},
        {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"},
        {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"},
        {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"},
        {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
        {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"},
        {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"}, {"puz", "pub"},
        {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"}, {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"},
        {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"},
        {"yuu", "yug"},
    };
    return codes;
}

// Deprecated region subtags and their preferred values.
const QHash<QString, QString> &deprecatedRegionCodes()
{
    static const QHash<QString, QString> codes{
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    return codes;
}

QString preferredLanguageCode(const QString &code)
{
    // The lookup is exact and case-sensitive, and a code not in the table is kept: iw gives he,
    // while IW stays IW.
    return deprecatedLanguageCodes().value(code, code);
}

std::optional<QString> preferredCountryCode(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    // A missing country stays missing and an empty one stays empty, since neither is in the table;
    // ZR gives CD.
    return deprecatedRegionCodes().value(*code, *code);
}

} // namespace

LocaleId::LocaleId(const QString &languageCode, std::optional<QString> countryCode)
    : m_languageCode(preferredLanguageCode(languageCode)), m_countryCode(preferredCountryCode(countryCode))
{
}

LocaleId LocaleId::fromSubtags(const QString &languageCode, std::optional<QString> scriptCode,
                               std::optional<QString> countryCode)
{
    // Going through the constructor applies both code tables; the script is set afterwards and is
    // never mapped.
    LocaleId locale(languageCode, std::move(countryCode));
    locale.m_scriptCode = std::move(scriptCode);
    return locale;
}

LocaleId LocaleId::fromQLocale(const QLocale &locale)
{
    // QLocale::name() is "language_COUNTRY" (or "C"), never with a script.
    const QString name = locale.name();
    const qsizetype separator = name.indexOf(u'_');
    // A name without an underscore, such as C, becomes a language-only locale with no country.
    if (separator < 0)
        return LocaleId(name);
    return LocaleId(name.left(separator), name.mid(separator + 1));
}

QString LocaleId::toString() const
{
    QString text = m_languageCode;
    // An empty script or country is skipped together with its separator: zh with an empty script
    // and CN gives zh_CN.
    if (m_scriptCode && !m_scriptCode->isEmpty())
        text += u'_' + *m_scriptCode;
    if (m_countryCode && !m_countryCode->isEmpty())
        text += u'_' + *m_countryCode;
    return text;
}
