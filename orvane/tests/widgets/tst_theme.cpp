// The theme manager's rules and the style helpers: text-scale clamp, top padding, darken / blendDarken /
// opacity, text-style variants and the per-theme caches.

#include "manager/theme_manager.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"
#include "widgets/color_ext.h"
#include "widgets/common_filter.h"
#include "widgets/iterable_ext.h"
#include "widgets/shortcuts.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace ColorExtension;

class ThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textScaleClamp_data();
    void textScaleClamp();
    void topPadding_data();
    void topPadding();
    void darkenTable_data();
    void darkenTable();
    void blendDarken();
    void opacities();
    void textStyleVariants();
    void measureCachesPerTheme();
    void commonThemeColours();
    void managerFollowsSettings();
    void separated();
    void blurAndShortcut();
    void aWindowsBackdropLooksAsTheWholeBlur();
};

// Each row gives the setting's enabled flag and its scale, the system scale, and the expected
// result. When the setting is off, the system scale is used. When it is on, the setting's scale is
// used instead. Either way the result is held within 0.8 to 1.4. In the "kept" row the setting's
// 3.0 is ignored because it is disabled.
void ThemeTest::textScaleClamp_data()
{
    QTest::addColumn<bool>("enable");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("system");
    QTest::addColumn<double>("expected");
    QTest::newRow("system 2.0 -> 1.4") << false << 1.0 << 2.0 << 1.4;
    QTest::newRow("system 0.5 -> 0.8") << false << 1.0 << 0.5 << 0.8;
    QTest::newRow("system 1.1 kept") << false << 3.0 << 1.1 << 1.1;
    QTest::newRow("setting 1.2 wins") << true << 1.2 << 2.0 << 1.2;
    QTest::newRow("setting clamped up") << true << 0.3 << 1.0 << 0.8;
    QTest::newRow("setting clamped down") << true << 9.0 << 1.0 << 1.4;
}

void ThemeTest::textScaleClamp()
{
    QFETCH(bool, enable);
    QFETCH(double, scale);
    QFETCH(double, system);
    QFETCH(double, expected);
    // Example: setting {true, 9.0} with system 1.0 takes 9.0 from the setting, which is clamped
    // down to 1.4. Setting {false, 1.0} with system 0.5 takes 0.5, which is clamped up to 0.8.
    QCOMPARE(ThemeRules::clampTextScale(TextScale{enable, scale}, system), expected);
}

void ThemeTest::topPadding_data()
{
    QTest::addColumn<double>("padding");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("expected");
    QTest::newRow("200 of 600 -> 20") << 200.0 << 600.0 << 20.0;
    QTest::newRow("150 of 600 kept") << 150.0 << 600.0 << 150.0;
    QTest::newRow("exactly 0.3 kept") << 180.0 << 600.0 << 180.0;
    QTest::newRow("zero") << 0.0 << 600.0 << 0.0;
}

void ThemeTest::topPadding()
{
    QFETCH(double, padding);
    QFETCH(double, height);
    QFETCH(double, expected);
    QCOMPARE(ThemeRules::capTopPadding(padding, height), expected);
}

// The value is read as points of HSL lightness taken away. For example, 0.5 darkened by 10 gives
// 0.4, and by 5 gives 0.45. The result floors at 0, so 0.05 darkened by 10 gives 0, not a
// negative. Any value above 100 is expected to give exact black.
void ThemeTest::darkenTable_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("lightness");
    const QColor mid = QColor::fromHslF(0.6f, 0.5f, 0.5f);
    QTest::newRow("0 unchanged") << mid << 0 << 0.5;
    QTest::newRow("default 10") << mid << 10 << 0.4;
    QTest::newRow("5") << mid << 5 << 0.45;
    QTest::newRow("100 -> 0") << mid << 100 << 0.0;
    QTest::newRow("0.05 by 10 -> 0") << QColor::fromHslF(0.1f, 0.5f, 0.05f) << 10 << 0.0;
    QTest::newRow("101 -> black") << mid << 101 << 0.0;
}

void ThemeTest::darkenTable()
{
    QFETCH(QColor, color);
    QFETCH(int, value);
    QFETCH(double, lightness);
    const QColor result = darken(color, value);
    // The 0.005 tolerance absorbs the rounding of the HSL round trip through 8-bit channels. On
    // failure the actual lightness is printed.
    QVERIFY2(std::abs(result.lightnessF() - lightness) < 0.005, qPrintable(QString::number(result.lightnessF())));
    if (value == 0)
        QCOMPARE(result, color);
    if (value > 100)
        QCOMPARE(result, QColor(0, 0, 0));
    // Darkening must keep the colour's own alpha. The 77 set by withAlpha survives a darken by 10.
    QCOMPARE(darken(withAlpha(color, 77), 10).alpha(), 77);
}

