// The line card's rules: the grid's columns by width and layout, the card heights, the delay place of each result,
// the name text with its flag and the automatic card's line, and what a tap chooses in each kind of group.

#include "screens/lines/proxy_card.h"
#include "support/test_registry.h"
#include "widgets/theme.h"

#include <QTest>

using Kind = ProxyCard::DelayLook::Kind;
using Outcome = ProxyCard::TapChoice::Outcome;

// Each `*_data` slot fills a table and its partner slot checks one row at a time. Every helper
// tested is a static function of ProxyCard, so no card widget is built.
class ProxyCardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected counts say that a result of two columns is shown as one, as the row names say.
    // At 400 pixels the standard layout gives 1, and at 750 the loose layout (three less one) also
    // gives 1, while 600 standard gives 3.
    void columns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<ProxiesLayout>("layout");
        QTest::addColumn<int>("columns");
        QTest::newRow("400 standard: two become one") << 400.0 << ProxiesLayout::standard << 1;
        QTest::newRow("600 standard") << 600.0 << ProxiesLayout::standard << 3;
        QTest::newRow("750 loose: 3 - 1 = 2 becomes one") << 750.0 << ProxiesLayout::loose << 1;
        QTest::newRow("400 tight") << 400.0 << ProxiesLayout::tight << 3;
        // The count never falls below one, even when the loose layout takes a column away from a
        // width that has room for almost nothing.
        QTest::newRow("narrow loose keeps one") << 100.0 << ProxiesLayout::loose << 1;
        // The largest width gives the largest count, so the count grows with width between these
        // rows.
        QTest::newRow("1200 standard") << 1200.0 << ProxiesLayout::standard << 5;
    }
    void columns()
    {
        QFETCH(double, width);
        QFETCH(ProxiesLayout, layout);
        QFETCH(int, columns);
        // columnCount is a pure function of width and layout, so the table needs no window or
        // theme.
        QCOMPARE(ProxyCard::columnCount(width, layout), columns);
    }

    // Each expected height is built from the current theme's text heights plus fixed pixel gaps,
    // so the test holds whatever font the theme measures. If the body-medium height were 20, min
    // would be 44 and shrink 64.
    void heightsFollowTheTextMetrics()
    {
        // `measure` is the same object the card reads its heights from, so both sides of each
        // comparison use one set of font metrics.
        Measure &measure = Theme::current().measure();
        const double bm = measure.bodyMediumHeight();
        // QCOMPARE on doubles uses Qt's fuzzy comparison, so a sum of fractional font heights may
        // differ in its last bits.
        QCOMPARE(ProxyCard::getItemHeight(ProxyCardType::min), bm + 24);
        QCOMPARE(ProxyCard::getItemHeight(ProxyCardType::shrink), 2 * bm + 24);
        // The expand card adds to the two body lines a small-body line and a small-label line,
        // each with its own gap: 20, 8, 4 and 6 pixels.
        QCOMPARE(ProxyCard::getItemHeight(ProxyCardType::expand),
                 2 * bm + 20 + measure.bodySmallHeight() + 8 + 4 + measure.labelSmallHeight() + 6);
    }

    // The optional delay carries four states. No value means untested, 0 means a test is running,
    // -1 means the test failed, and a positive value is a measured delay in milliseconds. A
    // failure looks different on the automatic card than on a plain line.
    void delayPlace_data()
    {
        QTest::addColumn<std::optional<qint64>>("delay");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        // An invalid QColor() is expected wherever the place shows no delay text.
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("tappable");
        const QString line = QStringLiteral("JP 1");
        const QString automatic = QStringLiteral("自动选择");
        // An untested line shows nothing yet, but a tap is still accepted.
        QTest::newRow("untested") << std::optional<qint64>() << line << Kind::untested << QString() << QColor() << true;
        // Running is the only row expected not to be tappable.
        QTest::newRow("running") << std::optional<qint64>(0) << line << Kind::running << QString() << QColor() << false;
        // A failed test on a plain line reads "Timeout" in the failure colour.
        QTest::newRow("timed out") << std::optional<qint64>(-1) << line << Kind::timeout << "Timeout"
                                   << ProxyCard::failedDelayColor << true;
        // Same -1 as the timed-out row, but the automatic card's name changes the kind to
        // boltOnly, with no text and no colour.
        QTest::newRow("failed on the automatic card")
            << std::optional<qint64>(-1) << automatic << Kind::boltOnly << QString() << QColor() << true;
        QTest::newRow("fast") << std::optional<qint64>(1) << line << Kind::measured << "1 ms"
                              << ProxyCard::fastDelayColor << true;
        // 599 is the last value expected in the fast colour.
        QTest::newRow("599 still fast") << std::optional<qint64>(599) << line << Kind::measured << "599 ms"
                                        << ProxyCard::fastDelayColor << true;
        // From 600 on, a measured delay takes another colour, given here as a literal ARGB value
        // rather than a named constant.
        QTest::newRow("600 slow") << std::optional<qint64>(600) << line << Kind::measured << "600 ms"
                                  << QColor::fromRgba(0xFFC57F0A) << true;
    }
    void delayPlace()
    {
        QFETCH(std::optional<qint64>, delay);
        QFETCH(QString, name);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(bool, tappable);
        // The look depends only on the delay and the card's name; nothing else about the line
        // enters it.
        const ProxyCard::DelayLook look = ProxyCard::delayLook(delay, name);
        QCOMPARE(look.kind, kind);
        QCOMPARE(look.text, text);
        QCOMPARE(look.color, color);
        QCOMPARE(look.tappable, tappable);
    }

    // A flag is prepended when the name reveals a country, either from a country name or from a
    // bare two-letter code among its words. The line in use matters only on the automatic card.
    void nameText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("lineInUse");
        QTest::addColumn<QString>("text");
        const QString automatic = QStringLiteral("自动选择");
        QTest::newRow("plain line, no country") << "line-1" << std::optional<QString>() << "line-1";
        // The flag is followed by one space and then the unchanged name.
        QTest::newRow("flag of the line's country")
            << "日本 01" << std::optional<QString>() << QStringLiteral("🇯🇵 日本 01");
        // The code "JP" stands alone as a word, between the place name and the number.
        QTest::newRow("flag from a bare code")
            << "Tokyo JP 1" << std::optional<QString>() << QStringLiteral("🇯🇵 Tokyo JP 1");
        // On the automatic card the flag comes from the line in use, not from the card's own name,
        // and that line follows after " · ".
        QTest::newRow("automatic card with its line in use")
            << automatic << std::optional<QString>("美国 02") << QStringLiteral("🇺🇸 自动选择 · 美国 02");
        // When the automatic group resolves to its own name, nothing is appended, so the name is
        // never repeated after " · ".
        QTest::newRow("automatic card resolving to itself")
            << automatic << std::optional<QString>(automatic) << automatic;
        // With no line in use, the automatic card shows only its name, with no flag.
        QTest::newRow("automatic card without a reachable line") << automatic << std::optional<QString>() << automatic;
        // A line in use passed for an ordinary card is ignored, so the card shows only its own
        // name.
        QTest::newRow("line in use ignored on other cards")
            << "line-2" << std::optional<QString>("美国 02") << "line-2";
    }
    void nameText()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, lineInUse);
        QFETCH(QString, text);
        // nameText takes the card's name and the optional line in use; the expected text is the
        // whole label.
        QCOMPARE(ProxyCard::nameText(name, lineInUse), text);
    }

    // The tapped line is always "A" (see choiceOnTap below), so `chosen` == "A" means the tap
    // lands on the line already chosen. An empty expected name with the `choose` outcome means the
    // pin is removed.
    void tapChoice_data()
    {
        QTest::addColumn<GroupType>("type");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("name");
        QTest::newRow("selector: another line")
            << GroupType::Selector << std::optional<QString>("B") << Outcome::choose << "A";
        QTest::newRow("selector: no choice yet")
            << GroupType::Selector << std::optional<QString>() << Outcome::choose << "A";
        // In a selector group, tapping the line already chosen gives `unchanged`, not a second
        // `choose`.
        QTest::newRow("selector: the chosen line does nothing")
            << GroupType::Selector << std::optional<QString>("A") << Outcome::unchanged << QString();
        // In a url-test group, a tap with nothing pinned pins the tapped line.
        QTest::newRow("url test: pins the line")
            << GroupType::URLTest << std::optional<QString>() << Outcome::choose << "A";
        // Tapping the pinned line again still gives `choose`, but with an empty name, which lifts
        // the pin.
        QTest::newRow("url test: the pinned line loses its pin")
            << GroupType::URLTest << std::optional<QString>("A") << Outcome::choose << QString();
        // A fallback group behaves like a url-test group when its pinned line is tapped.
        QTest::newRow("fallback: the pinned line loses its pin")
            << GroupType::Fallback << std::optional<QString>("A") << Outcome::choose << QString();
        // Load-balance and relay groups answer notSelectable whatever is chosen, with an empty
        // name.
        QTest::newRow("load balance cannot choose")
            << GroupType::LoadBalance << std::optional<QString>() << Outcome::notSelectable << QString();
        QTest::newRow("relay cannot choose")
            << GroupType::Relay << std::optional<QString>("A") << Outcome::notSelectable << QString();
    }
    void tapChoice()
    {
        QFETCH(GroupType, type);
        QFETCH(std::optional<QString>, chosen);
        QFETCH(Outcome, outcome);
        QFETCH(QString, name);
        // The tapped line is fixed to "A" for every row, so only the group type and the current
        // choice vary.
        const ProxyCard::TapChoice choice = ProxyCard::choiceOnTap(type, chosen, QStringLiteral("A"));
        QCOMPARE(choice.outcome, outcome);
        QCOMPARE(choice.name, name);
    }
};

ORVANE_QTEST_MAIN(tst_views_proxy_card, ProxyCardTest)
#include "tst_proxy_card.moc"
