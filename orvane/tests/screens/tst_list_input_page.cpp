// The list input page, driven as a user would (clicks, typing, a long-press drag): a table of operation scripts
// with the list and selection each leaves; the validation messages; leaving with and without a selection.

#include "screens/common/list_input_page.h"
#include "support/accessibility_tree.h"
#include "support/test_registry.h"
#include "widgets/add_dialog.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/empty_states.h"
#include "widgets/input_list_item.h"
#include "widgets/modal_overlay.h"
#include "widgets/navigator.h"
#include "widgets/reorderable_column.h"
#include "widgets/scaffold.h"
#include "widgets/small_elements.h"
#include "widgets/theme.h"

#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

// Drives a ListInputPage hosted by a Navigator as a user would, and checks the list, selection and
// buttons it leaves. PageFixture builds a 420 by 700 window with a Navigator over a plain label,
// pushes the page, and keeps the push's task, which resolves with the list when the page is
// popped. settle waits until no ModalOverlay exists and the navigator is not animating, so each
// step starts from a calm page. operations replays "op:arg" scripts from operations_data and
// checks items, selection size, row count, the empty state and which action buttons show. The
// other slots cover dialog errors, back behaviour, a single row, Alt+arrow reordering, accessible
// names and how a lifted row is drawn.
class ListInputPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations();
    void validationMessages();
    void backClearsSelectionThenReturnsList();
    void singleRowAndResetButton();
    void keyboardReorder();
    void theActionsReadByTheirNames();
    void aLiftedRowKeepsItsShapeAndTheBlockStaysWhole();
};

namespace {

struct PageFixture
{
    explicit PageFixture(const QStringList &items)
    {
        window.resize(420, 700);
        // The root is a plain label, so popping the page leaves depth 1.
        navigator = new Navigator(new QLabel("settings"), &window, backBlockWriter(container));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        window.show();
        page = new ListInputPage(container, "Bypass domain", items);
        // The push's task finishes only when the page leaves; it is held so tests can ask isReady
        // and then move the value out.
        result = std::make_unique<QCoro::Task<QVariant>>(navigator->push(page));
    }
    bool settle()
    {
        // Returns false after 3000 ms, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([this] { return !window.findChild<ModalOverlay *>() && !navigator->isAnimating(); },
                               3000);
    }
    QWidget *row(const QString &entry) const
    {
        // Rows are matched by their "entry" property; null when none matches.
        for (QWidget *row : page->findChild<ReorderableColumn *>()->rows())
            if (row->property("entry").toString() == entry)
                return row;
        return nullptr;
    }
    QAbstractButton *button(const char *name) const
    {
        return page->findChild<QAbstractButton *>(name);
    }
    bool shown(const char *name) const
    {
        auto *b = button(name);
        // False both when no button has that name and when it is hidden within the page.
        return b && b->isVisibleTo(page);
    }
    void type(const QString &text)
    {
        // A failed check here ends only this helper, though the test is still marked failed.
        AddDialog *dialog = window.findChild<AddDialog *>();
        QVERIFY(dialog);
        // Select-all replaces any text already there, such as the entry an edit dialog opens with;
        // Return then submits.
        dialog->input()->selectAll();
        QTest::keyClicks(dialog->input(), text);
        QTest::keyClick(dialog->input(), Qt::Key_Return);
    }
    // The pointer ends 3 inside the lower (or, with `upperEdge`, the upper) edge of row `to`.
    void drag(int from, int to, bool upperEdge = false)
    {
        auto *column = page->findChild<ReorderableColumn *>();
        auto rows = column->rows();
        QWidget *lifted = rows[from];
        const QPoint start(lifted->width() / 3, lifted->height() / 2);
        QTest::mousePress(lifted, Qt::LeftButton, {}, start);
        // Waits until the hold has lasted long enough for the column to report a drag.
        QTRY_VERIFY(column->isDragging()); // the long press lifts the row
        // Screen positions: the lifted row itself moves with the slot it would drop into.
        const QPoint startGlobal = lifted->mapToGlobal(start);
        // The target is worked out once, before any move, from the row's place at that moment.
        const QPoint targetGlobal = rows[to]->mapToGlobal(QPoint(start.x(), upperEdge ? 3 : rows[to]->height() - 3));
        for (int step = 1; step <= 5; ++step) {
            // Five even steps on a straight line; for example step 3 is three fifths of the way
            // from start to target.
            const QPoint global = startGlobal + (targetGlobal - startGlobal) * step / 5;
            // The held left button in buttons() keeps each move part of the drag; local
            // coordinates are recomputed each step because the lifted row moves.
            QMouseEvent move(QEvent::MouseMove, lifted->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(lifted, &move);
        }
        const QPoint target = lifted->mapFromGlobal(targetGlobal);
        // Released at the target's position in the lifted row's current coordinates.
        QTest::mouseRelease(lifted, Qt::LeftButton, {}, target);
    }

    ProviderContainer container;
    QWidget window;
    Navigator *navigator;
    ListInputPage *page;
    std::unique_ptr<QCoro::Task<QVariant>> result;
};

} // namespace