// Towards white, each channel moves by t of its distance to 255: red becomes 100 + qRound(155 ×
// 0.3). Towards black, each channel is scaled by 1 − t: red becomes qRound(100 × 0.7), which is
// 70. A t of 0 returns the colour unchanged, and a t of 1 towards white gives pure white.
void ThemeTest::blendDarken()
{
    const QColor c(100, 150, 200);
    const QColor towardsWhite = ColorExtension::blendDarken(c, true, 0.3);
    QCOMPARE(towardsWhite.red(), 100 + qRound(155 * 0.3));
    QCOMPARE(towardsWhite.blue(), 200 + qRound(55 * 0.3));
    const QColor towardsBlack = ColorExtension::blendDarken(c, false, 0.3);
    QCOMPARE(towardsBlack.red(), qRound(100 * 0.7));
    QCOMPARE(towardsBlack.green(), qRound(150 * 0.7));
    QCOMPARE(ColorExtension::blendDarken(c, false, 0), c);
    QCOMPARE(ColorExtension::blendDarken(c, true, 1), QColor(255, 255, 255));
}

void ThemeTest::opacities()
{
    // Absolute alphas, whatever the colour's own.
    const QColor half(10, 20, 30, 128);
    // Each helper paired with the alpha it must set. Since the input already has alpha 128, a
    // helper that only scaled the existing alpha would fail these rows. The red check makes sure
    // that only alpha changes.
    const std::array<std::pair<QColor (*)(const QColor &), int>, 7> table{{{opacity0, 0},
                                                                           {opacity10, 15},
                                                                           {opacity15, 38},
                                                                           {opacity38, 97},
                                                                           {opacity50, 128},
                                                                           {opacity60, 153},
                                                                           {opacity80, 204}}};
    for (const auto &[function, alpha] : table) {
        QCOMPARE(function(half).alpha(), alpha);
        QCOMPARE(function(half).red(), 10);
    }
}

void ThemeTest::textStyleVariants()
{
    using namespace TextStyleExtension;
    // toLight and toLighter touch only a colour the style already has. A plain style stays without
    // one. A coloured style gets alpha 204 or 153, the same values opacity80 and opacity60 set.
    TextStyle plain = Theme::current().text(TypeRole::bodyMedium);
    QVERIFY(!toLight(plain).color.has_value());
    const TextStyle coloured = withColor(plain, QColor(1, 2, 3));
    QCOMPARE(toLight(coloured).color->alpha(), 204);
    QCOMPARE(toLighter(coloured).color->alpha(), 153);
    // toBold and toSoftBold change only the font weight. adjustSize adds its argument to the pixel
    // size.
    QCOMPARE(toBold(plain).font.weight(), QFont::Bold);
    QCOMPARE(toSoftBold(plain).font.weight(), QFont::Medium);
    QCOMPARE(adjustSize(plain, 2).font.pixelSize(), plain.font.pixelSize() + 2);
}

// Theme::current() is one shared object, so this test resets the scale to 1.0 first and again at
// the end. The second bodyMediumHeight call is served from the cache, so measurements() stays at
// 1.
void ThemeTest::measureCachesPerTheme()
{
    Theme &theme = Theme::current();
    theme.apply(theme.scheme(), 1.0);
    const double first = theme.measure().bodyMediumHeight();
    const double second = theme.measure().bodyMediumHeight();
    QCOMPARE(first, second);
    QCOMPARE(theme.measure().measurements(), 1);
    // A new text scale makes a new measure with an empty cache, and larger text.
    theme.apply(theme.scheme(), 1.4);
    // Applying a new text scale replaces the measure. The new one starts with a count of 0, and
    // its height at 1.4 exceeds the height at 1.0.
    QCOMPARE(theme.measure().measurements(), 0);
    QVERIFY(theme.measure().bodyMediumHeight() > first);
    theme.apply(theme.scheme(), 1.0);
}

// common() must derive its container shades from the scheme that was applied: primaryContainer
// blended towards black by 0.3, and secondaryContainer by 0.2.
void ThemeTest::commonThemeColours()
{
    Theme &theme = Theme::current();
    const ColorScheme light =
        generateColorScheme(QColor::fromRgba(0xFF5B41E1), Brightness::light, SchemeVariant::tonalSpot);
    theme.apply(light, 1.0);
    QCOMPARE(theme.common().darken3PrimaryContainer(), ColorExtension::blendDarken(light.primaryContainer, false, 0.3));
    QCOMPARE(theme.common().darken2SecondaryContainer(),
             ColorExtension::blendDarken(light.secondaryContainer, false, 0.2));
}

