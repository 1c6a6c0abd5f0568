// Dialogs: the content box follows the window; the options dialog closes with the picked option and marks the
// current one; the add dialog validates in its order and returns the text as typed; Escape and a tap beside a
// dialog give no value, nor does its window going first; Enter presses the focused action or else the last one; focus
// stays inside the topmost dialog while it is open and comes back after.

#include "support/test_registry.h"
#include "widgets/add_dialog.h"
#include "widgets/common_dialog.h"
#include "widgets/list_controls.h"
#include "widgets/list_item.h"
#include "widgets/modal_overlay.h"
#include "widgets/options_dialog.h"
#include "widgets/outlined_text_field.h"
#include "widgets/theme.h"

#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <memory>

// Most slots open a dialog over a shown 800 by 600 window. The dialog's coroutine task is then
// finished by a click, a key, a close call or the window's destruction, and its result is read
// with QCoro::waitFor.
class DialogsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentBox_data();
    void contentBox();
    void optionsDialogPicks();
    void optionsDialogWithoutCurrent();
    void dismissGivesNothing();
    void aDialogWhoseWindowGoesCompletesWithoutAValue();
    void addDialogValidation_data();
    void addDialogValidation();
    void addDialogErrorsAfterFirstEdit();
    void addDialogFieldGrowsToThreeLinesWithAFloatingLabel();
    void addDialogErrorColoursOutlineAndLabel();
    void messageDialog();
    void enterPressesTheDefaultOrTheFocusedAction_data();
    void enterPressesTheDefaultOrTheFocusedAction();
    void messageDialogTextIsPlainUnlessAsked_data();
    void messageDialogTextIsPlainUnlessAsked();
    void focusTrappedAndReturned();
    void focusGoesBackToTheTopmostLayer();
};

namespace {

// Label builder for the options dialog: each option is shown as its toString(), so "rule" reads
// "rule".
QString text(const QVariant &v)
{
    return v.toString();
}

// Looks under the window's whole child tree and returns the first dialog of type D, or null when
// none is open.
template <class D>
D *openDialog(QWidget &window)
{
    return window.findChild<D *>();
}

} // namespace

// Worked sizes: a 330 by 520 window gives a 290 by 480 box, 20 less on each side. A 1000 by 800
// window gives only 300 by 500, far less than the window's size minus those margins.
void DialogsTest::contentBox_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QSize>("box");
    QTest::newRow("desktop") << QSize(1000, 800) << QSize(300, 500);
    QTest::newRow("small") << QSize(330, 520) << QSize(290, 480);
}

// Checks the static box for the window size, then checks it on a real dialog.
void DialogsTest::contentBox()
{
    QFETCH(QSize, view);
    QFETCH(QSize, box);
    QCOMPARE(CommonDialog::contentBox(view), box);
    QWidget window;
    window.resize(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // 200 lines of text are much taller than either box, so the scroll area must stay at the box's
    // size, not the content's.
    auto *tall = new QLabel(QString("line\n").repeated(200));
    auto task = showCommonDialog(&window, new CommonDialog("Tall", tall));
    auto *dialog = openDialog<CommonDialog>(window);
    // QTRY is used because the dialog is laid out only after it has been shown.
    QTRY_COMPARE(dialog->scrollArea()->size(), box); // taller content scrolls inside
    // Closes with the value 1, which becomes the task's result.
    ModalOverlay::closeFrom(dialog, 1);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant(1));
}

void DialogsTest::optionsDialogPicks()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The current value "global" is the second option, so only the second radio mark is checked.
    const QVariantList options{"rule", "global", "direct"};
    auto task = showOptionsDialog(&window, "Mode", options, "global", text);
    auto items = window.findChildren<ListItem *>("option");
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->findChild<QLabel *>("itemTitle")->text(), "rule");
    QVERIFY(!items[0]->findChild<RadioMark *>()->isChecked());
    QVERIFY(items[1]->findChild<RadioMark *>()->isChecked());
    // The click is sent only after the overlay has stopped animating.
    QTRY_VERIFY(!ModalOverlay::of(items[0])->isAnimating());
    QTest::mouseClick(items[2], Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant("direct"));
}

void DialogsTest::optionsDialogWithoutCurrent()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // "z" is not among the options, so no mark is checked; the dialog still opens and picks
    // normally.
    auto task = showOptionsDialog(&window, "Mode", {"a", "b"}, "z", text);
    for (auto *mark : window.findChildren<RadioMark *>())
        QVERIFY(!mark->isChecked());
    // The radio mark itself picks too.
    QTest::mouseClick(window.findChildren<RadioMark *>()[0], Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant("a"));
}

