// Flags, emoji runs, card colours and reactions, the input blocker, tool-tip text and the error overlay.

#include "support/posted_events_run.h"
#include "support/shown_tool_tip.h"
#include "support/test_registry.h"
#include "widgets/center_error_overlay.h"
#include "widgets/cjk_line_break.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/common_tab_bar.h"
#include "widgets/country_emoji.h"
#include "widgets/emoji_text.h"
#include "widgets/empty_states.h"
#include "widgets/focus_ring.h"
#include "widgets/list_controls.h"
#include "widgets/small_elements.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

// Each private slot runs as one test; a slot whose name ends in _data fills the rows that QtTest
// feeds, one at a time, to the slot of the same name without that suffix.
class SmallElementsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flagGuesses_data();
    void flagGuesses();
    void flagEmoji_data();
    void flagEmoji();
    void emojiRuns_data();
    void emojiRuns();
    void cjkLinesKeepPunctuationInPlace();
    void keyboardFocusShowsARingInReadingOrder();
    void enterPressesAFocusedButtonAsSpaceDoes_data();
    void enterPressesAFocusedButtonAsSpaceDoes();
    void cardColours();
    void cardWithoutActionLetsChildTakeClicks();
    void assistiveTechnologyReadsCardsAndPaintedText_data();
    void assistiveTechnologyReadsCardsAndPaintedText();
    void activateBoxBlocksInput();
    void tooltipOnlyWhenCut();
    void colorHexAndRecolour();
    void errorOverlay();
    void errorOverlayTimer();
    void snackBarKeepsClearOfTheActedPlace_data();
    void snackBarKeepsClearOfTheActedPlace();
};

// Each row pairs a proxy name with the country code expected from it, and an empty code means
// nothing is guessed. The Indonesia rows show that 印度尼西亚 and 印尼 must win over the shorter 印度 they
// begin with.
void SmallElementsTest::flagGuesses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("香港 01") << "香港 01"
                             << "HK";
    QTest::newRow("hong kong iplc") << "hong kong iplc"
                                    << "HK";
    QTest::newRow("印度尼西亚-02") << "印度尼西亚-02"
                                   << "ID";
    QTest::newRow("印度 03") << "印度 03"
                             << "IN";
    QTest::newRow("印尼 1") << "印尼 1"
                            << "ID";
    // Both 美国 and 日本 appear, and JP is expected. The match therefore follows a fixed order of
    // countries, not where each name sits in the text.
    QTest::newRow("美国 日本: Japan tested first") << "美国 日本"
                                                   << "JP";
    QTest::newRow("JP-Tokyo 1") << "JP-Tokyo 1"
                                << "JP";
    QTest::newRow("Tokyo (JP)") << "Tokyo (JP)"
                                << "JP";
    QTest::newRow("Tokyo JP 1") << "Tokyo JP 1"
                                << "JP";
    // A lower-case code before a closing parenthesis still matches. So the code is found
    // regardless of case, and punctuation counts as a boundary.
    QTest::newRow("tokyo jp)") << "tokyo jp)"
                               << "JP";
    // JP is not picked out of "JPX": a code counts only as a token of its own, not as the start of
    // a longer word.
    QTest::newRow("JPX 1") << "JPX 1"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("nothing") << "Line 7"
                             << "";
    // The keyword "uae" maps to AE even though it is not the two-letter code.
    QTest::newRow("uae keyword upper") << "Dubai uae 2"
                                       << "AE";
    // "new zealand" must be recognised as a name, which the row label places before the code pass.
    QTest::newRow("New Zealand before the code pass") << "new zealand 1"
                                                      << "NZ";
}

void SmallElementsTest::flagGuesses()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    // value_or(QString()) turns a missing guess into an empty string, so the rows expecting ""
    // check that no code comes back.
    QCOMPARE(proxyNameToCountryCode(name).value_or(QString()), code);
}

// Two-letter codes become a flag in either case. Other input, such as "usa", comes back
// upper-cased but otherwise unchanged, and empty input stays empty.
void SmallElementsTest::flagEmoji_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("emoji");
    QTest::newRow("us") << "us" << QString::fromUtf8("🇺🇸");
    QTest::newRow("jp") << "jp" << QString::fromUtf8("🇯🇵");
    QTest::newRow("usa unchanged") << "usa"
                                   << "USA";
    QTest::newRow("empty") << ""
                           << "";
}

