// The generated schemes against a table of seed -> role colours computed apart, by
// data/color_scheme_table.py from the published colour science; the colour math's own anchors; and, over
// variants x seeds x brightness, the contrast every pair of roles drawn on or beside each other keeps.

#include "manager/color_scheme_provider.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"
#include "widgets/dynamic_color.h"
#include "widgets/hct.h"

#include <QFile>
#include <QTest>

// The HCT conversion, the generated schemes, the contrast the schemes keep, the choice of
// foreground tone, the provider wiring and the pure-black transform are each checked against fixed
// expectations.
class ColorSchemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hctOfPrimaries_data();
    void hctOfPrimaries();
    void roundTripKeepsInGamutColours();
    void schemeTable();
    void pairedRolesStayApart_data();
    void pairedRolesStayApart();
    void foregroundToneReachesTheRatioWhereItCan_data();
    void foregroundToneReachesTheRatioWhereItCan();
    void providerSeedAndFixedSurface();
    void pureBlack();
};

// Each row is an opaque sRGB colour with its expected hue, chroma and tone, all checked to within
// 0.01.
void ColorSchemeTest::hctOfPrimaries_data()
{
    QTest::addColumn<QRgb>("argb");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    // The CAM16 figures published for the sRGB primaries and white.
    QTest::newRow("red") << QRgb(0xFFFF0000) << 27.408 << 113.357 << 53.233;
    QTest::newRow("green") << QRgb(0xFF00FF00) << 142.139 << 108.410 << 87.737;
    QTest::newRow("blue") << QRgb(0xFF0000FF) << 282.788 << 87.230 << 32.302;
    QTest::newRow("white") << QRgb(0xFFFFFFFF) << 209.492 << 2.869 << 100.0;
}

void ColorSchemeTest::hctOfPrimaries()
{
    QFETCH(QRgb, argb);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    const Hct hct = Hct::fromArgb(argb);
    QVERIFY2(std::abs(hct.hue - hue) < 0.01, qPrintable(QString::number(hct.hue)));
    QVERIFY2(std::abs(hct.chroma - chroma) < 0.01, qPrintable(QString::number(hct.chroma)));
    QVERIFY2(std::abs(hct.tone - tone) < 0.01, qPrintable(QString::number(hct.tone)));
}

// The check is per channel, allowing 1 step of rounding either way. Pure red is included, a corner
// of the gamut.
void ColorSchemeTest::roundTripKeepsInGamutColours()
{
    for (const QRgb argb : {0xFF5B41E1u, 0xFF03A9F4u, 0xFF795548u, 0xFFABD397u, 0xFF102030u, 0xFFFF0000u}) {
        const QRgb back = Hct::fromArgb(argb).toArgb();
        QVERIFY2(std::abs(qRed(back) - qRed(argb)) <= 1 && std::abs(qGreen(back) - qGreen(argb)) <= 1 &&
                     std::abs(qBlue(back) - qBlue(argb)) <= 1,
                 qPrintable(QString::number(argb, 16) + " -> " + QString::number(back, 16)));
    }
}