void DialogsTest::dismissGivesNothing()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // (3, 3) is in the overlay's corner, outside the dialog box; the tap there dismisses with no
    // value, an invalid QVariant.
    auto byTap = showOptionsDialog(&window, "Mode", {"a", "b"}, "a", text);
    auto *overlay = window.findChild<ModalOverlay *>();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(QCoro::waitFor(std::move(byTap)), QVariant());
    // This dialog opens only after the first one has finished, so the window holds one overlay at
    // a time.
    auto byEscape = showAddDialog(&window, "Add", Field{.label = "Value"});
    QPlainTextEdit *input = openDialog<AddDialog>(window)->input();
    // Text typed before Escape is thrown away, and the result is invalid, not the typed text.
    QTest::keyClicks(input, "typed");
    QTest::keyClick(input, Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(std::move(byEscape)), QVariant());
}

void DialogsTest::aDialogWhoseWindowGoesCompletesWithoutAValue()
{
    // The window is held in a unique_ptr so it can be destroyed while the dialog is still open.
    auto window = std::make_unique<QWidget>();
    window->resize(800, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto shown = showOptionsDialog(window.get(), "Mode", {"a", "b"}, "a", text);
    QVERIFY(window->findChild<ModalOverlay *>());
    // Destroying the window finishes the task at once, before anything waits on it, with no value.
    window.reset();
    QVERIFY(shown.isReady());
    QCOMPARE(QCoro::waitFor(std::move(shown)), QVariant());
}

void DialogsTest::addDialogValidation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("rejectAll");
    // The expected error text; an empty string means the input is accepted and returned.
    QTest::addColumn<QString>("error"); // empty: accepted
    const QString empty = appLocalizations().emptyTip(appLocalizations().value());
    QTest::newRow("empty") << "" << false << empty;
    // Blanks inside and around the text are kept: the result is exactly what was typed, not
    // trimmed.
    QTest::newRow("blanks kept") << "  a b  " << false << "";
    QTest::newRow("validator wins") << "taken" << true << "taken!";
    // The validator runs before the empty check: empty input gets the validator's "!", not the
    // empty tip.
    QTest::newRow("validator wins over empty") << "" << true << "!";
}

void DialogsTest::addDialogValidation()
{
    QFETCH(QString, typed);
    QFETCH(bool, rejectAll);
    QFETCH(QString, error);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Field field{.label = "Value"};
    if (rejectAll)
        field.validator = [](const QString &t) -> std::optional<QString> { return t + "!"; };
    auto task = showAddDialog(&window, "Add", field);
    auto *dialog = openDialog<AddDialog>(window);
    QTest::keyClicks(dialog->input(), typed);
    // Return submits from the input; for rejected rows, the dialog must stay open with the task
    // not ready.
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    if (error.isEmpty()) {
        QCOMPARE(QCoro::waitFor(std::move(task)), QVariant(typed));
        return;
    }
    QVERIFY(!task.isReady());
    QVERIFY(dialog->errorLabel()->isVisible());
    QCOMPARE(dialog->errorLabel()->text(), error);
    // Closing without a value ends the still-open dialog with an invalid result.
    ModalOverlay::closeFrom(dialog);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant());
}

void DialogsTest::addDialogErrorsAfterFirstEdit()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Opens with the existing value "x" and the title "Edit", as when editing an entry.
    auto task = showAddDialog(&window, "Edit", Field{.label = "Value", .value = "x"});
    auto *dialog = openDialog<AddDialog>(window);
    QCOMPARE(dialog->input()->toPlainText(), "x");
    // No error is shown before the first edit.
    QVERIFY(dialog->errorLabel()->isHidden());
    QTest::keyClick(dialog->input(), Qt::Key_Backspace);
    // The error appears as soon as an edit leaves the field empty, without a submit.
    QVERIFY(dialog->errorLabel()->isVisible()); // now empty, after the first edit
    QTest::keyClicks(dialog->input(), "x");
    QVERIFY(dialog->errorLabel()->isHidden());
    // The confirm button returns the text just like Enter does.
    QTest::mouseClick(dialog->findChild<QAbstractButton *>("confirmButton"), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant("x"));
}

