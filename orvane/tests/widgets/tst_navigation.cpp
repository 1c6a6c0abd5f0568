// The navigator: push completes with the popped value; pop scopes decide back requests; routes pick their
// transition from the width; the container transform's page opacity follows its sequences; sheets come from
// the side or the bottom by width and close without a value on Escape or a tap beside them.

#include "support/test_registry.h"
#include "widgets/modal_overlay.h"
#include "widgets/navigator.h"
#include "widgets/pop_scope.h"
#include "widgets/route_transition.h"
#include "widgets/sheets.h"

#include "providers/app_state_providers.h"
#include "providers/provider_container.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// Tests a Navigator page stack whose push returns a QCoro task that completes with the value later
// passed to pop, or with an empty QVariant when the page leaves some other way. Each test builds a
// Window holding a navigator over a root page, pushes pages made by page(), then pops, replaces,
// sends keys or clicks, and awaits the task with QCoro::waitFor. Other tests cover the transition
// chosen by width and the container transform's opacity curve, sheets opened through showSheet,
// showModalSideSheet and showExtend, and the back-block flag kept in a ProviderContainer.
class NavigationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pushCompletesWithPopResult_data();
    void pushCompletesWithPopResult();
    void replaceAllLeavesOnePage();
    void routesOpenWhenTheNavigatorGoesComplete();
    void popScopeDecides();
    void keysSendBackRequests();
    void transitionByWidth();
    void containerTransformOpacity_data();
    void containerTransformOpacity();
    void containerTransformFromTile();
    void sheetByWidth_data();
    void sheetByWidth();
    void sheetClosesAndReturnsFocus();
    void extendAsPage();
    void systemBackBlock();
};

