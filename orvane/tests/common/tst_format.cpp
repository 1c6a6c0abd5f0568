/*
 * Checks the text formatters. traffic picks a byte unit up to TB in steps of 1024 and shows at
 * most one decimal. fixed rounds to one decimal and drops a trailing .0. lastUpdateTimeDesc turns
 * an age into a kind and a count, or into text from a catalogue. Date texts, the MD5 hex digest of
 * UTF-8 text, URL scheme prefixes, takeFirstValid and the sizes that depend on the global text
 * scale are also covered. That scale is shared state, so the test saves it and puts it back.
 */
#include "common/datetime_ext.h"
#include "common/layout_constants.h"
#include "common/num_ext.h"
#include "common/string_ext.h"
#include "support/test_registry.h"

#include <QTest>

using namespace DateTimeExtension;
using namespace NumExt;
using namespace StringExtension;
using namespace StringNullExt;

using OptionalText = std::optional<QString>;
using Candidates = std::vector<std::optional<QString>>;
using Kind = LastUpdateAge::Kind;

class FormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trafficPicksTheUnit_data();
    void trafficPicksTheUnit();
    void fixedDropsTrailingZeros_data();
    void fixedDropsTrailingZeros();
    void lastUpdateAge_data();
    void lastUpdateAge();
    void lastUpdateTextsAreTakenFromTheCatalogue();
    void dateTimeTexts();
    void md5OfUtf8_data();
    void md5OfUtf8();
    void urlPrefixes_data();
    void urlPrefixes();
    void firstValidText_data();
    void firstValidText();
    void textScaleSizes();
};

void FormatTest::trafficPicksTheUnit_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    // Zero bytes stay in B.
    QTest::newRow("zero") << 0.0 << "0"
                          << "B";
    // 1023 is still shown in B; units change in steps of 1024, so 1536 is 1.5 KB.
    QTest::newRow("below a kilobyte") << 1023.0 << "1023"
                                      << "B";
    QTest::newRow("one and a half kilobytes") << 1536.0 << "1.5"
                                              << "KB";
    QTest::newRow("megabytes") << 5.0 * 1024 * 1024 << "5"
                               << "MB";
    // 2.25 GB is shown as 2.3: one decimal at most.
    QTest::newRow("gigabytes") << 2.25 * 1024 * 1024 * 1024 << "2.3"
                               << "GB";
    QTest::newRow("one terabyte") << std::pow(1024.0, 4) << "1"
                                  << "TB";
    // 1024 to the power 5 stays in TB as 1024, since no unit is larger.
    QTest::newRow("terabytes is the largest unit") << std::pow(1024.0, 5) << "1024"
                                                   << "TB";
}

void FormatTest::trafficPicksTheUnit()
{
    QFETCH(double, bytes);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    const TrafficShow shown = traffic(bytes);
    QCOMPARE(shown.value, value);
    QCOMPARE(shown.unit, unit);
    // show() is the value followed directly by the unit, with no space.
    QCOMPARE(shown.show(), value + unit);
}

void FormatTest::fixedDropsTrailingZeros_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("twelve") << 12.0 << "12";
    QTest::newRow("twelve and a half") << 12.5 << "12.5";
    // 3.04 rounds to 3.0 and the .0 is dropped, while the zero in 10 stays because it is not a
    // decimal.
    QTest::newRow("rounds to a whole") << 3.04 << "3";
    QTest::newRow("rounds up") << 3.96 << "4";
    QTest::newRow("ten keeps its zero") << 10.0 << "10";
    QTest::newRow("small") << 0.05 << "0.1";
}

void FormatTest::fixedDropsTrailingZeros()
{
    QFETCH(double, number);
    QFETCH(QString, expected);
    QCOMPARE(fixed(number), expected);
}

void FormatTest::lastUpdateAge_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("count");
    // Ages are in seconds; a negative age means a time in the future.
    constexpr qint64 day = 86400;
    QTest::newRow("59 seconds") << qint64(59) << int(Kind::justNow) << qint64(0);
    // A time in the future counts as just now.
    QTest::newRow("in the future") << qint64(-3600) << int(Kind::justNow) << qint64(0);
    QTest::newRow("one minute") << qint64(60) << int(Kind::minutesAgo) << qint64(1);
    // 3599 s is 59 min 59 s and counts as 59 minutes, rounded down.
    QTest::newRow("59 minutes") << qint64(3599) << int(Kind::minutesAgo) << qint64(59);
    // 7300 s is 2 h 1 min 40 s and counts as 2 hours.
    QTest::newRow("two hours") << qint64(7300) << int(Kind::hoursAgo) << qint64(2);
    QTest::newRow("one day") << day << int(Kind::daysAgo) << qint64(1);
    QTest::newRow("29 days") << 29 * day << int(Kind::daysAgo) << qint64(29);
    // From 30 days on the unit is months; 364 days give 12 and 365 days switch to 1 year.
    QTest::newRow("30 days") << 30 * day << int(Kind::monthsAgo) << qint64(1);
    QTest::newRow("364 days") << 364 * day << int(Kind::monthsAgo) << qint64(12);
    QTest::newRow("365 days") << 365 * day << int(Kind::yearsAgo) << qint64(1);
    // 800 days give 2 years: 800 / 365 is about 2.19, rounded down.
    QTest::newRow("800 days") << 800 * day << int(Kind::yearsAgo) << qint64(2);
}

