#pragma once

#include <QString>
#include <QtGlobal>

// CLDR cardinal plural categories.
enum class PluralCategory
{
    Zero,
    One,
    Two,
    Few,
    Many,
    Other,
};

// The CLDR cardinal category of a whole count under the language of a locale name ("ru_RU" counts as Russian).
// Russian has one, few and many; Chinese and Japanese have only other; English, and every language without a
// catalogue, has one for exactly 1 and other for the rest.
PluralCategory cardinalPluralCategory(const QString &localeName, qint64 count);

// The name of a category as the catalogues store it: "zero", "one", "two", "few", "many", "other".
QString pluralCategoryName(PluralCategory category);