void ListInputPageTest::operations_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("selected");
    // Script steps: "add:text", "edit:old=new", "drag:from>to" ending on the lower edge or
    // "from^to" on the upper edge, "select:entry", "tap:entry", "selectAll", "delete", "reset" and
    // "reset-cancel". The last column is the expected selection size.
    const QStringList abc{"a.com", "b.com", "c.com"};
    QTest::newRow("add") << abc << QStringList{"add:d.com"} << QStringList{"a.com", "b.com", "c.com", "d.com"} << 0;
    // Surrounding spaces are kept in the stored entry.
    QTest::newRow("add with blanks") << abc << QStringList{"add: e "} << QStringList{"a.com", "b.com", "c.com", " e "}
                                     << 0;
    QTest::newRow("edit") << abc << QStringList{"edit:b.com=x.com"} << QStringList{"a.com", "x.com", "c.com"} << 0;
    QTest::newRow("edit unchanged") << abc << QStringList{"edit:b.com=b.com"} << abc << 0;
    // Row 0 dropped on the lower edge of row 2: a, b, c becomes b, c, a. "drag 2 below 0" puts c
    // under a instead, giving a, c, b.
    QTest::newRow("drag 0 below 2") << abc << QStringList{"drag:0>2"} << QStringList{"b.com", "c.com", "a.com"} << 0;
    QTest::newRow("drag 2 to the top") << abc << QStringList{"drag:2^0"} << QStringList{"c.com", "a.com", "b.com"} << 0;
    QTest::newRow("drag 2 below 0") << abc << QStringList{"drag:2>0"} << QStringList{"a.com", "c.com", "b.com"} << 0;
    QTest::newRow("drag in place") << abc << QStringList{"drag:1>1"} << abc << 0;
    QTest::newRow("select") << abc << QStringList{"select:a.com", "select:c.com"} << abc << 2;
    QTest::newRow("tap toggles while selecting")
        << abc << QStringList{"select:a.com", "tap:b.com", "tap:a.com"} << abc << 1;
    QTest::newRow("delete selected") << abc << QStringList{"select:a.com", "select:c.com", "delete"}
                                     << QStringList{"b.com"} << 0;
    QTest::newRow("select all") << abc << QStringList{"select:b.com", "selectAll"} << abc << 3;
    // A second select-all clears the selection, leaving 0.
    QTest::newRow("select all twice") << abc << QStringList{"select:b.com", "selectAll", "selectAll"} << abc << 0;
    QTest::newRow("delete all") << abc << QStringList{"select:a.com", "selectAll", "delete"} << QStringList{} << 0;
    // Reset undoes both the add and the drag, back to the starting list.
    QTest::newRow("reset") << abc << QStringList{"add:d.com", "drag:0>1", "reset"} << abc << 0;
    QTest::newRow("reset cancelled") << abc << QStringList{"add:d.com", "reset-cancel"}
                                     << QStringList{"a.com", "b.com", "c.com", "d.com"} << 0;
}