void FormatTest::lastUpdateAge()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(int, kind);
    QFETCH(qint64, count);
    // now is passed in, so the result does not depend on when the call runs.
    const QDateTime now = QDateTime::currentDateTime();
    const LastUpdateAge age = lastUpdateTimeDesc(now.addSecs(-secondsAgo), now);
    QCOMPARE(int(age.kind), kind);
    QCOMPARE(age.count, count);
}

void FormatTest::lastUpdateTextsAreTakenFromTheCatalogue()
{
    // Builds each counted text from the count and a unit word, so the expected strings show which
    // catalogue entry was chosen.
    auto counted = [](const char *unit) {
        return [unit](qint64 count) { return QStringLiteral("%1 %2 ago").arg(count).arg(QLatin1String(unit)); };
    };
    const LastUpdateTexts texts{[] { return QStringLiteral("just now"); },
                                counted("minutes"),
                                counted("hours"),
                                counted("days"),
                                counted("months"),
                                counted("years")};
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(lastUpdateTimeDesc(now.addSecs(-10), texts, now), QStringLiteral("just now"));
    QCOMPARE(lastUpdateTimeDesc(now.addSecs(-3 * 3600), texts, now), QStringLiteral("3 hours ago"));
    // 400 days is yearsAgo with count 1.
    QCOMPARE(lastUpdateTimeDesc(now.addDays(-400), texts, now), QStringLiteral("1 years ago"));
}

void FormatTest::dateTimeTexts()
{
    // A local time with milliseconds: show gives the date only, and showFull drops the
    // milliseconds.
    const QDateTime moment(QDate(2024, 5, 1), QTime(7, 3, 5, 250));
    QCOMPARE(show(moment), QStringLiteral("2024-05-01"));
    QCOMPARE(showFull(moment), QStringLiteral("2024-05-01 07:03:05"));
    QCOMPARE(showFull(moment.toUTC()), QStringLiteral("2024-05-01 07:03:05")); // always the local time
}

void FormatTest::md5OfUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << ""
                           << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("ascii") << "abc"
                           << "900150983cd24fb0d6963f7d28e17f72";
    // Non-ASCII text is hashed over its UTF-8 bytes.
    QTest::newRow("utf-8") << QStringLiteral("中文") << "a7bac2239fcdcb3a067903d8077c4a07";
}

void FormatTest::md5OfUtf8()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(toMd5(text), digest);
}

void FormatTest::urlPrefixes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("url");
    QTest::newRow("http") << "http://example.com/a" << true;
    QTest::newRow("https") << "https://example.com" << true;
    QTest::newRow("ftp") << "ftp://host/file" << true;
    // Only lower-case http, https and ftp count, and only at the very start of the text.
    QTest::newRow("upper case") << "HTTP://example.com" << false;
    QTest::newRow("other scheme") << "file:///tmp/x" << false;
    QTest::newRow("not at the start") << " http://x" << false;
    QTest::newRow("empty") << "" << false;
}

void FormatTest::urlPrefixes()
{
    QFETCH(QString, text);
    QFETCH(bool, url);
    QCOMPARE(isUrl(text), url);
}

void FormatTest::firstValidText_data()
{
    QTest::addColumn<OptionalText>("text");
    QTest::addColumn<Candidates>("others");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own text trimmed") << OptionalText(QStringLiteral("  name ")) << Candidates{} << "name";
    // Blank and null candidates are skipped, and the one that is found is trimmed.
    QTest::newRow("blank falls through") << OptionalText(QStringLiteral("  "))
                                         << Candidates{std::nullopt, QStringLiteral(" "), QStringLiteral(" b ")} << "b";
    QTest::newRow("none falls through") << OptionalText() << Candidates{QStringLiteral("c")} << "c";
    // With nothing valid, the result is an empty string.
    QTest::newRow("nothing valid") << OptionalText() << Candidates{std::nullopt, QString()} << "";
}

void FormatTest::firstValidText()
{
    QFETCH(OptionalText, text);
    QFETCH(Candidates, others);
    QFETCH(QString, expected);
    QCOMPARE(takeFirstValid(text, others), expected);
}

void FormatTest::textScaleSizes()
{
    QCOMPARE(ap(10, 1.0), 10.0);
    // Every number here fits 10 × (1 + (scale − 1) / 2): scale 2.0 gives 15 and 0.5 gives 7.5. mAp
    // matches ap below scale 1 but stays at 10 above it.
    QCOMPARE(ap(10, 2.0), 15.0);
    QCOMPARE(mAp(10, 2.0), 10.0);
    QCOMPARE(ap(10, 0.5), 7.5);
    QCOMPARE(mAp(10, 0.5), 7.5);

    // The scale is global, so it is saved here and restored at the end.
    const double previous = textScale();
    setTextScale(1.0);
    // At scale 1 this is 2 × (80 + 14) − 14 = 174, and zero gives 0 rather than −14.
    QCOMPARE(getWidgetHeight(2), 2 * (80.0 + 14.0) - 14.0);
    QCOMPARE(getWidgetHeight(0), 0.0);
    QCOMPARE(baseInfoEdgeInsets(), QMarginsF(16, 16, 16, 16));
    QCOMPARE(listHeaderPadding(), QMarginsF(16, 24, 8, 8));
    setTextScale(2.0);
    // Without a scale argument, ap uses the global scale: at 2.0, 10 becomes 15.
    QCOMPARE(ap(10), 15.0);
    QCOMPARE(baseInfoEdgeInsets(), QMarginsF(16, 16, 16, 16)); // taken once, at first use
    setTextScale(previous);
}

ORVANE_QTEST_GUILESS_MAIN(tst_common_format, FormatTest)
#include "tst_format.moc"
