#pragma once

#include <QString>

#include <functional>
#include <optional>

class LocaleId;

// Locale names are the texts that catalogues are registered and found under ("zh_CN", "en") and that the
// localization keeps as its current locale ("en_US"). These functions form them and find the name a catalogue
// answers to.

// The language alone when the country is empty, else the locale's text form, put into canonical form.
QString localeNameFor(const LocaleId &locale);

// "C" becomes "en_ISO"; "zh-cn" becomes "zh_CN"; names of four characters or fewer, and names whose separator is
// not the third or fourth character, stay as they are; a region part of four or more characters keeps its case.
QString canonicalLocaleName(const QString &name);

// The lower-cased language part: "en_US" gives "en". "invalid" gives "in".
QString shortLocaleName(const QString &name);

// The other code of a language known under two: iw/he, fil/tl, id/in, no/nb; any other name stays.
QString aliasLocaleName(const QString &name);

// The first of the name, its canonical, short and alias forms, the alias of its short form, the alias of its
// canonical form and "fallback" that `exists` accepts; none when it accepts none of them.
std::optional<QString> verifiedLocaleName(const QString &name, const std::function<bool(const QString &)> &exists);