void SmallElementsTest::flagEmoji()
{
    QFETCH(QString, code);
    QFETCH(QString, emoji);
    QCOMPARE(countryCodeToEmoji(code), emoji);
}

// Each expected run is a text with a flag for whether it is emoji. Plain characters merge into one
// run, while emoji clusters stay whole: a flag, a ZWJ family, a skin-toned hand and a keycap are
// each one unit.
void SmallElementsTest::emojiRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<TextRun>>("runs");
    QTest::newRow("ab😀cd") << QString::fromUtf8("ab😀cd")
                           << QList<TextRun>{{"ab", false}, {QString::fromUtf8("😀"), true}, {"cd", false}};
    QTest::newRow("starts and ends with emoji")
        << QString::fromUtf8("😀a😀")
        << QList<TextRun>{{QString::fromUtf8("😀"), true}, {"a", false}, {QString::fromUtf8("😀"), true}};
    QTest::newRow("no emoji") << "plain 123" << QList<TextRun>{{"plain 123", false}};
    // Empty text yields no runs at all, not a single empty run.
    QTest::newRow("empty") << "" << QList<TextRun>{};
    QTest::newRow("flag is one run") << QString::fromUtf8("🇯🇵 Tokyo")
                                     << QList<TextRun>{{QString::fromUtf8("🇯🇵"), true}, {" Tokyo", false}};
    // Two emoji clusters side by side give two emoji runs, not one merged run. The joined family
    // and the hand with its tone modifier each stay intact.
    QTest::newRow("zwj family and skin tone")
        << QString::fromUtf8("x👨‍👩‍👧👍🏽")
        << QList<TextRun>{
               {"x", false}, {QString::fromUtf8("👨‍👩‍👧"), true}, {QString::fromUtf8("👍🏽"), true}};
    // The keycap counts as emoji even though it starts with an ASCII digit, while the bare "2"
    // after it stays plain.
    QTest::newRow("keycap") << QString::fromUtf8("1️⃣2")
                            << QList<TextRun>{{QString::fromUtf8("1️⃣"), true}, {"2", false}};
    // Regional indicators pair from the left: the first two form a flag, and the third is left as
    // an emoji run of its own.
    QTest::newRow("three indicators: a flag and one left")
        << QString::fromUtf8("🇺🇸🇯") << QList<TextRun>{{QString::fromUtf8("🇺🇸"), true}, {QString::fromUtf8("🇯"), true}};
}

void SmallElementsTest::emojiRuns()
{
    QFETCH(QString, text);
    QFETCH(QList<TextRun>, runs);
    QCOMPARE(splitEmojiRuns(text), runs);
}

// Lays out each text at many widths, letting CjkLineBreak set every line's width. It then checks
// that the lines rebuild the text and that no line starts or ends on a character the break rules
// forbid there.
void SmallElementsTest::cjkLinesKeepPunctuationInPlace()
{
    // Latin words joined to punctuation are wider than narrow lines: Qt's fall-back breaks them anywhere.
    const QStringList texts{
        QStringLiteral("连接 Velmora 失败，请检查网络后重试。已保存「Orvane」配置，共 12 条线路。"),
        QStringLiteral("Failed 连接失败，error: timeout，请重试（code 5）。"),
        QStringLiteral("网络连接已断开，请检查您的网络设置后重试。「代理」已关闭，（测试）完成。"),
    };
    QFont font;
    font.setFamilies(Theme::fontFamilies());
    font.setPixelSize(14);
    int checkedLines = 0;
    for (const QString &text : texts) {
        // From 30 to 300 px in 3 px steps gives 91 widths per text, 273 layouts in all.
        for (int width = 30; width <= 300; width += 3) {
            QTextLayout layout(text, font);
            QTextOption option;
            // The stock mode may break anywhere. setLineWidth below is what must keep punctuation
            // on the right side of each break.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // setLineWidth receives the whole text and the target width for each line, in
                // place of a plain line.setLineWidth(width).
                CjkLineBreak::setLineWidth(line, text, width);
                lines << text.mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
            // Joining the lines must give back the text exactly, so no character is dropped or
            // repeated by a break.
            QCOMPARE(lines.join(QString()), text);
            for (qsizetype index = 0; index < lines.size(); ++index) {
                // Trimming makes the spaces at a break irrelevant, so the checks look at the first
                // and last visible character.
                const QString shown = lines[index].trimmed();
                if (shown.isEmpty())
                    continue;
                ++checkedLines;
                // The first line's start and the last line's end are never checked: only
                // characters next to a real break matter.
                if (index > 0)
                    QVERIFY2(CjkLineBreak::mayStartLine(shown.front()),
                             qPrintable(QStringLiteral("%1 px: %2").arg(width).arg(lines.join('|'))));
                if (index + 1 < lines.size())
                    QVERIFY2(CjkLineBreak::mayEndLine(shown.back()),
                             qPrintable(QStringLiteral("%1 px: %2").arg(width).arg(lines.join('|'))));
            }
        }
    }
    // This guards against a loop that checks almost nothing, for example if every line came out
    // empty.
    QVERIFY(checkedLines > 100);
}

