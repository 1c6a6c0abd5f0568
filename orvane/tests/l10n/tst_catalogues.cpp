/*
 * Checks the built-in message catalogues against the key lists in the message-key header, which
 * are expanded here into two tables. The accessor keys carry a kind (plain text, a {label}
 * template, or a count with plural forms), and the name-only keys are plain lookups. Each data
 * function builds one row per built-in locale and key. The test functions then check three things:
 * each key is present in the right shape, the one locale-specific key appears only where expected,
 * and no catalogue holds a key outside the two tables.
 */
#include "l10n/message_catalogue.h"
#include "l10n/message_keys.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

// The shape each accessor key is tested against, chosen by which of the three message lists
// declared it.
enum class Kind
{
    Text,
    Label,
    Count,
};

struct Key
{
    const char *name;
    Kind kind;
};

// Each message-list macro expands every entry it holds through the macro passed to it, giving one
// {name, kind} initialiser per key. The #undefs keep these helper names out of the rest of the
// file.
const Key accessorKeys[] = {
#define ORVANE_TEST_TEXT(key, english) {#key, Kind::Text},
#define ORVANE_TEST_LABEL(key, english) {#key, Kind::Label},
#define ORVANE_TEST_COUNT(key, englishOne, englishOther) {#key, Kind::Count},
    ORVANE_L10N_TEXT_MESSAGES(ORVANE_TEST_TEXT) ORVANE_L10N_LABEL_MESSAGES(ORVANE_TEST_LABEL)
        ORVANE_L10N_COUNT_MESSAGES(ORVANE_TEST_COUNT)
#undef ORVANE_TEST_TEXT
#undef ORVANE_TEST_LABEL
#undef ORVANE_TEST_COUNT
};

// Keys that have no typed accessor and are only looked up by name; they are kept apart so
// noOtherKeys can still count them as known.
const char *const lookupOnlyKeys[] = {
#define ORVANE_TEST_NAME(key) #key,
    ORVANE_L10N_NAME_ONLY_KEYS(ORVANE_TEST_NAME)
#undef ORVANE_TEST_NAME
};

} // namespace

// Registering Kind lets it be used as a QTest column type and read back with QFETCH.
Q_DECLARE_METATYPE(Kind)

class TestCatalogues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtInLocaleNames();
    void everyAccessorKeyIsPresent_data();
    void everyAccessorKeyIsPresent();
    void nameOnlyKeys_data();
    void nameOnlyKeys();
    void noOtherKeys_data();
    void noOtherKeys();
};

void TestCatalogues::builtInLocaleNames()
{
    // The list is compared in full and in order, so adding a catalogue means updating this line
    // and the sizes in noOtherKeys_data.
    QCOMPARE(MessageCatalogue::builtInLocaleNames(), (QStringList{"en", "ja", "ru", "zh_CN"}));
    for (const QString &name : MessageCatalogue::builtInLocaleNames()) {
        QVERIFY(MessageCatalogue::builtIn(name));
        QCOMPARE(MessageCatalogue::builtIn(name)->localeName(), name);
    }
    // builtIn takes only exact catalogue names and does no fallback: neither the bare language
    // "zh" nor "en_US" finds a catalogue. The fallback through name forms belongs to
    // forLocaleName, tested elsewhere.
    QCOMPARE(MessageCatalogue::builtIn(QStringLiteral("zh")), nullptr);
    QCOMPARE(MessageCatalogue::builtIn(QStringLiteral("en_US")), nullptr);
}

void TestCatalogues::everyAccessorKeyIsPresent_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Kind>("kind");
    // Builds the cross product of locales and accessor keys. With the four locales, each key gives
    // four rows, named for example "ja keyName".
    for (const QString &locale : MessageCatalogue::builtInLocaleNames()) {
        for (const Key &key : accessorKeys)
            QTest::addRow("%s %s", qPrintable(locale), key.name) << locale << QString(key.name) << key.kind;
    }
}

void TestCatalogues::everyAccessorKeyIsPresent()
{
    QFETCH(QString, locale);
    QFETCH(QString, key);
    QFETCH(Kind, kind);
    const CatalogueMessage *message = MessageCatalogue::builtIn(locale)->find(key);
    QVERIFY(message);
    switch (kind) {
    case Kind::Text:
        QVERIFY(!message->takesArgument());
        QVERIFY(!message->text().isEmpty());
        break;
    case Kind::Label:
        // A label message must keep the literal placeholder in its raw text, and substituting any
        // label must leave no brace behind.
        QVERIFY(message->text().contains(u"{label}"));
        QVERIFY(!message->withLabel(QStringLiteral("X")).contains(u'{'));
        break;
    case Kind::Count:
        QVERIFY(message->takesArgument());
        // Every category is tried for every count, including categories the locale's plural rule
        // never picks, so each form a catalogue returns must have its placeholder filled.
        for (qint64 count : {1, 2, 5, 21}) {
            for (PluralCategory category :
                 {PluralCategory::One, PluralCategory::Few, PluralCategory::Many, PluralCategory::Other})
                QVERIFY(!message->withCount(count, category).contains(u'{'));
        }
        break;
    }
}

void TestCatalogues::nameOnlyKeys_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    for (const QString &locale : MessageCatalogue::builtInLocaleNames()) {
        for (const char *key : lookupOnlyKeys) {
            // Only the Simplified Chinese catalogue names the purchase page; elsewhere its label is the key.
            const bool present = QLatin1String(key) != QLatin1String("purchase") || locale == u"zh_CN";
            QTest::addRow("%s %s", qPrintable(locale), key) << locale << QString(key) << present;
        }
    }
}

void TestCatalogues::nameOnlyKeys()
{
    QFETCH(QString, locale);
    QFETCH(QString, key);
    QFETCH(bool, present);
    const CatalogueMessage *message = MessageCatalogue::builtIn(locale)->find(key);
    // Checks both directions. A key expected to be missing must really be absent, not just empty.
    QCOMPARE(message != nullptr, present);
    if (message)
        QVERIFY(!message->takesArgument());
}

void TestCatalogues::noOtherKeys_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("size");
    // zh_CN holds one key more than the others: the "purchase" entry that nameOnlyKeys_data
    // expects only there.
    QTest::newRow("zh_CN") << "zh_CN" << 85;
    QTest::newRow("en") << "en" << 84;
    QTest::newRow("ja") << "ja" << 84;
    QTest::newRow("ru") << "ru" << 84;
}

void TestCatalogues::noOtherKeys()
{
    QFETCH(QString, locale);
    QFETCH(int, size);
    QStringList known;
    for (const Key &key : accessorKeys)
        known << key.name;
    for (const char *key : lookupOnlyKeys)
        known << key;
    const QStringList keys = MessageCatalogue::builtIn(locale)->keys();
    // The containment check catches unknown keys. The size check then catches a catalogue that
    // lacks known keys, because every listed key must be present.
    for (const QString &key : keys)
        QVERIFY2(known.contains(key), qPrintable(key));
    QCOMPARE(keys.size(), size);
}

ORVANE_QTEST_APPLESS_MAIN(tst_l10n_catalogues, TestCatalogues)
#include "tst_catalogues.moc"