void ListInputPageTest::operations()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    QFETCH(int, selected);
    PageFixture f(items);
    QVERIFY(f.settle());
    for (const QString &step : script) {
        const QString op = step.section(':', 0, 0);
        // Everything after the first colon; the edit argument is then split on '='.
        const QString arg = step.section(':', 1);
        if (op == "add") {
            QTest::mouseClick(f.button("addButton"), Qt::LeftButton);
            f.type(arg);
        } else if (op == "edit") {
            // Tapping a row with nothing selected opens the edit dialog filled with that entry, as
            // the next check confirms.
            QTest::mouseClick(f.row(arg.section('=', 0, 0)), Qt::LeftButton, {}, QPoint(20, 20));
            QCOMPARE(f.window.findChild<AddDialog *>()->input()->toPlainText(), arg.section('=', 0, 0));
            f.type(arg.section('=', 1));
        } else if (op == "drag") {
            // '^' selects the upper-edge drop, '>' the lower edge.
            const bool upper = arg.contains('^');
            const QStringList ends = arg.split(upper ? '^' : '>');
            f.drag(ends[0].toInt(), ends[1].toInt(), upper);
        } else if (op == "select") {
            QTest::mouseClick(f.row(arg)->findChild<CommonCheckBox *>("selectBox"), Qt::LeftButton);
        } else if (op == "tap") {
            QTest::mouseClick(f.row(arg), Qt::LeftButton, {}, QPoint(20, 20));
        } else if (op == "selectAll") {
            QTest::mouseClick(f.button("selectAllButton"), Qt::LeftButton);
        } else if (op == "delete") {
            QTest::mouseClick(f.button("deleteButton"), Qt::LeftButton);
        } else if (op == "reset" || op == "reset-cancel") {
            QVERIFY(f.shown("resetButton"));
            QTest::mouseClick(f.button("resetButton"), Qt::LeftButton);
            // The confirm and cancel buttons are looked up on the window, since the dialog sits
            // outside the page.
            QTest::mouseClick(f.window.findChild<QAbstractButton *>(op == "reset" ? "confirmButton" : "cancelButton"),
                              Qt::LeftButton);
        }
        // The failing step's text is printed if the page does not settle.
        QVERIFY2(f.settle(), qPrintable(step));
    }
    QCOMPARE(f.page->items(), expected);
    QCOMPARE(f.page->selection().size(), selected);
    QCOMPARE(f.page->findChild<ReorderableColumn *>()->rows().size(), expected.size());
    // The empty state shows only when no entries remain.
    QCOMPARE(f.page->findChild<NullStatus *>("emptyState")->isVisible(), expected.isEmpty());
    // The reset button: only while changed and nothing is selected.
    QCOMPARE(f.shown("resetButton"), selected == 0 && expected != items);
    QCOMPARE(f.shown("deleteButton"), selected > 0);
    QCOMPARE(f.shown("selectAllButton"), selected > 0);
    QCOMPARE(f.shown("addButton"), selected == 0);
}

