// The purchase page's money and texts: yuan from integer fen (never through floating point), the coupon clamp,
// traffic, the monthly average, the extension date, and the order history's words for an order.

#include "screens/purchase/order_texts.h"
#include "screens/purchase/purchase_pricing.h"
#include "support/test_registry.h"

#include <QTest>

#include <limits>

using namespace PurchasePricing;

// These tests cover only the pure functions of PurchasePricing and OrderTexts: no widgets, no
// backend, no network.
class PurchasePricingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Amounts are integer fen, a hundredth of a yuan. formatFen groups thousands with commas and
    // formatFenPlain does not. For example, 123456 fen is 1234 yuan and 56 fen, giving "1,234.56"
    // and "1234.56".
    void yuanFromFen_data()
    {
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("grouped");
        QTest::addColumn<QString>("plain");
        // Zero still shows two decimals.
        QTest::newRow("zero") << qint64(0) << "0.00"
                              << "0.00";
        // A single fen shows that the fraction is zero-padded to two digits and the integer part
        // is "0".
        QTest::newRow("one fen") << qint64(1) << "0.01"
                                 << "0.01";
        QTest::newRow("thousands") << qint64(123456) << "1,234.56"
                                   << "1234.56";
        QTest::newRow("million") << qint64(100000000) << "1,000,000.00"
                                 << "1000000.00";
        // Past 2^53 a double would lose the last fen.
        QTest::newRow("beyond double") << qint64(9007199254740993) << "90,071,992,547,409.93"
                                       << "90071992547409.93";
        // -105 fen gives "-1.05": the sign goes before the integer part and the digits come from
        // the magnitude.
        QTest::newRow("negative") << qint64(-105) << "-1.05"
                                  << "-1.05";
        // The smallest qint64 has no positive counterpart in qint64, because its magnitude is one
        // more than the largest value. The expected text has every digit, so formatting must not
        // negate the value within qint64.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-92,233,720,368,547,758.08"
                                       << "-92233720368547758.08";
    }
    void yuanFromFen()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, grouped);
        QFETCH(QString, plain);
        // Both formats are checked on the same row, so they always agree on the digits and differ
        // only in the grouping commas.
        QCOMPARE(formatFen(fen), grouped);
        QCOMPARE(formatFenPlain(fen), plain);
    }

    // Payable is the price less the coupon, held at zero. For example, 25800 - 1000 = 24800, while
    // 25800 against 1000000 gives 0, not a negative amount.
    void aCouponNeverMakesTheAmountNegative_data()
    {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("coupon");
        QTest::addColumn<qint64>("payable");
        QTest::newRow("no coupon") << qint64(25800) << qint64(0) << qint64(25800);
        QTest::newRow("smaller") << qint64(25800) << qint64(1000) << qint64(24800);
        QTest::newRow("equal") << qint64(25800) << qint64(25800) << qint64(0);
        QTest::newRow("larger") << qint64(25800) << qint64(1000000) << qint64(0);
        // A free plan with any coupon stays at 0.
        QTest::newRow("free plan") << qint64(0) << qint64(1000) << qint64(0);
        // Even the largest possible coupon only brings the amount to 0.
        QTest::newRow("extreme coupon") << qint64(25800) << std::numeric_limits<qint64>::max() << qint64(0);
    }
    void aCouponNeverMakesTheAmountNegative()
    {
        QFETCH(qint64, price);
        QFETCH(qint64, coupon);
        QFETCH(qint64, payable);
        // The plan is priced only for "year", and the price is given in fen.
        const BffPlan plan{.id = QStringLiteral("2"), .prices = {{QStringLiteral("year"), price}}};
        // localCheck computes the price on the client, from the plan, the period key and an
        // optional coupon, without asking the backend.
        const auto check =
            localCheck(&plan, QStringLiteral("year"), BffCoupon{.code = QStringLiteral("C"), .valueFen = coupon});
        QVERIFY(check);
        // originalFen stays the plan's price whatever the coupon is; only payableFen is reduced.
        QCOMPARE(check->originalFen, price);
        QCOMPARE(check->payableFen, payable);
    }

    // No result is given without a plan, with an empty period, or with a period the plan has no
    // price for.
    void noCheckWithoutAPricedPeriod()
    {
        const BffPlan plan{.id = QStringLiteral("1"), .prices = {{QStringLiteral("month"), 1500}}};
        QVERIFY(!localCheck(nullptr, QStringLiteral("month"), std::nullopt));
        QVERIFY(!localCheck(&plan, QString(), std::nullopt));
        QVERIFY(!localCheck(&plan, QStringLiteral("year"), std::nullopt));
        // With a priced period and no coupon, payable equals the price, 1500.
        QCOMPARE(localCheck(&plan, QStringLiteral("month"), std::nullopt)->payableFen, 1500);
    }

    // periodsForPlan orders the periods by a fixed preference, not by how the prices were listed:
    // "three_year" comes before "month" here although "month" was given first.
    void periodsInTheOrderOfPreference()
    {
        const BffPlan plan{.prices = {{QStringLiteral("month"), 1}, {QStringLiteral("three_year"), 3}}};
        QCOMPARE(periodsForPlan(plan), QStringList({QStringLiteral("three_year"), QStringLiteral("month")}));
        // The default period is the first period in that order.
        QCOMPARE(defaultPeriodForPlan(plan), QStringLiteral("three_year"));
        // A plan with no prices has no default period.
        QVERIFY(!defaultPeriodForPlan(BffPlan{}));
    }

    // Zero gives an empty text. Small values are read as gigabytes, so 500 stays 500 GB, and large
    // values are read as bytes. For example, 107374182400 / 1024³ = 100 GB.
    void traffic_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "";
        QTest::newRow("gigabytes") << qint64(500) << "500 GB 每月";
        QTest::newRow("bytes") << qint64(107374182400) << "100 GB 每月";
        // At 1,000,000,000 the value is already read as bytes, about 0.93 GiB, and it comes out as
        // 1 GB.
        QTest::newRow("threshold") << qint64(1000000000) << "1 GB 每月";
    }
    void traffic()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(trafficText(value), text);
    }

    // The total in fen is divided by the number of months and shown in yuan with one decimal.
    // 25800 / 12 = 2150 fen gives "21.5", and 68000 / 36 ≈ 1888.9 fen gives "18.9", so the last
    // digit is rounded, not cut.
    void monthlyAverageHasOneDecimal()
    {
        QCOMPARE(monthlyAverage(36000, 12), QStringLiteral("30.0"));
        QCOMPARE(monthlyAverage(25800, 12), QStringLiteral("21.5"));
        QCOMPARE(monthlyAverage(4200, 3), QStringLiteral("14.0"));
        QCOMPARE(monthlyAverage(13800, 6), QStringLiteral("23.0"));
        QCOMPARE(monthlyAverage(68000, 36), QStringLiteral("18.9"));
    }

    // Adding a month keeps the day of the month and carries any overflow into the following month.
    // Day 31 followed by a 28-day month spills 31 - 28 = 3 days, and a year keeps the same day.
    void extensionDateCarriesTheDayOver()
    {
        const QDateTime now(QDate(2025, 1, 31), QTime(12, 0));
        // With no expiry the extension counts from `now`.
        QCOMPARE(extendDateText(std::nullopt, QStringLiteral("month"), now), QStringLiteral("2025年3月3日"));
        QCOMPARE(extendDateText(std::nullopt, QStringLiteral("year"), now), QStringLiteral("2026年1月31日"));
        // An expired plan counts from now; a current one from its expiry.
        const QString past = QString::number(QDateTime(QDate(2024, 6, 1), QTime(0, 0)).toSecsSinceEpoch());
        // The past expiry is ignored and three months are added to `now`. The month reached has 30
        // days, so day 31 carries one day into the month after.
        QCOMPARE(extendDateText(past, QStringLiteral("quarter"), now), QStringLiteral("2025年5月1日"));
        // The expiry is passed as decimal text of seconds since the epoch. Six months from a
        // current expiry keeps its day, and the time of day plays no part.
        const QString future = QString::number(QDateTime(QDate(2025, 6, 15), QTime(9, 0)).toSecsSinceEpoch());
        QCOMPARE(extendDateText(future, QStringLiteral("half_year"), now), QStringLiteral("2025年12月15日"));
    }

    // Period keys may carry a "_price" suffix. The label maps known keys to words and returns an
    // unknown key unchanged, while periodParam drops the suffix only for keys it maps.
    void orderWords()
    {
        QCOMPARE(OrderTexts::periodLabel(QStringLiteral("two_year_price")), QStringLiteral("两年付"));
        QCOMPARE(OrderTexts::periodLabel(QStringLiteral("onetime_price")), QStringLiteral("一次性"));
        QCOMPARE(OrderTexts::periodLabel(QStringLiteral("weekly")), QStringLiteral("weekly"));
        QCOMPARE(OrderTexts::periodParam(QStringLiteral("two_year_price")), QStringLiteral("two_year"));
        // "onetime_price" is the one key whose parameter keeps the suffix.
        QCOMPARE(OrderTexts::periodParam(QStringLiteral("onetime_price")), QStringLiteral("onetime_price"));
        // A status code with no word of its own reads as the unknown label.
        QCOMPARE(OrderTexts::statusText(3), QStringLiteral("未知"));
        // The expected text is made with the same local-time conversion, so the comparison holds
        // in any time zone.
        const QString shown = QDateTime::fromSecsSinceEpoch(1714550589).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(OrderTexts::timestamp(Json(1714550589)), shown);
        // The same instant in milliseconds must give the same text as in seconds.
        QCOMPARE(OrderTexts::timestamp(Json(qint64(1714550589000))), shown);
        // A numeric string is read like the number it holds.
        QCOMPARE(OrderTexts::timestamp(Json("1714550589")), shown);
        // Text that is not a number and an empty Json both give the dash placeholder.
        QCOMPARE(OrderTexts::timestamp(Json("soon")), QStringLiteral("—"));
        QCOMPARE(OrderTexts::timestamp(Json()), QStringLiteral("—"));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_purchase_pricing, PurchasePricingTest)
#include "tst_purchase_pricing.moc"