// Each CSV line is seed hex, variant name, brightness, role name and expected hex. The table is
// located through the WIDGETS_TEST_DATA environment variable.
void ColorSchemeTest::schemeTable()
{
    QFile file(qEnvironmentVariable("WIDGETS_TEST_DATA") + "/color_scheme_table.csv");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    file.readLine(); // header
    QHash<QString, ColorScheme> schemes;
    int rows = 0;
    int worst = 0;
    while (!file.atEnd()) {
        const QStringList cells = QString::fromUtf8(file.readLine()).trimmed().split(',');
        QCOMPARE(cells.size(), 5);
        // Seed, variant and brightness together key the scheme. Each scheme is therefore generated
        // once and reused for all of its role rows.
        const QString key = cells[0] + cells[1] + cells[2];
        if (!schemes.contains(key)) {
            bool ok = false;
            const auto variant = enumFromName<SchemeVariant>(cells[1]);
            QVERIFY(variant.has_value());
            schemes.insert(key,
                           generateColorScheme(QColor::fromRgba(cells[0].toUInt(&ok, 16)),
                                               cells[2] == "dark" ? Brightness::dark : Brightness::light, *variant));
        }
        const ColorScheme &scheme = schemes[key];
        const QRgb expected = cells[4].toUInt(nullptr, 16);
        QColor actual;
        // The role is found by a linear scan of roles(). An unknown name leaves actual as an
        // invalid QColor, which the next check reports.
        for (const auto &[name, color] : scheme.roles()) {
            if (name == cells[3])
                actual = color;
        }
        QVERIFY2(actual.isValid(), qPrintable("no role " + cells[3]));
        const int difference =
            std::max({std::abs(actual.red() - qRed(expected)), std::abs(actual.green() - qGreen(expected)),
                      std::abs(actual.blue() - qBlue(expected))});
        worst = std::max(worst, difference);
        // Both sides round the same math; a channel may land on the other side of .5.
        QVERIFY2(difference <= 1, qPrintable(cells.join(',') + " got " + actual.name()));
        ++rows;
    }
    // The test needs at least 4 × 9 × 2 × 35 = 2520 rows, so a table that is cut short or missing
    // rows fails even though every row read matched.
    QVERIFY(rows >= 4 * 9 * 2 * 35);
    qInfo("%d rows, largest channel difference %d", rows, worst);
}

// 13 seeds × every SchemeVariant × 3 looks. The "black" look is dark brightness with pureBlack
// set. Row names read seed/variant/look.
void ColorSchemeTest::pairedRolesStayApart_data()
{
    QTest::addColumn<QRgb>("seed");
    QTest::addColumn<SchemeVariant>("variant");
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<bool>("pureBlack");
    // The product's seed, the table's seeds, and the awkward ones: near white, near black, grey, a pale and a
    // disliked yellow-green, saturated primaries, a seed whose tone lies in the 50..59 band.
    const QList<QRgb> seeds{0xFF5B41E1, 0xFF03A9F4, 0xFF795548, 0xFFABD397, 0xFFFAFAFA, 0xFF101010, 0xFF808080,
                            0xFFF5E663, 0xFF8C8A10, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFF3E8E7E};
    const QList<std::tuple<const char *, Brightness, bool>> looks{
        {"light", Brightness::light, false}, {"dark", Brightness::dark, false}, {"black", Brightness::dark, true}};
    for (const QRgb seed : seeds) {
        for (const SchemeVariant variant : enumValues<SchemeVariant>()) {
            for (const auto &[look, brightness, black] : looks) {
                QTest::addRow("%08X/%s/%s", seed, qPrintable(enumName(variant)), look)
                    << seed << variant << brightness << black;
            }
        }
    }
}

namespace {

// rgb() returns the colour fully opaque, so alpha never affects the tone.
double roleTone(const QColor &color)
{
    return Hct::fromArgb(color.rgb()).tone;
}

// Contrast is worked out from the two HCT tones alone, not from the RGB values.
double roleContrast(const QColor &a, const QColor &b)
{
    return ColorMath::contrastRatioOfTones(roleTone(a), roleTone(b));
}

} // namespace