void ListInputPageTest::validationMessages()
{
    PageFixture f({"a.com", "b.com"});
    QVERIFY(f.settle());
    QTest::mouseClick(f.button("addButton"), Qt::LeftButton);
    // A duplicate keeps the dialog open with the exists tip, so the next typing goes into the same
    // dialog.
    f.type("a.com");
    auto *dialog = f.window.findChild<AddDialog *>();
    QCOMPARE(dialog->errorLabel()->text(), appLocalizations().existsTip(appLocalizations().value()));
    // Only the exact text counts as a duplicate, so a different case is accepted and appended.
    f.type("A.com"); // case counts
    QVERIFY(f.settle());
    QCOMPARE(f.page->items(), QStringList({"a.com", "b.com", "A.com"}));
    QTest::mouseClick(f.button("addButton"), Qt::LeftButton);
    f.type("");
    QCOMPARE(f.window.findChild<AddDialog *>()->errorLabel()->text(),
             appLocalizations().emptyTip(appLocalizations().value()));
    // Escape closes the dialog without adding, so the count stays 3.
    QTest::keyClick(f.window.findChild<AddDialog *>()->input(), Qt::Key_Escape);
    QVERIFY(f.settle());
    QCOMPARE(f.page->items().size(), 3);
}

void ListInputPageTest::backClearsSelectionThenReturnsList()
{
    PageFixture f({"a.com", "b.com"});
    QVERIFY(f.settle());
    const QString id = f.page->pageId();
    QTest::mouseClick(f.row("b.com")->findChild<CommonCheckBox *>("selectBox"), Qt::LeftButton);
    QCOMPARE(f.page->selection().size(), 1);
    // With a selection, back only clears it; the page stays and its result stays pending.
    QTest::mouseClick(f.page->scaffold()->backButton(), Qt::LeftButton);
    QCOMPARE(f.page->selection().size(), 0);
    QVERIFY(!f.result->isReady());
    QTest::mouseClick(f.button("addButton"), Qt::LeftButton);
    f.type("c.com");
    QVERIFY(f.settle());
    // With nothing selected, Escape on the back button pops the page, and its result is the list
    // including the added entry.
    QTest::keyClick(f.page->scaffold()->backButton(), Qt::Key_Escape);
    QVERIFY(f.result->isReady());
    QCOMPARE(QCoro::waitFor(std::move(*f.result)), QVariant(QStringList({"a.com", "b.com", "c.com"})));
    QCOMPARE(f.navigator->depth(), 1);
    // The page and its selection cell go on the next turns.
    QTRY_COMPARE(f.container.read(selectedItemsProvider(id)), QSet<QString>());
}

void ListInputPageTest::singleRowAndResetButton()
{
    PageFixture f({"only"});
    QVERIFY(f.settle());
    auto *row = qobject_cast<CommonInputListItem *>(f.row("only"));
    // A lone row is both first and last in its block.
    QVERIFY(row->options().isFirst && row->options().isLast); // rounded at both ends, no divider
    QVERIFY(!f.shown("resetButton"));
    QVERIFY(f.shown("addButton"));
}

