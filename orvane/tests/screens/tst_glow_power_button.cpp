// The power button: what lights it, that a disabled button takes no tap, the press, the confirm pulse that
// runs once when the status turns on and is cut back to rest when it turns off, and the lit icon's contrast.

#include "screens/dashboard/glow_power_button.h"
#include "support/contrast.h"
#include "support/test_registry.h"
#include "widgets/color_scheme.h"
#include "widgets/theme.h"

#include <QSignalSpy>
#include <QTest>

// QtTest runs each private slot as its own case, and each case builds its own button, so no state
// carries over from one case to the next.
class GlowPowerButtonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A button lights only when it is enabled and its status is connecting or on. Connecting alone
    // stays dark until setEnabledState(true), and switching to off both unlights it and hides the
    // connecting display.
    void litOnlyWhenConnectingOrOnAndEnabled()
    {
        GlowPowerButton button;
        QVERIFY(!button.isLit());
        button.setStatus(GlowPowerButtonStatus::connecting);
        QVERIFY(!button.isLit());
        button.setEnabledState(true);
        QVERIFY(button.isLit());
        QVERIFY(button.isConnectingShown());
        button.setStatus(GlowPowerButtonStatus::off);
        QVERIFY(!button.isLit());
        QVERIFY(!button.isConnectingShown());
    }

    void theRingAndInnerDiscFadeQuickerThanTheGlow()
    {
        GlowPowerButton button;
        button.setEnabledState(true);
        // The loop covers on and then off, so both directions are checked. Each time the ring
        // fades in 180 ms and the glow in 220 ms, which leaves the ring settled 40 ms earlier.
        for (const auto status : {GlowPowerButtonStatus::on, GlowPowerButtonStatus::off}) {
            button.setStatus(status);
            QCOMPARE(button.ringFadeMs(), 180);
            QCOMPARE(button.glowFadeMs(), 220);
        }
        // QTRY_VERIFY polls the event loop until the last fade has run out; a plain QVERIFY here
        // would test the button mid-fade.
        QTRY_VERIFY(button.isSettled());
    }

    // Lit, the icon keeps 3:1 against the inner disc it is drawn on, in both themes.
    void theLitIconReadsOnItsDisc_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void theLitIconReadsOnItsDisc()
    {
        QFETCH(bool, dark);
        const auto useTheme = [](bool darkTheme) {
            Theme::current().apply(generateColorScheme(QColor::fromRgba(0xFF5B41E1),
                                                       darkTheme ? Brightness::dark : Brightness::light,
                                                       SchemeVariant::content),
                                   1.0);
        };
        // The theme is the one shared by every later case and test, so it has to be reset before
        // the end.
        useTheme(dark);
        GlowPowerButton button;
        button.setEnabledState(true);
        button.setStatus(GlowPowerButtonStatus::on);
        button.show();
        QTRY_VERIFY(button.isSettled());
        const QImage shown = button.grab().toImage();
        const QPoint centre = button.rect().center();
        // Inside the inner disc, below the 48 px icon.
        const QColor disc =
            shown.pixelColor(centre.x() * shown.devicePixelRatio(), (centre.y() + 40) * shown.devicePixelRatio());
        // The disc is sampled 40 logical pixels below the centre, and the sample point is
        // multiplied by devicePixelRatio because the grab is in device pixels. bestContrastIn then
        // looks for the colour in the 48 by 48 box around the centre that stands out most against
        // that sample.
        const double best = bestContrastIn(shown, QRect(centre - QPoint(24, 24), QSize(48, 48)), disc);
        // The theme is reset before QVERIFY2 because a failing check returns at once and would
        // skip any reset after it.
        useTheme(false);
        QVERIFY2(best >= 3, qPrintable(QStringLiteral("%1:1").arg(best)));
    }

    void aDisabledButtonTakesNoTap()
    {
        GlowPowerButton button;
        int taps = 0;
        button.setOnTap([&taps] { ++taps; });
        button.show();
        const QPoint centre = button.rect().center();
        // Both clicks land on rect().center(), inside the disc. The first one, made while the
        // button is disabled, must leave the counter at zero.
        QTest::mouseClick(&button, Qt::LeftButton, {}, centre);
        QCOMPARE(taps, 0);
        button.setEnabledState(true);
        QTest::mouseClick(&button, Qt::LeftButton, {}, centre);
        QCOMPARE(taps, 1);
        // Outside the disc, in the corner of its box: no tap.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(taps, 1);
    }

    void pressShrinksAndReleaseRestores()
    {
        GlowPowerButton button;
        button.setEnabledState(true);
        button.show();
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        QVERIFY(button.isPressed());
        // QTRY_COMPARE waits while the scale eases down to 0.96 instead of expecting a jump;
        // release eases it back to 1.0 the same way.
        QTRY_COMPARE(button.currentScale(), 0.96);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
        QVERIFY(!button.isPressed());
        QTRY_COMPARE(button.currentScale(), 1.0);
    }

    void theConfirmPulseRunsOnceWhenTurningOn()
    {
        GlowPowerButton button;
        button.setEnabledState(true);
        button.show();
        // The spy is created before the status changes so that the confirmFinished of this run is
        // counted.
        QSignalSpy finished(&button, &GlowPowerButton::confirmFinished);
        // Connecting starts no pulse; only the step into on does.
        button.setStatus(GlowPowerButtonStatus::connecting);
        QVERIFY(!button.isConfirmRunning());
        button.setStatus(GlowPowerButtonStatus::on);
        QVERIFY(button.isConfirmRunning());
        // wait() spins the event loop until the pulse ends or the default timeout passes, and
        // confirmValue is then left at 1.0.
        QVERIFY(finished.wait());
        QCOMPARE(button.confirmValue(), 1.0);
        // At rest at the end: no swell.
        QCOMPARE(button.currentScale(), 1.0);
        // The same status again runs nothing.
        button.setStatus(GlowPowerButtonStatus::on);
        QVERIFY(!button.isConfirmRunning());
        QCOMPARE(finished.count(), 1);
    }

    void turningOffCutsThePulseBackToRest()
    {
        GlowPowerButton button;
        button.setEnabledState(true);
        // The pulse starts without show(). Turning off stops it at once and drops confirmValue to
        // 0.0, with no waiting.
        button.setStatus(GlowPowerButtonStatus::on);
        QVERIFY(button.isConfirmRunning());
        button.setStatus(GlowPowerButtonStatus::off);
        QVERIFY(!button.isConfirmRunning());
        QCOMPARE(button.confirmValue(), 0.0);
    }

    void tuneColorClampsAndWrapsTheHue()
    {
        const QColor red = QColor::fromHslF(0.0f, 0.5f, 0.5f);
        // The expected values follow from plain addition. Hue 0 moved by −30 wraps to 330 degrees,
        // saturation 0.5 plus 0.9 is clamped from 1.4 to 1.0, and lightness 0.5 minus 0.1 gives 40
        // percent.
        const QColor turned = GlowPowerButton::tuneColor(red, -30, 0.9, -0.1);
        QCOMPARE(qRound(turned.toHsl().hslHueF() * 360), 330);
        QCOMPARE(turned.toHsl().hslSaturationF(), 1.0f);
        QCOMPARE(qRound(turned.toHsl().lightnessF() * 100), 40);
    }
};

// The .moc include after this line is needed because this .cpp file declares the Q_OBJECT class
// itself.
ORVANE_QTEST_MAIN(tst_glow_power_button, GlowPowerButtonTest)
#include "tst_glow_power_button.moc"