namespace {

// Builds a page whose objectName is its argument, with a label and a line edit named name +
// "Input", so tests can tell the current page by name and have a focusable child to send keys to.
// The widget is created without a parent; whoever adds it takes it over.
QWidget *page(const QString &name)
{
    auto *widget = new QWidget;
    widget->setObjectName(name);
    auto *layout = new QVBoxLayout(widget);
    layout->addWidget(new QLabel(name));
    auto *input = new QLineEdit;
    input->setObjectName(name + "Input");
    layout->addWidget(input);
    return widget;
}

// Owns a top-level window whose zero-margin layout fills it with a navigator over a "root" page,
// so the navigator's width follows the width given to the constructor.
struct Window
{
    explicit Window(int width)
    {
        window.resize(width, 600);
        navigator = new Navigator(page("root"), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    Navigator *navigator = nullptr;
};

} // namespace

void NavigationTest::pushCompletesWithPopResult_data()
{
    // The popped value is carried as a QVariant, so any type can travel back to the pushing side.
    QTest::addColumn<QVariant>("result");
    QTest::newRow("value") << QVariant(QStringList{"a", "b"});
    // An invalid QVariant checks that popping without a value reaches the awaiting side unchanged
    // as an invalid QVariant.
    QTest::newRow("none") << QVariant();
}

void NavigationTest::pushCompletesWithPopResult()
{
    QFETCH(QVariant, result);
    Window w(1000);
    auto first = w.navigator->push(page("first"));
    auto second = w.navigator->push(page("second"));
    // Depth counts the root, so two pushes give 3.
    QCOMPARE(w.navigator->depth(), 3);
    QCOMPARE(w.navigator->currentPage()->objectName(), "second");
    // The route's task stays pending until its own page is popped.
    QVERIFY(!second.isReady());
    w.navigator->pop(42);
    QVERIFY(second.isReady());
    // pop(42) completes only the top route; the lower one is still pending until the next pop.
    QCOMPARE(QCoro::waitFor(std::move(second)), QVariant(42));
    QVERIFY(!first.isReady());
    w.navigator->pop(result);
    QCOMPARE(QCoro::waitFor(std::move(first)), result);
    QCOMPARE(w.navigator->currentPage()->objectName(), "root");
    w.navigator->pop(1); // the root stays
    QCOMPARE(w.navigator->depth(), 1);
}

void NavigationTest::replaceAllLeavesOnePage()
{
    Window w(1000);
    QPointer<QWidget> root = w.navigator->currentPage();
    QPointer<QWidget> first = page("first");
    auto opened = w.navigator->push(first);
    // The spy is attached after the push so it counts only what replaceAll emits.
    QSignalSpy changed(w.navigator, &Navigator::currentPageChanged);
    // replaceAll swaps the whole stack, root included, for one page and emits currentPageChanged
    // once rather than once per removed page.
    w.navigator->replaceAll(page("fresh"));
    QCOMPARE(w.navigator->depth(), 1);
    QVERIFY(!w.navigator->canPop());
    QCOMPARE(w.navigator->currentPage()->objectName(), "fresh");
    QCOMPARE(changed.size(), 1);
    // The route of a replaced page completes without a value; the new root stays.
    QVERIFY(opened.isReady());
    QCOMPARE(QCoro::waitFor(std::move(opened)), QVariant());
    // QTRY_VERIFY polls until both removed pages have been deleted, which may happen after
    // replaceAll returns.
    QTRY_VERIFY(!root && !first);
    w.navigator->pop(1);
    QCOMPARE(w.navigator->currentPage()->objectName(), "fresh");
}

void NavigationTest::routesOpenWhenTheNavigatorGoesComplete()
{
    // Held in a unique_ptr so the whole window, navigator included, can be destroyed in the middle
    // of the test.
    auto w = std::make_unique<Window>(1000);
    QPointer<QWidget> first = page("first");
    auto lower = w->navigator->push(first);
    auto upper = w->navigator->push(page("second"));
    // The awaiting code of the upper route runs first, while the pages are still there.
    QStringList completed;
    // Each coroutine awaits one route and records its name, whether a value arrived and whether
    // the first page was already gone when it resumed.
    auto note = [&](QCoro::Task<QVariant> route, QString name) -> QCoro::Task<> {
        const QVariant result = co_await std::move(route);
        completed << name + (result.isValid() ? " with a value" : "") + (first ? "" : " after its page");
    };
    auto lowerDone = note(std::move(lower), "first");
    auto upperDone = note(std::move(upper), "second");
    // Destroying the window completes every open route.
    w.reset();
    // Upper first, neither with a value, and neither marked "after its page": the first page still
    // exists when each awaiter resumes.
    QCOMPARE(completed, (QStringList{"second", "first"}));
    QVERIFY(lowerDone.isReady() && upperDone.isReady());
}

void NavigationTest::popScopeDecides()
{
    Window w(1000);
    QWidget *guarded = page("guarded");
    int asked = 0;
    bool allow = false;
    // The scope is parented to a label inside the page, not to the page itself; its callback
    // counts how often it is asked and answers with allow.
    new CommonPopScope(guarded->findChild<QLabel *>(), [&]() -> QCoro::Task<bool> {
        ++asked;
        co_return allow;
    });
    auto task = w.navigator->push(guarded);
    // maybePop consults the scope, and a false answer keeps the page on top.
    QCoro::waitFor(w.navigator->maybePop());
    QCOMPARE(asked, 1);
    QCOMPARE(w.navigator->currentPage(), guarded);
    allow = true;
    QCoro::waitFor(w.navigator->maybePop());
    QCOMPARE(asked, 2);
    // Once the scope allows it, the pop completes the route without a value.
    QVERIFY(task.isReady());
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant());
}

void NavigationTest::keysSendBackRequests()
{
    Window w(1000);
    auto task = w.navigator->push(page("first"));
    // Keys are sent only after the push animation has finished.
    QTRY_VERIFY(!w.navigator->isAnimating());
    QLineEdit *input = w.navigator->currentPage()->findChild<QLineEdit *>();
    input->setFocus();
    // Alt+Left on a focused field inside the page acts as a back request and pops it.
    QTest::keyClick(input, Qt::Key_Left, Qt::AltModifier);
    QVERIFY(task.isReady());
    auto second = w.navigator->push(page("second"));
    // Escape on the page's field is a back request as well.
    QTest::keyClick(w.navigator->currentPage()->findChild<QLineEdit *>(), Qt::Key_Escape);
    QVERIFY(second.isReady());
}

void NavigationTest::transitionByWidth()
{
    for (int width : {400, 1000}) {
        Window w(width);
        // The mobile test is width <= 600, so 400 is mobile and 1000 is not.
        QCOMPARE(w.navigator->isMobile(), width <= 600);
        auto task = w.navigator->push(page("first"));
        // The transition view is a child of the navigator, visible only while a transition runs
        // and hidden once it ends.
        auto *view = w.navigator->findChild<RouteTransitionView *>();
        QVERIFY(view->isVisible());
        // 300 ms sliding on mobile, 200 ms fading otherwise.
        const bool mobile = width <= 600;
        QCOMPARE(view->kind(), mobile ? RouteTransitionView::Kind::sharedAxis : RouteTransitionView::Kind::fade);
        QCOMPARE(view->durationMs(), mobile ? 300 : 200);
        QTRY_VERIFY(!w.navigator->isAnimating());
        QVERIFY(!view->isVisible());
    }
}

void NavigationTest::containerTransformOpacity_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<double>("opacity");
    // Opening: hidden for the first 20 % (60 ms), fading in to 40 % (120 ms).
    QTest::newRow("open 0.1") << 0.1 << false << 0.0;
    // 0.3 is halfway between 0.2 and 0.4, so the page is at half opacity.
    QTest::newRow("open 0.3") << 0.3 << false << 0.5;
    QTest::newRow("open 0.5") << 0.5 << false << 1.0;
    // Closing runs the value down from 1: shown until 0.8 (60 ms), gone at 0.6 (120 ms).
    QTest::newRow("close 0.9") << 0.9 << true << 1.0;
    // With the value running down, 0.7 is halfway between 0.8 and 0.6, so again half opacity.
    QTest::newRow("close 0.7") << 0.7 << true << 0.5;
    QTest::newRow("close 0.5") << 0.5 << true << 0.0;
}