void ListInputPageTest::keyboardReorder()
{
    PageFixture f({"a", "b", "c"});
    QVERIFY(f.settle());
    // Alt+Down moves "a" one down to give b, a, c; Alt+Up on "c" then gives b, c, a.
    QTest::keyClick(f.row("a"), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(f.page->items(), QStringList({"b", "a", "c"}));
    QTest::keyClick(f.row("c"), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(f.page->items(), QStringList({"b", "c", "a"}));
}

// Assistive technology reads the icon actions by what they do: reset once the list changed, delete with a selection.
void ListInputPageTest::theActionsReadByTheirNames()
{
    PageFixture f({"a", "b"});
    QVERIFY(f.settle());
    // A reorder counts as a change, which brings the reset button out.
    QTest::keyClick(f.row("a"), Qt::Key_Down, Qt::AltModifier);
    QVERIFY(f.shown("resetButton"));
    QList<AccessibleNode> tree = accessibleTree(&f.window);
    QCOMPARE(unnamedButtons(tree), QStringList());
    QVERIFY(accessibleNode(tree, QAccessible::Button, appLocalizations().reset()));
    QTest::mouseClick(f.row("b")->findChild<CommonCheckBox *>("selectBox"), Qt::LeftButton);
    QVERIFY(f.shown("deleteButton"));
    tree = accessibleTree(&f.window);
    QCOMPARE(unnamedButtons(tree), QStringList());
    // The delete button's accessible name is this exact string.
    QVERIFY(accessibleNode(tree, QAccessible::Button, QStringLiteral("删除")));
}

void ListInputPageTest::aLiftedRowKeepsItsShapeAndTheBlockStaysWhole()
{
    PageFixture f({"a", "b", "c", "d"});
    QVERIFY(f.settle());
    auto *column = f.page->findChild<ReorderableColumn *>();
    const QList<QWidget *> rows = column->rows();
    QWidget *lifted = rows[0];
    const QPoint start(lifted->width() / 3, lifted->height() / 2);
    QTest::mousePress(lifted, Qt::LeftButton, {}, start);
    QTRY_VERIFY(column->isDragging()); // the long press lifts the row
    // The pointer moves to the middle of row 2 and is held there without release, so the checks
    // see the lift in progress.
    const QPoint global = rows[2]->mapToGlobal(QPoint(start.x(), rows[2]->height() / 2));
    QMouseEvent move(QEvent::MouseMove, lifted->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(lifted, &move);

    // The rows take the ends of the slots they stand in: "b" now opens the block.
    QVERIFY(static_cast<CommonInputListItem *>(rows[1])->options().isFirst);
    // The lifted row either drops its first-row flag or stands at the same y as "b".
    QVERIFY(!static_cast<CommonInputListItem *>(rows[0])->options().isFirst || rows[0]->y() == rows[1]->y());

    // The picture of the lifted row: rounded corners (the corner pixel is see-through) and a shadow below it.
    QWidget *picture = nullptr;
    // The picture is the visible direct child that is not a row; if several match, the last one
    // found is kept.
    for (QWidget *child : column->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!rows.contains(child) && child->isVisible())
            picture = child;
    QVERIFY(picture);
    QImage look(picture->size(), QImage::Format_ARGB32_Premultiplied);
    look.fill(Qt::transparent);
    // Rendered onto a transparent image, so any pixel the picture does not cover keeps alpha 0.
    picture->render(&look, QPoint(), QRegion(), QWidget::DrawChildren);
    // Pixel (10, 6) falls within the rounded top-left corner, so it must be mostly transparent.
    QVERIFY(look.pixelColor(10, 6).alpha() < 128);
    QCOMPARE(look.pixelColor(look.width() / 2, look.height() / 2).alpha(), 255);
    // Half-way into the shadow's room below the row: shaded at every step of the lift (the picture only grows).
    QVERIFY(look.pixelColor(look.width() / 2, look.height() - 8).alpha() > 0);

    // The slot the lifted row left is filled with the block's colour, not the page.
    picture->hide();
    const QImage block = column->grab().toImage();
    picture->show();
    QList<QRect> standing;
    for (QWidget *row : rows)
        if (row != lifted)
            standing << row->geometry();
    // The standing rows are sorted top to bottom; a gap is a jump of more than one pixel between
    // neighbours. For example, a row ending at 55 and the next starting at 110 give gapY 82.
    std::sort(standing.begin(), standing.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    std::optional<int> gapY;
    for (qsizetype index = 0; index + 1 < standing.size(); ++index)
        if (standing[index + 1].top() > standing[index].bottom() + 1)
            gapY = (standing[index].bottom() + standing[index + 1].top()) / 2;
    QVERIFY(gapY);
    const QColor blockColour = CommonCard::backgroundColor(Theme::current().scheme(), CommonCardType::filled, false);
    // The grab is in device pixels, so the logical point is scaled by the image's pixel ratio.
    QCOMPARE(block.pixelColor(QPoint(column->width() / 2, *gapY) * block.devicePixelRatio()).name(),
             blockColour.name());
    // Ends the drag that the press started.
    QTest::mouseRelease(lifted, Qt::LeftButton, {}, lifted->mapFromGlobal(global));
}

ORVANE_QTEST_MAIN(tst_views_list_input_page, ListInputPageTest)
#include "tst_list_input_page.moc"