// The pure-black transform is applied before any check, so the "black" rows test the darkened
// surfaces against the unchanged accents.
void ColorSchemeTest::pairedRolesStayApart()
{
    QFETCH(QRgb, seed);
    QFETCH(SchemeVariant, variant);
    QFETCH(Brightness, brightness);
    QFETCH(bool, pureBlack);
    const ColorScheme s =
        ColorSchemeExtension::toPureBlack(generateColorScheme(QColor::fromRgba(seed), brightness, variant), pureBlack);
    // Builds the failure message: the names of the two roles, found by matching member pointers in
    // roleMembers(), then their contrast and both tones.
    const auto describe = [&s](QColor ColorScheme::*a, QColor ColorScheme::*b) {
        QString names;
        for (const auto &[name, member] : ColorScheme::roleMembers()) {
            if (member == a || member == b)
                names += name + QLatin1Char(' ');
        }
        return names + QString::number(roleContrast(s.*a, s.*b), 'f', 2) + " tones " +
               QString::number(roleTone(s.*a), 'f', 1) + "/" + QString::number(roleTone(s.*b), 'f', 1);
    };

    // An accent and its container (a bar's fill on its track, a selected chip on its row): ten tones apart, less
    // what rounding to 8-bit channels takes.
    using Pair = std::pair<QColor ColorScheme::*, QColor ColorScheme::*>;
    // The accent and its container must be at least 9.5 tones apart.
    for (const auto &[accent, container] : {Pair{&ColorScheme::primary, &ColorScheme::primaryContainer},
                                            Pair{&ColorScheme::secondary, &ColorScheme::secondaryContainer},
                                            Pair{&ColorScheme::tertiary, &ColorScheme::tertiaryContainer},
                                            Pair{&ColorScheme::error, &ColorScheme::errorContainer}})
        QVERIFY2(std::abs(roleTone(s.*accent) - roleTone(s.*container)) >= 9.5,
                 qPrintable(describe(accent, container)));

    // Text on its role: at least 4.5:1.
    for (const auto &[text, under] : {Pair{&ColorScheme::onPrimary, &ColorScheme::primary},
                                      Pair{&ColorScheme::onPrimaryContainer, &ColorScheme::primaryContainer},
                                      Pair{&ColorScheme::onSecondary, &ColorScheme::secondary},
                                      Pair{&ColorScheme::onSecondaryContainer, &ColorScheme::secondaryContainer},
                                      Pair{&ColorScheme::onTertiary, &ColorScheme::tertiary},
                                      Pair{&ColorScheme::onTertiaryContainer, &ColorScheme::tertiaryContainer},
                                      Pair{&ColorScheme::onError, &ColorScheme::error},
                                      Pair{&ColorScheme::onErrorContainer, &ColorScheme::errorContainer},
                                      Pair{&ColorScheme::onInverseSurface, &ColorScheme::inverseSurface},
                                      Pair{&ColorScheme::inversePrimary, &ColorScheme::inverseSurface}})
        QVERIFY2(roleContrast(s.*text, s.*under) >= 4.5, qPrintable(describe(text, under)));

    // On every surface: body text 4.5:1 and more, accents drawn as text 4.5:1, outlines 3:1.
    for (QColor ColorScheme::*surface :
         {&ColorScheme::surface, &ColorScheme::surfaceContainerLowest, &ColorScheme::surfaceContainerLow,
          &ColorScheme::surfaceContainer, &ColorScheme::surfaceContainerHigh, &ColorScheme::surfaceContainerHighest}) {
        // Primary, secondary, tertiary and error count as text here, so each must reach 4.5:1 on
        // all six surface levels.
        for (QColor ColorScheme::*text :
             {&ColorScheme::onSurface, &ColorScheme::onSurfaceVariant, &ColorScheme::primary, &ColorScheme::secondary,
              &ColorScheme::tertiary, &ColorScheme::error})
            QVERIFY2(roleContrast(s.*text, s.*surface) >= 4.5, qPrintable(describe(text, surface)));
        // Outlines need only 3:1, on every surface level.
        QVERIFY2(roleContrast(s.outline, s.*surface) >= 3.0, qPrintable(describe(&ColorScheme::outline, surface)));
    }
}