void NavigationTest::containerTransformOpacity()
{
    QFETCH(double, value);
    QFETCH(bool, flipped);
    QFETCH(double, opacity);
    // Compared within 1e-9 rather than exactly, since the opacity comes out of floating-point
    // arithmetic.
    QVERIFY(qAbs(RouteTransitionView::containerPageOpacity(value, flipped) - opacity) < 1e-9);
}

void NavigationTest::containerTransformFromTile()
{
    Window w(400);
    // The tile is placed on the root page at a fixed rectangle as the point the container
    // transform grows from.
    auto *tile = new QPushButton("tile", w.navigator->currentPage());
    tile->setGeometry(20, 300, 200, 56);
    tile->show();
    auto task = w.navigator->pushFromTile(page("detail"), tile);
    // pushFromTile starts animating at once; pop does the same on the way back.
    QVERIFY(w.navigator->isAnimating());
    QTRY_VERIFY(!w.navigator->isAnimating());
    w.navigator->pop(QString("picked"));
    QVERIFY(w.navigator->isAnimating());
    // The pop's value reaches the task while the closing animation may still be running; it ends
    // afterwards.
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant(QString("picked")));
    QTRY_VERIFY(!w.navigator->isAnimating());
}

void NavigationTest::sheetByWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<SheetType>("type");
    QTest::newRow("mobile") << 400 << SheetType::bottomSheet;
    QTest::newRow("desktop") << 1000 << SheetType::sideSheet;
}