// Building the manager applies the settings' theme straight away. This is why the default light
// theme is in place, and changed has fired, before any update.
void ThemeTest::managerFollowsSettings()
{
    ProviderContainer container;
    QSignalSpy changed(&Theme::current(), &Theme::changed);
    ThemeManager manager(container, false);
    QVERIFY(!Theme::current().isDark());
    QVERIFY(changed.count() >= 1);
    // A single settings update switches to dark mode with pure black and asks for a 2.0 text
    // scale.
    container.notifier(themeSettingProvider).update([](const ThemeProps &p) {
        ThemeProps next = p;
        next.themeMode = ThemeMode::dark;
        next.pureBlack = true;
        next.textScale = TextScale{true, 2.0};
        return next;
    });
    QVERIFY(Theme::current().isDark());
    // Pure black forces the surface to black. The 2.0 scale is clamped to 1.4 by the same rule as
    // textScaleClamp.
    QCOMPARE(Theme::current().scheme().surface, QColor(0, 0, 0));
    QCOMPARE(Theme::current().textScale(), 1.4);
    // The application's palette follows.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0, 0, 0));
    QVERIFY(qApp->styleSheet().contains("QScrollBar"));
}

// The separator goes only between neighbours: three items give five values. An empty input gives
// nothing, and no lone separator appears.
void ThemeTest::separated()
{
    const std::vector<int> items{1, 2, 3};
    std::vector<int> out;
    for (int value : IterableExt::separated(items, 0))
        out.push_back(value);
    QCOMPARE(out, (std::vector<int>{1, 0, 2, 0, 3}));
    out.clear();
    for (int value : IterableExt::separated(std::vector<int>{}, 0))
        out.push_back(value);
    QVERIFY(out.empty());
}

void ThemeTest::blurAndShortcut()
{
    // The shortcut is compared against Ctrl+W.
    QCOMPARE(controlSingleActivator(), QKeySequence(Qt::CTRL | Qt::Key_W));
    // A flat image stays flat (mirrored edges bring in no black); a sharp edge is spread over about 3 sigma.
    QImage flat(20, 10, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(200, 100, 50));
    const QImage flatBlurred = CommonFilter::blurred(flat);
    QCOMPARE(flatBlurred.pixelColor(0, 0), QColor(200, 100, 50));
    QCOMPARE(flatBlurred.pixelColor(19, 9), QColor(200, 100, 50));
    QImage edge(40, 4, QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::black);
    for (int x = 20; x < 40; ++x)
        for (int y = 0; y < 4; ++y)
            edge.setPixelColor(x, y, Qt::white);
    const QImage soft = CommonFilter::blurred(edge);
    // With white from x = 20 on, the blur is symmetric about the edge. The two pixels beside it
    // sum to about 255 (within 2).
    QVERIFY(std::abs(soft.pixelColor(19, 2).red() + soft.pixelColor(20, 2).red() - 255) <= 2);
    // x = 12 is 8 pixels into the black side and gets only a faint tint. x = 0 is 20 pixels away
    // and stays fully black.
    QVERIFY(soft.pixelColor(12, 2).red() > 0 && soft.pixelColor(12, 2).red() < 20);
    QCOMPARE(soft.pixelColor(0, 2).red(), 0);
}

void ThemeTest::aWindowsBackdropLooksAsTheWholeBlur()
{
    // A window's picture of sharp things: an edge, one-pixel lines, two-pixel stripes, a small mark of text.
    QImage window(480, 320, QImage::Format_ARGB32_Premultiplied);
    // A device pixel ratio of 2 makes the 480×320 image paint as 240×160 logical units. This is
    // why the stripes below, 0.5 units wide, are one physical pixel each.
    window.setDevicePixelRatio(2);
    window.fill(QColor(250, 248, 255));
    QPainter painter(&window);
    painter.fillRect(QRectF(120, 0, 120, 160), QColor(66, 33, 200));
    for (int x = 0; x < 240; x += 2)
        painter.fillRect(QRectF(x / 2.0, 100, 0.5, 60), Qt::black);
    painter.setPen(QColor(200, 40, 40));
    for (int y = 10; y < 90; y += 7)
        painter.drawLine(QPointF(5, y), QPointF(110, y + 3));
    painter.setFont(QFont(QStringLiteral("Noto Sans"), 20, QFont::Bold));
    painter.drawText(QPointF(130, 120), QStringLiteral("退出登录"));
    painter.end();

    // blurredBackdrop must match blurred closely while keeping the image's size and pixel ratio.
    // The difference per pixel is the largest gap in any of the three channels.
    const QImage whole = CommonFilter::blurred(window);
    const QImage quick = CommonFilter::blurredBackdrop(window);
    QCOMPARE(quick.size(), window.size());
    QCOMPARE(quick.devicePixelRatio(), window.devicePixelRatio());
    int largest = 0;
    double total = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QColor a = whole.pixelColor(x, y);
            const QColor b = quick.pixelColor(x, y);
            const int difference =
                std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            largest = std::max(largest, difference);
            total += difference;
        }
    const double mean = total / (whole.width() * whole.height());
    // The mean gap must stay below 2.5 and the worst single pixel below 24. Both are printed on
    // failure.
    QVERIFY2(mean < 2.5 && largest < 24, qPrintable(QStringLiteral("mean %1, largest %2").arg(mean).arg(largest)));
}

ORVANE_QTEST_MAIN(tst_widgets_theme, ThemeTest)
#include "tst_theme.moc"