// Records ring-coloured pixels for each element and then tabs through them. Each must take focus
// in layout order, report its ring as shown and gain more than 40 such pixels.
void SmallElementsTest::keyboardFocusShowsARingInReadingOrder()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    QList<QWidget *> elements{
        new CommonButton(QStringLiteral("Save"), CommonButton::Kind::filled),
        new IconButton(Icons::search),
        new CommonChip(QStringLiteral("DIRECT"), ChipType::action, [] {}),
        new CommonTabBar(
            {{QStringLiteral("rule"), QStringLiteral("Rule")}, {QStringLiteral("global"), QStringLiteral("Global")}},
            QStringLiteral("rule")),
        new CommonSwitch(true),
        new CommonCheckBox(false),
    };
    for (QWidget *element : std::as_const(elements))
        layout->addWidget(element);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The scheme's secondary colour is the ring colour counted below.
    const QColor ring = Theme::current().scheme().secondary;
    // Pixels of the ring's colour: none of these elements paints it otherwise.
    const auto ringPixels = [&ring](QWidget *element) {
        const QImage grab = element->grab().toImage();
        int count = 0;
        for (int y = 0; y < grab.height(); ++y) {
            for (int x = 0; x < grab.width(); ++x) {
                const QColor pixel = grab.pixelColor(x, y);
                // A pixel counts when it is fully opaque and its channel differences sum to less
                // than 12. For example, (12,22,33) against a ring of (10,20,30) differs by 2+2+3 =
                // 7, so it counts.
                count += pixel.alpha() == 255 && std::abs(pixel.red() - ring.red()) +
                                                         std::abs(pixel.green() - ring.green()) +
                                                         std::abs(pixel.blue() - ring.blue()) <
                                                     12;
            }
        }
        return count;
    };
    // A baseline per element lets the check ignore any near-ring pixels an element already paints
    // without focus.
    QList<int> before;
    for (QWidget *element : std::as_const(elements))
        before << ringPixels(element);
    // With focus on the window itself, the first Tab moves into the first element of the row.
    window.setFocus();
    for (qsizetype index = 0; index < elements.size(); ++index) {
        QWidget *element = elements[index];
        // Tab goes to whichever widget holds focus now, so the order tested is the real focus
        // chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), element);
        QVERIFY2(FocusRing::shown(element), element->metaObject()->className());
        // The count must exceed the baseline by more than 40: a baseline of 3 needs at least 44.
        QVERIFY2(ringPixels(element) > before[index] + 40, element->metaObject()->className());
    }
    // A click gives focus without the ring.
    QTest::mouseClick(elements[0], Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), elements[0]);
    QVERIFY(!FocusRing::shown(elements[0]));
}

