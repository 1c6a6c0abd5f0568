/*
 * Tests the conversion from a locale, given as subtags, a platform QLocale or a free-form string,
 * into the names used to pick message catalogues. The tests cover building a name from language,
 * script and country, and replacing deprecated language and region codes. They also cover three
 * string forms: canonical, short and alias. Other tests check the order in which
 * verifiedLocaleName tries these forms against an existence predicate, how forLocaleName maps
 * names onto the built-in catalogues, and which languages the localization delegate accepts.
 * Optional script and country subtags are passed as std::optional<QString>, so the test can tell
 * an absent subtag from an empty one.
 */
#include "l10n/app_localization_delegate.h"
#include "l10n/locale_id.h"
#include "l10n/locale_name.h"
#include "l10n/message_catalogue.h"
#include "support/test_registry.h"

#include <QTest>

using OptionalText = std::optional<QString>;
// Registered so that optional subtags can be QTest columns. An empty optional and an optional
// holding "" are separate cases below.
Q_DECLARE_METATYPE(OptionalText)

class TestLocaleName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameOfLocale_data();
    void nameOfLocale();
    void deprecatedCodesAreReplaced_data();
    void deprecatedCodesAreReplaced();
    void canonicalForm_data();
    void canonicalForm();
    void shortForm_data();
    void shortForm();
    void aliasForm_data();
    void aliasForm();
    void verificationTriesCandidatesInOrder();
    void catalogueForName_data();
    void catalogueForName();
    void platformLocaleCarriesNoScript();
    void supportedLanguages_data();
    void supportedLanguages();
};

void TestLocaleName::nameOfLocale_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<OptionalText>("script");
    QTest::addColumn<OptionalText>("country");
    QTest::addColumn<QString>("name");

    const OptionalText none;
    QTest::newRow("zh CN") << "zh" << none << OptionalText("CN") << "zh_CN";
    QTest::newRow("en without country") << "en" << none << none << "en";
    QTest::newRow("zh Hans CN") << "zh" << OptionalText("Hans") << OptionalText("CN") << "zh_Hans_CN";
    QTest::newRow("en US") << "en" << none << OptionalText("US") << "en_US";
    QTest::newRow("zh TW") << "zh" << none << OptionalText("TW") << "zh_TW";
    QTest::newRow("ja") << "ja" << none << none << "ja";
    QTest::newRow("fr") << "fr" << none << none << "fr";
    // An empty country string is not the same as an absent one. Here it drops the script as well,
    // giving "zh" rather than "zh_Hans".
    QTest::newRow("empty country drops the script") << "zh" << OptionalText("Hans") << OptionalText("") << "zh";
    QTest::newRow("script without country") << "zh" << OptionalText("Hant") << none << "zh_Hant";
    QTest::newRow("lower-case country is upper-cased") << "en" << none << OptionalText("us") << "en_US";
    // The "C" locale has its own name instead of being built from subtags.
    QTest::newRow("C") << "C" << none << none << "en_ISO";
    // Language subtags of three letters are kept whole, and the country is still upper-cased.
    QTest::newRow("three-letter language") << "haw" << none << OptionalText("us") << "haw_US";
}

void TestLocaleName::nameOfLocale()
{
    QFETCH(QString, language);
    QFETCH(OptionalText, script);
    QFETCH(OptionalText, country);
    QFETCH(QString, name);
    QCOMPARE(localeNameFor(LocaleId::fromSubtags(language, script, country)), name);
}

void TestLocaleName::deprecatedCodesAreReplaced_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<OptionalText>("country");
    QTest::addColumn<QString>("name");

    // Old language codes are replaced even when no country is given. "iw" with "IL" shows that the
    // language is replaced while the current country is kept, giving "he_IL".
    QTest::newRow("in") << "in" << OptionalText() << "id";
    QTest::newRow("iw IL") << "iw" << OptionalText("IL") << "he_IL";
    QTest::newRow("ji") << "ji" << OptionalText() << "yi";
    QTest::newRow("jw") << "jw" << OptionalText() << "jv";
    QTest::newRow("mo") << "mo" << OptionalText() << "ro";
    QTest::newRow("three-letter aam") << "aam" << OptionalText() << "aas";
    QTest::newRow("three-letter yuu") << "yuu" << OptionalText() << "yug";
    // Old region codes are replaced while the language is kept, e.g. "my" with "BU" becomes
    // "my_MM".
    QTest::newRow("BU") << "my" << OptionalText("BU") << "my_MM";
    QTest::newRow("DD") << "de" << OptionalText("DD") << "de_DE";
    QTest::newRow("FX") << "fr" << OptionalText("FX") << "fr_FR";
    QTest::newRow("TP") << "pt" << OptionalText("TP") << "pt_TL";
    QTest::newRow("YD") << "ar" << OptionalText("YD") << "ar_YE";
    QTest::newRow("ZR") << "fr" << OptionalText("ZR") << "fr_CD";
    // A control row: codes already current must pass through unchanged.
    QTest::newRow("current codes stay") << "he" << OptionalText("IL") << "he_IL";
}

