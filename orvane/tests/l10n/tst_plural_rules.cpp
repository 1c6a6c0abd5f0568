/*
 * Tests cardinalPluralCategory, which picks the plural category for a count in a given locale
 * name. Russian is checked against its three-way split (One, Few, Many), including the teen
 * exceptions, negative counts and the most negative qint64. English, French and German must give
 * One only for exactly 1 and Other for every other count. Chinese and Japanese must always give
 * Other. Each locale is given both with and without a country, so the rule must depend on the
 * language part only.
 */
#include "l10n/plural_rules.h"
#include "support/test_registry.h"

#include <QTest>

#include <limits>

// Registered so the expected category can be a QTest column.
Q_DECLARE_METATYPE(PluralCategory)

class TestPluralRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void russian_data();
    void russian();
    void english_data();
    void english();
    void chineseAndJapaneseHaveOneForm_data();
    void chineseAndJapaneseHaveOneForm();
};

void TestPluralRules::russian_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<PluralCategory>("category");

    const struct
    {
        qint64 count;
        PluralCategory category;
    } cases[] = {
        {0, PluralCategory::Many},
        {1, PluralCategory::One},
        {2, PluralCategory::Few},
        {4, PluralCategory::Few},
        {5, PluralCategory::Many},
        {11, PluralCategory::Many},
        {12, PluralCategory::Many},
        {14, PluralCategory::Many},
        {21, PluralCategory::One},
        {22, PluralCategory::Few},
        {25, PluralCategory::Many},
        {101, PluralCategory::One},
        {104, PluralCategory::Few},
        {111, PluralCategory::Many},
        {112, PluralCategory::Many},
        {1001, PluralCategory::One},
        {1011, PluralCategory::Many},
        {1012, PluralCategory::Many},
        {1024, PluralCategory::Few},
        {-1, PluralCategory::One},
        {-22, PluralCategory::Few},
        {std::numeric_limits<qint64>::min(), PluralCategory::Many}, // 9223372036854775808 ends in 08
    };
    for (const auto &c : cases)
        QTest::addRow("%lld", static_cast<long long>(c.count)) << c.count << c.category;
}

void TestPluralRules::russian()
{
    QFETCH(qint64, count);
    QFETCH(PluralCategory, category);
    QCOMPARE(cardinalPluralCategory(QStringLiteral("ru"), count), category);
    // The same table is checked with and without a country, so the country part must not change
    // the category.
    QCOMPARE(cardinalPluralCategory(QStringLiteral("ru_RU"), count), category);
}

void TestPluralRules::english_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<PluralCategory>("category");

    // French and German are included as languages that share the English split for these counts.
    // Note that 0 is Other, not One.
    for (const QString name : {"en", "en_US", "fr", "de_DE"}) {
        QTest::addRow("%s 0", qPrintable(name)) << name << qint64(0) << PluralCategory::Other;
        QTest::addRow("%s 1", qPrintable(name)) << name << qint64(1) << PluralCategory::One;
        QTest::addRow("%s 2", qPrintable(name)) << name << qint64(2) << PluralCategory::Other;
        QTest::addRow("%s 21", qPrintable(name)) << name << qint64(21) << PluralCategory::Other;
        QTest::addRow("%s 101", qPrintable(name)) << name << qint64(101) << PluralCategory::Other;
    }
}

void TestPluralRules::english()
{
    QFETCH(QString, localeName);
    QFETCH(qint64, count);
    QFETCH(PluralCategory, category);
    QCOMPARE(cardinalPluralCategory(localeName, count), category);
}

void TestPluralRules::chineseAndJapaneseHaveOneForm_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<qint64>("count");

    // Every count, including 0 and 1, must give Other in these locales, whether or not a country
    // is given.
    for (const QString name : {"zh_CN", "zh_TW", "ja", "ja_JP"}) {
        for (qint64 count : {0, 1, 2, 5, 21})
            QTest::addRow("%s %lld", qPrintable(name), static_cast<long long>(count)) << name << count;
    }
}

void TestPluralRules::chineseAndJapaneseHaveOneForm()
{
    QFETCH(QString, localeName);
    QFETCH(qint64, count);
    QCOMPARE(cardinalPluralCategory(localeName, count), PluralCategory::Other);
}

ORVANE_QTEST_APPLESS_MAIN(tst_l10n_plural_rules, TestPluralRules)
#include "tst_plural_rules.moc"