void SmallElementsTest::enterPressesAFocusedButtonAsSpaceDoes_data()
{
    // Keys and modifiers are stored as int columns and cast back to Qt::Key and
    // Qt::KeyboardModifiers when sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    // Keypad Enter carries KeypadModifier, which must not stop it from counting as a plain press.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    // A chord with Enter is someone else's shortcut.
    QTest::newRow("ctrl return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
}

// Every painted button of the kit: the key presses it once, down while held, clicked when let go.
void SmallElementsTest::enterPressesAFocusedButtonAsSpaceDoes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    const QList<QAbstractButton *> buttons{
        new CommonButton(QStringLiteral("Save"), CommonButton::Kind::filled),
        new IconButton(Icons::search),
        new CommonSwitch(false),
        new RadioMark(false),
        new CommonCheckBox(false),
    };
    for (QAbstractButton *button : buttons)
        layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (QAbstractButton *button : buttons) {
        const char *name = button->metaObject()->className();
        int clicked = 0;
        // The lambda is tied to this local object, so its connection ends with each pass of the
        // loop and never touches the old counter.
        QObject counting;
        connect(button, &QAbstractButton::clicked, &counting, [&clicked] { ++clicked; });
        // Focus is given with the keyboard reason, as a Tab would give it.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyPress(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // While the key is held, a button is down only in rows that expect a click; Ctrl+Return
        // leaves it up.
        QVERIFY2(button->isDown() == bool(clicks), name);
        // The click must not come on the press; it comes only when the key is released.
        QCOMPARE(clicked, 0);
        QTest::keyRelease(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY2(!button->isDown(), name);
        QVERIFY2(clicked == clicks, name);
    }
}

// Checks the colour rules of CommonCard directly from the scheme, with no widget drawn. After
// that, it checks the default corner radius and one set through the options.
void SmallElementsTest::cardColours()
{
    const ColorScheme &s = Theme::current().scheme();
    for (const bool interacting : {false, true}) {
        // Filled cards return no border in all four combinations of the third argument and
        // interacting.
        QVERIFY(!CommonCard::borderColor(s, CommonCardType::filled, true, interacting));
        QVERIFY(!CommonCard::borderColor(s, CommonCardType::filled, false, interacting));
    }
    QCOMPARE(*CommonCard::borderColor(s, CommonCardType::plain, false, false), s.surfaceContainerHighest);
    const QColor hovered = *CommonCard::borderColor(s, CommonCardType::plain, false, true);
    // Only the RGB part is compared because the alpha is lowered: 153 of 255 is 60 %.
    QCOMPARE(hovered.rgb(), s.primary.rgb());
    QCOMPARE(hovered.alpha(), 153);
    // With the third argument set, the border alpha rises to 204, which is 80 % of 255.
    QCOMPARE(CommonCard::borderColor(s, CommonCardType::plain, true, true)->alpha(), 204);
    QCOMPARE(CommonCard::backgroundColor(s, CommonCardType::filled, true).alpha(), 204);
    QCOMPARE(CommonCard::backgroundColor(s, CommonCardType::plain, false), s.surfaceContainerLow);
    QCOMPARE(CommonCard::foregroundColor(s, CommonCardType::plain, true), s.onSecondaryContainer);
    // The designated initializer overrides only the radius. Default options, as in the next card,
    // give 14.
    CommonCard square(nullptr, {.radius = 0.0});
    QCOMPARE(square.radius(), 0.0);
    CommonCard rounded(nullptr, {});
    QCOMPARE(rounded.radius(), 14.0);
}

// A card without a press handler must let its child button receive the click. A card given one
// with setOnPressed must count a click at (5, 5) exactly once.
void SmallElementsTest::cardWithoutActionLetsChildTakeClicks()
{
    auto *inner = new QPushButton("inner");
    CommonCard card(inner, {});
    card.resize(200, 80);
    card.show();
    int clicks = 0;
    connect(inner, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(inner, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    int taps = 0;
    // A plain QWidget has no click handling of its own, so the tap can only be counted through the
    // card.
    auto *plain = new QWidget;
    plain->setMinimumSize(100, 50);
    CommonCard tappable(plain, {});
    tappable.setOnPressed([&] { ++taps; });
    tappable.resize(200, 80);
    tappable.show();
    QTest::mouseClick(&tappable, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(taps, 1);
}

// While inactive, ActivateBox takes hit testing over the button it wraps. After setActive(true),
// the button is found at the same point and responds to clicks.
void SmallElementsTest::activateBoxBlocksInput()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    int clicks = 0;
    auto *button = new QPushButton("card");
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto *box = new ActivateBox(button, false);
    layout->addWidget(box);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The centre is mapped into window coordinates because childAt on the window expects them.
    const QPoint centre = button->mapTo(&window, button->rect().center());
    QCOMPARE(window.childAt(centre), box); // hit testing passes the button by
    box->setActive(true);
    QCOMPARE(window.childAt(centre), button);
    // QTest::mouseClick sends the event straight to the button, so the hit-testing checks above
    // are what show the blocking.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

// A tooltip exists only while the text is cut. It then carries the full text, and a long press
// also shows it.
void SmallElementsTest::tooltipOnlyWhenCut()
{
    // Markup in the text is shown as typed, in the tip as on the element.
    TooltipText text("a fairly <b>long</b> label that will not fit");
    // The size hint fits the whole text, so nothing is cut yet and no tooltip is set.
    text.resize(text.sizeHint());
    text.show();
    QVERIFY(!text.isCut());
    QVERIFY(text.toolTip().isEmpty());
    // 40 px is far narrower than the text, so it must now count as cut.
    text.resize(40, text.height());
    QVERIFY(text.isCut());
    QCOMPARE(shownToolTip(text.toolTip()), text.text());
    // A long press shows the whole text above it.
    QTest::mousePress(&text, Qt::LeftButton);
    // QTRY_VERIFY polls, because the tip appears only after the press has been held.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(shownToolTip(QToolTip::text()), text.text());
    QTest::mouseRelease(&text, Qt::LeftButton);
    // The tip is hidden so it cannot remain visible into later tests.
    QToolTip::hideText();
}

void SmallElementsTest::colorHexAndRecolour()
{
    QCOMPARE(colorToHex(QColor(255, 255, 255)), "ffffff");
    // Each channel is written as two lowercase hex digits with zero padding: 10, 11 and 12 become
    // 0a0b0c, with no leading '#'.
    QCOMPARE(colorToHex(QColor(10, 11, 12)), "0a0b0c");
    QCOMPARE(colorToHex(QColor(255, 0, 0)), "ff0000");
    ColorScheme s = Theme::current().scheme();
    s.primary = QColor(1, 2, 3);
    s.surface = QColor(4, 5, 6);
    const QByteArray out =
        recolorSvg(R"(<a fill="#6750A4"/><b fill="#6750a4"/><c fill="#FDF7FF"/><d fill="#123456"/>)", s);
    // Only exact upper-case matches are replaced: b keeps the lower-case #6750a4, and the
    // unrelated #123456 stays as it is. The new colours are written in lowercase hex.
    QCOMPARE(out, QByteArray(R"(<a fill="#010203"/><b fill="#6750a4"/><c fill="#040506"/><d fill="#123456"/>)"));
    ThemeAwareSvg missing(":/no/such.svg");
    // A missing resource leaves the SVG unloaded instead of failing the construction.
    QVERIFY(!missing.isLoaded());
    ThemeAwareSvg log(":/assets/images/empty/log.svg");
    QVERIFY(log.isLoaded());
}

// The overlay fills its parent and keeps taps on its message inert. Retry calls both callbacks
// once, and without a retry callback there is no retry button, while a tap outside the card
// dismisses.
void SmallElementsTest::errorOverlay()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    int dismissed = 0;
    int retried = 0;
    auto *overlay = new CenterErrorOverlay(
        &window, "出错了", [&] { ++dismissed; }, [&] { ++retried; });
    QCOMPARE(overlay->geometry(), window.rect());
    // The window is 800 px wide, so the card's 400 px cap applies, not the window width.
    QCOMPARE(overlay->card()->width(), 416); // at most 400 wide, plus the shadow margin
    // A tap on the card's text does nothing; the retry runs once and dismisses once.
    QTest::mouseClick(overlay->findChild<QWidget *>("errorMessage"), Qt::LeftButton);
    QCOMPARE(dismissed, 0);
    QTest::mouseClick(overlay->findChild<QAbstractButton *>("retryButton"), Qt::LeftButton);
    QCOMPARE(retried, 1);
    QCOMPARE(dismissed, 1);
    // Each overlay is deleted before the next is made, so the second is never stacked on the
    // first.
    delete overlay;
    // Without a retry only "关闭"; a tap on the scrim dismisses.
    auto *plain = new CenterErrorOverlay(&window, "x", [&] { ++dismissed; });
    QVERIFY(!plain->findChild<QAbstractButton *>("retryButton"));
    // In an 800 × 600 window, (5, 5) lies far outside the centred card, on the scrim.
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(dismissed, 2);
    delete plain;
}

// An overlay dismisses itself after a delay. One deleted before that delay must never call its
// callback.
void SmallElementsTest::errorOverlayTimer()
{
    QWidget window;
    // The window is never shown, and the timer still dismisses the overlay.
    window.resize(400, 300);
    int dismissed = 0;
    auto *overlay = new CenterErrorOverlay(&window, "x", [&] { ++dismissed; });
    // The timeout exceeds QTRY's default of five seconds, leaving room for the overlay's own
    // delay.
    QTRY_COMPARE_WITH_TIMEOUT(dismissed, 1, 6000);
    delete overlay;
    // An overlay its owner removes early never calls back.
    auto *early = new CenterErrorOverlay(&window, "y", [&] { ++dismissed; });
    delete early;
    // Draining posted events ensures that any callback queued by the deletion would have run
    // before the count is checked.
    QVERIFY(waitUntilPostedEventsRun());
    QCOMPARE(dismissed, 1);
}

void SmallElementsTest::snackBarKeepsClearOfTheActedPlace_data()
{
    // Each row gives a rectangle on the 400 × 600 page that the bar must avoid, and whether the
    // bar should still end up at the bottom.
    QTest::addColumn<QRect>("keepClear");
    QTest::addColumn<bool>("atTheBottom");
    QTest::newRow("nothing to keep clear") << QRect() << true;
    // The button covers y 540 to 591, which is where a bottom-placed bar would sit, so the bar has
    // to move away.
    QTest::newRow("a button at the bottom") << QRect(16, 540, 368, 52) << false;
    QTest::newRow("a card at the top") << QRect(16, 16, 368, 120) << true;
}

void SmallElementsTest::snackBarKeepsClearOfTheActedPlace()
{
    QFETCH(QRect, keepClear);
    QFETCH(bool, atTheBottom);
    QWidget page;
    page.resize(400, 600);
    auto *bar = new SnackBar(&page);
    page.show();
    bar->showMessage(QStringLiteral("订单已取消"), std::chrono::seconds(4), keepClear);
    QVERIFY(bar->isVisible());
    QVERIFY(page.rect().contains(bar->geometry()));
    // QRect::intersects is false for a null rectangle, so the first row passes this check wherever
    // the bar is.
    QVERIFY(!bar->geometry().intersects(keepClear));
    // bottom() is y + height − 1, so a 16 px margin on a 600 px page gives bottom() == 583.
    QCOMPARE(bar->geometry().bottom() == page.height() - 16 - 1, atTheBottom);
    // The page grows: the message follows its bottom and still keeps clear.
    page.resize(400, 700);
    QVERIFY(!bar->geometry().intersects(keepClear));
}

// What assistive technology reads of painted elements: a card by its header's label (a button with a press action
// when it reacts to presses, a group otherwise, selected when selected), painted text by what it shows.
void SmallElementsTest::assistiveTechnologyReadsCardsAndPaintedText_data()
{
    // Each row names the element to build, the role and name assistive technology should read, and
    // whether a card reacts to presses.
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pressable");
    QTest::newRow("pressable card") << "pressable card" << int(QAccessible::Button) << "网络测速" << true;
    QTest::newRow("card") << "card" << int(QAccessible::Grouping) << "网络测速" << false;
    // The accessible name keeps the flag emoji as characters, the same as the shown text.
    QTest::newRow("emoji text") << "emoji text" << int(QAccessible::StaticText) << "日本 🇯🇵 01" << false;
    QTest::newRow("tooltip text") << "tooltip text" << int(QAccessible::StaticText) << "a long line name" << false;
}

void SmallElementsTest::assistiveTechnologyReadsCardsAndPaintedText()
{
    QFETCH(QString, element);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(bool, pressable);
    int presses = 0;
    std::unique_ptr<QWidget> widget;
    // Both card rows share this branch, told apart only by whether a press handler is added.
    if (element.endsWith(u"card")) {
        // The card is made selected, so the selected state can be checked in both card rows.
        auto *card = new CommonCard(new QWidget, {.selected = true, .info = Info{name, Icons::speed}});
        if (pressable)
            card->setOnPressed([&presses] { ++presses; });
        widget.reset(card);
    } else if (element == u"emoji text") {
        widget = std::make_unique<EmojiText>(name);
    } else {
        widget = std::make_unique<TooltipText>(name);
    }
    widget->show();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget.get());
    QCOMPARE(int(node->role()), role);
    QCOMPARE(node->text(QAccessible::Name), name);
    // Painted text is checked only for role and name; the selected state and the actions apply to
    // cards alone.
    if (!element.endsWith(u"card"))
        return;
    QVERIFY(node->state().selected);
    const QStringList actions = node->actionInterface()->actionNames();
    QCOMPARE(actions.contains(QAccessibleActionInterface::pressAction()), pressable);
    // The press action is triggered on both card rows. On the card without a handler it must do
    // nothing, leaving the count at 0.
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(presses, pressable ? 1 : 0);
}

ORVANE_QTEST_MAIN(tst_widgets_small_elements, SmallElementsTest)
#include "tst_small_elements.moc"
