/*
 * Turns locale identifiers and raw names into the names that catalogues are keyed by, and lists
 * the spellings tried, in order, when a name is looked up. separatorIndex underlies the name
 * functions: it accepts a separator only right after a language part of two or three characters.
 */
#include "l10n/locale_name.h"

#include "l10n/locale_id.h"

#include <QHash>

namespace {

// Position of the "-" or "_" after a language code of two or three letters, or -1.
qsizetype separatorIndex(const QString &name)
{
    for (qsizetype index : {2, 3}) {
        // A name too short to hold a separator at the checked position ends the search; zh alone
        // gives -1.
        if (name.size() <= index)
            return -1;
        if (name[index] == u'-' || name[index] == u'_')
            return index;
    }
    return -1;
}

} // namespace

QString localeNameFor(const LocaleId &locale)
{
    const std::optional<QString> country = locale.countryCode();
    // LocaleId of zh with an empty country gives zh, while zh with CN gives zh_CN.
    const QString name = country && country->isEmpty() ? locale.languageCode() : locale.toString();
    return canonicalLocaleName(name);
}

QString canonicalLocaleName(const QString &name)
{
    if (name == u"C")
        return QStringLiteral("en_ISO");
    if (name.size() <= 4)
        return name;
    const qsizetype separator = separatorIndex(name);
    if (separator < 0)
        return name;
    // zh-cn: the separator is at 2 and the region cn, under four characters, becomes CN, giving
    // zh_CN; for zh_Hans_CN the region part Hans_CN keeps its case.
    QString region = name.mid(separator + 1);
    if (region.size() < 4)
        region = region.toUpper();
    return name.left(separator) + u'_' + region;
}

QString shortLocaleName(const QString &name)
{
    if (name == u"invalid")
        return QStringLiteral("in");
    if (name.size() < 2)
        return name;
    const qsizetype separator = separatorIndex(name);
    // Without a separator, FIL becomes fil, while a longer name such as English is kept whole.
    if (separator < 0)
        return name.size() > 3 ? name : name.toLower();
    return name.left(separator).toLower();
}

QString aliasLocaleName(const QString &name)
{
    static const QHash<QString, QString> aliases{
        {"iw", "he"}, {"he", "iw"}, {"fil", "tl"}, {"tl", "fil"},
        {"id", "in"}, {"in", "id"}, {"no", "nb"},  {"nb", "no"},
    };
    return aliases.value(name, name);
}

std::optional<QString> verifiedLocaleName(const QString &name, const std::function<bool(const QString &)> &exists)
{
    // For zh_TW every candidate except fallback is zh_TW or zh, so repeated spellings are simply
    // tried again.
    const QString candidates[] = {
        name,
        canonicalLocaleName(name),
        shortLocaleName(name),
        aliasLocaleName(name),
        aliasLocaleName(shortLocaleName(name)),
        aliasLocaleName(canonicalLocaleName(name)),
        QStringLiteral("fallback"),
    };
    for (const QString &candidate : candidates) {
        if (exists(candidate))
            return candidate;
    }
    return std::nullopt;
}
