/*
 * Picks a plural category for a whole count from the language of a locale name, and gives each
 * category the name the catalogues use. cardinalPluralCategory first drops the sign. It then sends
 * Russian to the modulo rules below, gives Chinese and Japanese other for every count, and gives
 * every other language one for exactly 1 and other for the rest.
 */
#include "l10n/plural_rules.h"

#include "l10n/locale_name.h"

namespace {

// Traced: 21 gives mod10 1 and mod100 21, so One; 11 gives Many; 22 gives Few; 12 has mod100 12,
// is kept out of Few and gives Many.
PluralCategory russianCategory(quint64 i)
{
    const quint64 mod10 = i % 10;
    const quint64 mod100 = i % 100;
    if (mod10 == 1 && mod100 != 11)
        return PluralCategory::One;
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
        return PluralCategory::Few;
    // A whole count is never "other" in Russian: that category is left to fractions.
    return PluralCategory::Many;
}

} // namespace

// The sign is dropped in unsigned arithmetic, so the lowest qint64 becomes 2^63 with no signed
// overflow.
PluralCategory cardinalPluralCategory(const QString &localeName, qint64 count)
{
    // The rules take the absolute value of the number.
    const quint64 i = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const QString language = shortLocaleName(localeName);
    if (language == u"ru")
        return russianCategory(i);
    if (language == u"zh" || language == u"ja")
        return PluralCategory::Other;
    return i == 1 ? PluralCategory::One : PluralCategory::Other;
}

QString pluralCategoryName(PluralCategory category)
{
    switch (category) {
    case PluralCategory::Zero:
        return QStringLiteral("zero");
    case PluralCategory::One:
        return QStringLiteral("one");
    case PluralCategory::Two:
        return QStringLiteral("two");
    case PluralCategory::Few:
        return QStringLiteral("few");
    case PluralCategory::Many:
        return QStringLiteral("many");
    case PluralCategory::Other:
        break;
    }
    // Other, and any value that matches no case, ends here as "other".
    return QStringLiteral("other");
}