// Each row is a background tone and a target contrast ratio, with the foreground tone expected to
// within 0.3.
void ColorSchemeTest::foregroundToneReachesTheRatioWhereItCan_data()
{
    QTest::addColumn<double>("background");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("expected");
    // Light text below tone 60, dark text from 60; where the preferred side cannot reach the ratio, the side that
    // comes closer.
    QTest::newRow("white on 40 at 4.5") << 40.0 << 4.5 << 86.5;
    QTest::newRow("white on 40 at 7: the most there is") << 40.0 << 7.0 << 100.0;
    QTest::newRow("dark text on 90 at 7") << 90.0 << 7.0 << 30.5;
    QTest::newRow("on 55 white cannot reach 4.5: dark text") << 55.0 << 4.5 << 10.2;
    QTest::newRow("on 0 nothing is darker") << 0.0 << 3.0 << 38.2;
}

void ColorSchemeTest::foregroundToneReachesTheRatioWhereItCan()
{
    QFETCH(double, background);
    QFETCH(double, ratio);
    QFETCH(double, expected);
    const double tone = DynamicTone::foregroundTone(background, ratio);
    QVERIFY2(std::abs(tone - expected) < 0.3, qPrintable(QString::number(tone)));
}

// A primaryColor with alpha 0x80 keeps that alpha in the seed. With no primaryColor set, the
// fallback argument is returned unchanged.
void ColorSchemeTest::providerSeedAndFixedSurface()
{
    ThemeProps props;
    props.primaryColor = 0x80FF0000;
    const QColor seed = seedColor(props, 0xFF123456);
    QCOMPARE(seed.alpha(), 128);
    QCOMPARE(seed.red(), 255);
    QCOMPARE(seed.green(), 0);
    QCOMPARE(seedColor(ThemeProps{.primaryColor = std::nullopt}, 0xFF123456).rgba(), QRgb(0xFF123456));

    // The expected light surfaceContainerLow is a fixed colour. The dark one only has to differ
    // from it and report isDark.
    ProviderContainer container;
    const ColorScheme light = container.read(genColorSchemeProvider(Brightness::light));
    const ColorScheme dark = container.read(genColorSchemeProvider(Brightness::dark));
    QCOMPARE(light.surfaceContainerLow.rgba(), QRgb(0xFFEDECFD));
    QVERIFY(dark.surfaceContainerLow.rgba() != QRgb(0xFFEDECFD));
    QVERIFY(dark.isDark());
    // The settings hold no seed: the platform accent (the default seed) with the content variant.
    const ColorScheme expected =
        generateColorScheme(QColor::fromRgba(0xFF5B41E1), Brightness::dark, SchemeVariant::content);
    QCOMPARE(dark.primary, expected.primary);

    // A new seed in the settings reaches the cell.
    container.notifier(themeSettingProvider).update([](const ThemeProps &p) {
        ThemeProps next = p;
        next.primaryColor = 0xFF03A9F4;
        next.schemeVariant = SchemeVariant::tonalSpot;
        return next;
    });
    QCOMPARE(container.read(genColorSchemeProvider(Brightness::dark)).primary,
             generateColorScheme(QColor::fromRgba(0xFF03A9F4), Brightness::dark, SchemeVariant::tonalSpot).primary);
}

// false must return the scheme unchanged. true must blacken the surface, lower surfaceContainer's
// lightness by 0.05 (within 0.01), and leave the accents alone.
void ColorSchemeTest::pureBlack()
{
    const ColorScheme dark =
        generateColorScheme(QColor::fromRgba(0xFF5B41E1), Brightness::dark, SchemeVariant::tonalSpot);
    QCOMPARE(ColorSchemeExtension::toPureBlack(dark, false), dark);
    const ColorScheme black = ColorSchemeExtension::toPureBlack(dark, true);
    QCOMPARE(black.surface, QColor(0, 0, 0));
    QVERIFY(std::abs(black.surfaceContainer.lightnessF() - (dark.surfaceContainer.lightnessF() - 0.05)) < 0.01);
    QCOMPARE(black.primary, dark.primary);
}

ORVANE_QTEST_GUILESS_MAIN(tst_widgets_color_scheme, ColorSchemeTest)
#include "tst_color_scheme.moc"