void NavigationTest::sheetByWidth()
{
    QFETCH(int, width);
    QFETCH(SheetType, type);
    Window w(width);
    std::optional<SheetType> given;
    AdaptiveSheetScaffold *sheet = nullptr;
    // The builder receives the type chosen for this width and returns the scaffold, recording the
    // type so it can be compared with the expected one.
    auto task = showSheet(w.navigator, [&](SheetType t) {
        given = t;
        auto *body = new QLabel("body");
        body->setMinimumSize(300, 200);
        sheet = new AdaptiveSheetScaffold(t, body, "Sheet");
        return sheet;
    });
    QCOMPARE(given, type);
    auto *overlay = ModalOverlay::of(sheet);
    QVERIFY(overlay);
    // It starts just beyond the edge it comes from.
    if (type == SheetType::sideSheet)
        QCOMPARE(sheet->x(), overlay->width());
    else
        QCOMPARE(sheet->y(), overlay->height());
    // Once the slide-in ends, a side sheet is flush with the overlay's right edge, full height, at
    // most 360 wide and has a close button, while a bottom sheet sits on the bottom edge across
    // the full window width.
    QTRY_VERIFY(!overlay->isAnimating());
    const QRect rect = sheet->geometry();
    if (type == SheetType::sideSheet) {
        QCOMPARE(rect.right(), overlay->width() - 1);
        QVERIFY(rect.width() <= 360);
        QCOMPARE(rect.height(), overlay->height());
        QVERIFY(sheet->findChild<QWidget *>("sheetCloseButton"));
    } else {
        QCOMPARE(rect.bottom(), overlay->height() - 1);
        QCOMPARE(rect.width(), width);
    }
    // A tap beside the sheet closes it without a value.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant());
}

void NavigationTest::sheetClosesAndReturnsFocus()
{
    Window w(1000);
    QLineEdit *before = w.navigator->currentPage()->findChild<QLineEdit *>();
    before->setFocus();
    // QTRY_COMPARE waits until focus has actually arrived on the field before the sheet opens.
    QTRY_COMPARE(QApplication::focusWidget(), before);
    QWidget *content = page("sheet");
    auto *button = new QPushButton("ok", content);
    content->layout()->addWidget(button);
    auto task = showModalSideSheet(w.navigator, content, false);
    QLineEdit *inside = content->findChild<QLineEdit *>();
    // Opening the sheet moves focus to its first focusable child.
    QCOMPARE(QApplication::focusWidget(), inside);
    // Tab and Backtab stay inside the sheet.
    QTest::keyClick(inside, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    // Tab from the last focusable child wraps to the first, and Backtab wraps the other way.
    QTest::keyClick(button, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), inside);
    QTest::keyClick(inside, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant());
    // Escape closes the sheet with no value and focus returns to the field that held it before the
    // sheet opened.
    QCOMPARE(QApplication::focusWidget(), before);
}

void NavigationTest::extendAsPage()
{
    Window w(1000);
    // With page set, the built widget is pushed as a page; the builder names it after the type, so
    // "page" below shows which type showExtend passed.
    auto task = showExtend(w.navigator, [](SheetType t) { return page(enumName(t)); }, {.page = true});
    QCOMPARE(w.navigator->depth(), 2);
    QCOMPARE(w.navigator->currentPage()->objectName(), "page");
    // The pop's value completes showExtend's task just as it would a plain push.
    w.navigator->pop(7);
    QCOMPARE(QCoro::waitFor(std::move(task)), QVariant(7));
}

void NavigationTest::systemBackBlock()
{
    ProviderContainer container;
    auto first = std::make_unique<SystemBackBlock>(backBlockWriter(container));
    auto second = std::make_unique<SystemBackBlock>(backBlockWriter(container));
    // Two blocks on one container both write the same flag.
    QVERIFY(container.read(backBlockProvider));
    // One flag, not a count: removing either block clears it.
    first.reset();
    QVERIFY(!container.read(backBlockProvider));
}

ORVANE_QTEST_MAIN(tst_widgets_navigation, NavigationTest)
#include "tst_navigation.moc"