void DialogsTest::addDialogFieldGrowsToThreeLinesWithAFloatingLabel()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto task = showAddDialog(&window, "Add", Field{.label = "Value"});
    auto *dialog = openDialog<AddDialog>(window);
    OutlinedTextField *field = dialog->field();
    // Waits until the field is wider than 100 so that line wrapping is measured at its laid-out
    // width.
    QTRY_VERIFY(field->width() > 100);
    QCOMPARE(field->visibleLines(), 1);
    // Focused: the label floats even while the field is empty.
    QVERIFY(field->isLabelFloating());
    const int oneLine = field->height();
    // "example.com " is 12 characters, so eight repeats are 96 characters, enough to wrap the
    // 800-wide window's field to a second line.
    const QString words = QStringLiteral("example.com ").repeated(8);
    QTest::keyClicks(dialog->input(), words);
    QVERIFY(field->visibleLines() >= 2);
    QVERIFY(field->height() > oneLine);
    // 32 more repeats reach the cap. From then on, more text scrolls inside the field and its
    // height stays fixed.
    QTest::keyClicks(dialog->input(), words.repeated(4));
    QCOMPARE(field->visibleLines(), OutlinedTextField::maxVisibleLines);
    const int threeLines = field->height();
    QTest::keyClicks(dialog->input(), words);
    QCOMPARE(field->height(), threeLines);
    // Enter submits the text as typed, without a line break.
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    // Worked total: 8, then 32, then 8 more repeats of the 12-character word make words repeated
    // six times, with no newline added by Enter.
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant(words.repeated(6)));
}

void DialogsTest::addDialogErrorColoursOutlineAndLabel()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto task = showAddDialog(&window, "Add", Field{.label = "Value"});
    OutlinedTextField *field = openDialog<AddDialog>(window)->field();
    const QColor error = Theme::current().scheme().error;
    // Counts the pixels of a grab of the field whose red, green and blue differ from the theme's
    // error colour by less than 12 in sum.
    const auto errorPixels = [field, &error] {
        const QImage grab = field->grab().toImage();
        int count = 0;
        for (int y = 0; y < grab.height(); ++y) {
            for (int x = 0; x < grab.width(); ++x) {
                const QColor pixel = grab.pixelColor(x, y);
                // The comparison is a bool, so it adds 0 or 1 to the count.
                count += std::abs(pixel.red() - error.red()) + std::abs(pixel.green() - error.green()) +
                             std::abs(pixel.blue() - error.blue()) <
                         12;
            }
        }
        return count;
    };
    // Before any submit, no pixel is in the error colour.
    QCOMPARE(errorPixels(), 0);
    // Return on an empty field sets the error.
    QTest::keyClick(openDialog<AddDialog>(window)->input(), Qt::Key_Return);
    QVERIFY(field->hasError());
    // The whole outline (its two sides at least) and the label.
    QVERIFY2(errorPixels() > 2 * field->height(), qPrintable(QString::number(errorPixels())));
    // Closing from the field, a widget inside the dialog, still ends the dialog without a value.
    ModalOverlay::closeFrom(field);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant());
}

void DialogsTest::messageDialog()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Two dialogs in turn: confirm must give true and cancel false.
    for (const char *button : {"cancelButton", "confirmButton"}) {
        auto task = showMessageDialog(&window, "Reset?");
        // With no title given, the message dialog uses the localized tip text as its title.
        QCOMPARE(window.findChild<QLabel *>("dialogTitle")->text(), appLocalizations().tip());
        QTest::mouseClick(window.findChild<QAbstractButton *>(button), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(task)), QVariant(QByteArray(button) == "confirmButton"));
        // Waits until the overlay is gone, so that the next round's findChild cannot return the
        // previous dialog's widgets.
        QTRY_VERIFY(!window.findChild<ModalOverlay *>());
    }
    auto longText = showMessageDialog(&window, QString("A long message line.\n").repeated(60));
    // A 60-line message makes the scroll area stop at a height of 200.
    QCOMPARE(window.findChild<CommonDialog *>()->scrollArea()->height(), 200); // scrolls beyond 200
    // Escape, even on the confirm button, dismisses with no value rather than confirming.
    QTest::keyClick(window.findChild<QAbstractButton *>("confirmButton"), Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(std::move(longText)), QVariant());
    QTRY_VERIFY(!window.findChild<ModalOverlay *>());
    // The third argument false leaves out the cancel button; Escape still ends the dialog, with no
    // value.
    auto notCancelable = showMessageDialog(&window, "Done", "Title", false);
    QVERIFY(!window.findChild<QAbstractButton *>("cancelButton"));
    QTest::keyClick(window.findChild<QAbstractButton *>("confirmButton"), Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(std::move(notCancelable)), QVariant());
}

void DialogsTest::enterPressesTheDefaultOrTheFocusedAction_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QVariant>("result");
    // Enter on the message text presses the default action, confirm, which gives true.
    QTest::newRow("Return on the text") << int(Qt::Key_Return) << "messageText" << QVariant(true);
    // Keypad Enter arrives as Key_Enter with the keypad modifier, as a real keypad sends it, and
    // must act like Return.
    QTest::newRow("keypad Enter on the text") << int(Qt::Key_Enter) << "messageText" << QVariant(true);
    QTest::newRow("Return on the default action") << int(Qt::Key_Return) << "confirmButton" << QVariant(true);
    // When an action has focus, Enter presses that action, so cancel gives false.
    QTest::newRow("Return on the other action") << int(Qt::Key_Return) << "cancelButton" << QVariant(false);
}

