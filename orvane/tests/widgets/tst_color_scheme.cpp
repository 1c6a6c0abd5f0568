// The generated schemes against a table of seed -> role colours computed apart, by
// data/color_scheme_table.py from the published colour science; and the colour math's own anchors.

#include "app/color_scheme_provider.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"
#include "widgets/hct.h"

#include <QFile>
#include <QTest>

class ColorSchemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hctOfPrimaries_data();
    void hctOfPrimaries();
    void roundTripKeepsInGamutColours();
    void schemeTable();
    void providerSeedAndFixedSurface();
    void pureBlack();
};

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

void ColorSchemeTest::roundTripKeepsInGamutColours()
{
    for (const QRgb argb : {0xFF5B41E1u, 0xFF03A9F4u, 0xFF795548u, 0xFFABD397u, 0xFF102030u, 0xFFFF0000u}) {
        const QRgb back = Hct::fromArgb(argb).toArgb();
        QVERIFY2(std::abs(qRed(back) - qRed(argb)) <= 1 && std::abs(qGreen(back) - qGreen(argb)) <= 1 &&
                     std::abs(qBlue(back) - qBlue(argb)) <= 1,
                 qPrintable(QString::number(argb, 16) + " -> " + QString::number(back, 16)));
    }
}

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
    QVERIFY(rows >= 4 * 9 * 2 * 35);
    qInfo("%d rows, largest channel difference %d", rows, worst);
}

void ColorSchemeTest::providerSeedAndFixedSurface()
{
    ThemeProps props;
    props.primaryColor = 0x80FF0000;
    const QColor seed = seedColor(props, 0xFF123456);
    QCOMPARE(seed.alpha(), 128);
    QCOMPARE(seed.red(), 255);
    QCOMPARE(seed.green(), 0);
    QCOMPARE(seedColor(ThemeProps{.primaryColor = std::nullopt}, 0xFF123456).rgba(), QRgb(0xFF123456));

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