void TestLocaleName::deprecatedCodesAreReplaced()
{
    QFETCH(QString, language);
    QFETCH(OptionalText, country);
    QFETCH(QString, name);
    QCOMPARE(localeNameFor(LocaleId(language, country)), name);
}

void TestLocaleName::canonicalForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("canonical");

    // From these rows: names of four characters or fewer stay as given. Otherwise, a dash or
    // underscore after a two- or three-letter language becomes an underscore and a two-letter
    // region is upper-cased. "zh-cn" becomes "zh_CN", while "abcd_ef" is left alone because its
    // separator comes after the fifth character.
    QTest::newRow("C") << "C"
                       << "en_ISO";
    QTest::newRow("short stays") << "en"
                                 << "en";
    QTest::newRow("four characters stay") << "zh-c"
                                          << "zh-c";
    QTest::newRow("dash") << "zh-cn"
                          << "zh_CN";
    QTest::newRow("underscore") << "en_us"
                                << "en_US";
    QTest::newRow("three-letter language") << "haw-us"
                                           << "haw_US";
    // Longer segments after the separator, such as script subtags, keep their original case.
    QTest::newRow("long region keeps its case") << "zh_Hans_CN"
                                                << "zh_Hans_CN";
    QTest::newRow("four-letter region keeps its case") << "zh_Hant"
                                                       << "zh_Hant";
    QTest::newRow("no separator") << "english"
                                  << "english";
    QTest::newRow("separator too late") << "abcd_ef"
                                        << "abcd_ef";
}

void TestLocaleName::canonicalForm()
{
    QFETCH(QString, name);
    QFETCH(QString, canonical);
    QCOMPARE(canonicalLocaleName(name), canonical);
}

void TestLocaleName::shortForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortName");

    // These rows pin the exact outputs. For example, the language part is lower-cased in "EN-us"
    // -> "en" and "JA" -> "ja", while "English" is returned unchanged.
    QTest::newRow("invalid") << "invalid"
                             << "in";
    QTest::newRow("one character") << "E"
                                   << "E";
    QTest::newRow("language and country") << "en_US"
                                          << "en";
    QTest::newRow("upper-case language") << "EN-us"
                                         << "en";
    QTest::newRow("three-letter language") << "haw_US"
                                           << "haw";
    QTest::newRow("short name is lower-cased") << "JA"
                                               << "ja";
    QTest::newRow("long name without separator stays") << "English"
                                                       << "English";
}

void TestLocaleName::shortForm()
{
    QFETCH(QString, name);
    QFETCH(QString, shortName);
    QCOMPARE(shortLocaleName(name), shortName);
}

void TestLocaleName::aliasForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("alias");

    // Aliases come in pairs that map both ways. A name outside the table maps to itself.
    QTest::newRow("iw") << "iw"
                        << "he";
    QTest::newRow("he") << "he"
                        << "iw";
    QTest::newRow("fil") << "fil"
                         << "tl";
    QTest::newRow("tl") << "tl"
                        << "fil";
    QTest::newRow("id") << "id"
                        << "in";
    QTest::newRow("in") << "in"
                        << "id";
    QTest::newRow("no") << "no"
                        << "nb";
    QTest::newRow("nb") << "nb"
                        << "no";
    QTest::newRow("others stay") << "en"
                                 << "en";
}

void TestLocaleName::aliasForm()
{
    QFETCH(QString, name);
    QFETCH(QString, alias);
    QCOMPARE(aliasLocaleName(name), alias);
}