void DialogsTest::enterPressesTheDefaultOrTheFocusedAction()
{
    QFETCH(int, key);
    QFETCH(QString, focused);
    QFETCH(QVariant, result);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto task = showMessageDialog(&window, "Reset?");
    auto *target = window.findChild<QWidget *>(focused);
    // Focus is given by Tab reason, as keyboard navigation would give it.
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // The key press finishes the dialog at once, before any event loop runs.
    QVERIFY(task.isReady());
    QCOMPARE(QCoro::waitFor(std::move(task)), result);
}

void DialogsTest::messageDialogTextIsPlainUnlessAsked_data()
{
    QTest::addColumn<bool>("richAsked");
    QTest::addColumn<Qt::TextFormat>("shown");
    QTest::newRow("by default") << false << Qt::PlainText;
    QTest::newRow("rich text asked") << true << Qt::RichText;
}

// Messages and titles are mostly errors and texts from outside: markup in them is shown as typed.
void DialogsTest::messageDialogTextIsPlainUnlessAsked()
{
    QFETCH(bool, richAsked);
    QFETCH(Qt::TextFormat, shown);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString text = QStringLiteral("<b>失败</b> 请重试");
    // The fifth argument Qt::RichText asks for rich message text; the three-argument form keeps
    // the default.
    auto task = richAsked ? showMessageDialog(&window, text, "<i>Title</i>", true, Qt::RichText)
                          : showMessageDialog(&window, text, "<i>Title</i>");
    QCOMPARE(window.findChild<QLabel *>("messageText")->textFormat(), shown);
    // The title is plain text in both rows, even when rich text is asked for the message.
    QCOMPARE(window.findChild<QLabel *>("dialogTitle")->textFormat(), Qt::PlainText);
    QTest::keyClick(window.findChild<QAbstractButton *>("confirmButton"), Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant());
}

void DialogsTest::focusTrappedAndReturned()
{
    QWidget window;
    window.resize(800, 600);
    auto *outside = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    outside->setFocus();
    // Focus is set in the window before the dialog opens, so there is focus for it to restore
    // later.
    QTRY_COMPARE(QApplication::focusWidget(), outside);
    auto task = showAddDialog(&window, "Add", Field{.label = "Value"});
    auto *dialog = openDialog<AddDialog>(window);
    auto *confirm = dialog->findChild<QAbstractButton *>("confirmButton");
    // Opening the add dialog moves focus into its input.
    QCOMPARE(QApplication::focusWidget(), dialog->input());
    // Five Tabs visit only the input and the confirm button; focus never leaves the dialog.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() == dialog->input() || QApplication::focusWidget() == confirm);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant());
    // After Escape closes the dialog, focus goes back to the widget that had it before.
    QCOMPARE(QApplication::focusWidget(), outside);
}

void DialogsTest::focusGoesBackToTheTopmostLayer()
{
    QWidget window;
    window.resize(800, 600);
    auto *behind = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto lower = showMessageDialog(&window, "Lower");
    auto upper = showMessageDialog(&window, "Upper");
    // Two overlays: layers[0] is taken as the lower, first-opened dialog and layers[1] as the
    // upper one.
    const QList<ModalOverlay *> layers = window.findChildren<ModalOverlay *>();
    QCOMPARE(layers.size(), 2);
    // Focus given beneath both layers, or to the lower one, comes back to the upper layer.
    for (QWidget *target : {static_cast<QWidget *>(behind), layers[0]->findChild<QWidget *>("confirmButton")}) {
        target->setFocus();
        // Focus is pulled back into the upper layer, and QTRY allows for that to happen after
        // setFocus returns.
        QTRY_VERIFY(layers[1]->isAncestorOf(QApplication::focusWidget()));
    }
    // A widget stacked over the layers (a notice's button) keeps the focus it is given.
    auto *over = new QLineEdit(&window);
    over->show();
    over->raise();
    over->setFocus();
    QCOMPARE(QApplication::focusWidget(), over);
    // The raised widget is removed before the layers close, so that only the two dialogs remain in
    // the window.
    delete over;
    // Closing the upper layer with true finishes its task with true.
    layers[1]->close(true);
    QCOMPARE(QCoro::waitFor(std::move(upper)), QVariant(true));
    behind->setFocus();
    // With the upper layer gone, focus set behind now goes to the lower layer.
    QTRY_VERIFY(layers[0]->isAncestorOf(QApplication::focusWidget()));
    layers[0]->close(false);
    QCOMPARE(QCoro::waitFor(std::move(lower)), QVariant(false));
}

ORVANE_QTEST_MAIN(tst_widgets_dialogs, DialogsTest)
#include "tst_dialogs.moc"