void TestLocaleName::verificationTriesCandidatesInOrder()
{
    QStringList asked;
    // The predicate rejects every name and records each one it is asked about, so the exact
    // sequence of candidates can be compared.
    const auto existsNowhere = [&asked](const QString &name) {
        asked << name;
        return false;
    };
    QCOMPARE(verifiedLocaleName(QStringLiteral("iw-il"), existsNowhere), std::nullopt);
    // Repeats are part of the expected sequence: "iw-il" and "iw_IL" are each asked twice.
    // Dropping duplicates or reordering the candidates would fail here. "fallback" is the last
    // candidate tried.
    QCOMPARE(asked, (QStringList{"iw-il", "iw_IL", "iw", "iw-il", "he", "iw_IL", "fallback"}));

    const auto onlyHebrew = [](const QString &name) { return name == u"he"; };
    // "iw_IL" is settled by the alias of its short form ("iw" -> "he"), because the predicate
    // accepts only "he".
    QCOMPARE(verifiedLocaleName(QStringLiteral("iw_IL"), onlyHebrew), OptionalText("he"));
    const auto onlyFallback = [](const QString &name) { return name == u"fallback"; };
    // A name with no form the predicate accepts still resolves through the final "fallback"
    // candidate rather than returning nullopt.
    QCOMPARE(verifiedLocaleName(QStringLiteral("xx"), onlyFallback), OptionalText("fallback"));
}

void TestLocaleName::catalogueForName_data()
{
    QTest::addColumn<QString>("name");
    // The catalogue column holds the found catalogue's localeName, or an empty string when
    // forLocaleName returns nullptr.
    QTest::addColumn<QString>("catalogue"); // empty: none

    QTest::newRow("zh_CN") << "zh_CN"
                           << "zh_CN";
    QTest::newRow("zh-cn") << "zh-cn"
                           << "zh_CN";
    QTest::newRow("en") << "en"
                        << "en";
    // "en_US" has no catalogue of its own and falls back to "en" through its short form. "zh",
    // "zh_TW" and "zh_Hans_CN" find nothing, because the only Chinese catalogue is zh_CN.
    QTest::newRow("en_US through the short form") << "en_US"
                                                  << "en";
    QTest::newRow("en_ISO") << "en_ISO"
                            << "en";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "ja";
    QTest::newRow("ru_RU") << "ru_RU"
                           << "ru";
    QTest::newRow("zh") << "zh"
                        << "";
    QTest::newRow("zh_TW") << "zh_TW"
                           << "";
    QTest::newRow("zh_Hans_CN") << "zh_Hans_CN"
                                << "";
    QTest::newRow("fr") << "fr"
                        << "";
    // forLocaleName ignores the case of the language ("EN" finds "en"). In contrast, isSupported
    // below rejects "EN".
    QTest::newRow("case of the language counts") << "EN"
                                                 << "en";
}

void TestLocaleName::catalogueForName()
{
    QFETCH(QString, name);
    QFETCH(QString, catalogue);
    const MessageCatalogue *found = MessageCatalogue::forLocaleName(name);
    QCOMPARE(found ? found->localeName() : QString(), catalogue);
}

void TestLocaleName::platformLocaleCarriesNoScript()
{
    // A QLocale built from language and country must give a LocaleId with no script. Otherwise its
    // name would be "zh_Hans_CN", which, by the rows above, finds no catalogue.
    const LocaleId chinese = LocaleId::fromQLocale(QLocale(QLocale::Chinese, QLocale::China));
    QCOMPARE(chinese.scriptCode(), std::nullopt);
    QCOMPARE(localeNameFor(chinese), QStringLiteral("zh_CN"));
    QCOMPARE(localeNameFor(LocaleId::fromQLocale(QLocale(QLocale::Japanese, QLocale::Japan))), QStringLiteral("ja_JP"));
    // The platform C locale gets the same "en_ISO" name as a "C" language subtag.
    QCOMPARE(localeNameFor(LocaleId::fromQLocale(QLocale::c())), QStringLiteral("en_ISO"));
}

void TestLocaleName::supportedLanguages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<OptionalText>("country");
    QTest::addColumn<bool>("supported");

    QTest::newRow("zh CN") << "zh" << OptionalText("CN") << true;
    // Support depends on the language alone. zh_TW and en_GB are accepted even though only zh_CN
    // and en have catalogues.
    QTest::newRow("zh TW") << "zh" << OptionalText("TW") << true;
    QTest::newRow("en GB") << "en" << OptionalText("GB") << true;
    QTest::newRow("ja") << "ja" << OptionalText() << true;
    QTest::newRow("ru RU") << "ru" << OptionalText("RU") << true;
    QTest::newRow("fr") << "fr" << OptionalText() << false;
    QTest::newRow("language code case counts") << "EN" << OptionalText() << false;
}

void TestLocaleName::supportedLanguages()
{
    QFETCH(QString, language);
    QFETCH(OptionalText, country);
    QFETCH(bool, supported);
    QCOMPARE(AppLocalizationDelegate::isSupported(LocaleId(language, country)), supported);
}

ORVANE_QTEST_APPLESS_MAIN(tst_l10n_locale_name, TestLocaleName)
#include "tst_locale_name.moc"
