// The main window's first size and place, close prevention, the events the application acts on, the title bar
// (its buttons named, and no Tab stops), and the frame pause while it is hidden.
#include "common/common_print.h"
#include "common/throttler.h"
#include "desktop/main_window.h"
#include "desktop/window_header.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

// Each test gets a fresh plain QWidget wrapped by a MainWindow whose three callbacks only count or
// record into the fields below, so a test checks how often the window asked to close, which sizes
// it reported and how often it minimised.
class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void theFirstStartOpensAtTheDefaultSizeCentred();
    void theStoredSizeIsUsed_data();
    void theStoredSizeIsUsed();
    void aCloseRequestLeavesTheWindowOpen();
    void controlWClosesLikeTheCloseButton();
    void resizingReportsTheNewSize();
    void minimiseAndRestore();
    void theTitleBarSitsAboveThePageAndWorksTheWindow();
    void theTitleBarsButtonsAreNamedAndNoTabStops();
    void theEdgesOfferResizing();
    void hidingAndShowingWithinFiveSecondsDoesNotPause();
    void framesStopFiveSecondsAfterHidingAndResumeOnShow();

private:
    // Payloads caught by the print sink, oldest first; tests read the last entry or search the
    // whole list, so init empties it.
    QStringList logLines;
    int closeRequests = 0;
    int minimizes = 0;
    // Every size the resize callback reported, newest last.
    QList<QSizeF> sizes;
    std::unique_ptr<QWidget> widget;
    std::unique_ptr<MainWindow> window;
};

void MainWindowTest::initTestCase()
{
    // Set once for the whole run: the sink keeps only the payload and drops the level and the
    // third argument.
    commonPrint().setSink([this](LogLevel, const QString &payload, const QString &) { logLines << payload; });
    commonPrint().setAttached(true);
}

void MainWindowTest::init()
{
    logLines.clear();
    closeRequests = minimizes = 0;
    sizes.clear();
    widget = std::make_unique<QWidget>();
    // The callbacks are given in the order close request, new size, minimise; the counters above
    // must be reset before this, since building the window may already call them.
    window = std::make_unique<MainWindow>(widget.get(), MainWindow::Events{[this] { ++closeRequests; },
                                                                           [this](QSizeF size) { sizes << size; },
                                                                           [this] { ++minimizes; }});
}

void MainWindowTest::cleanup()
{
    // The MainWindow is released before the widget it was built on, so it never outlives the
    // widget whose pointer it holds.
    window.reset();
    widget.reset();
}

void MainWindowTest::theFirstStartOpensAtTheDefaultSizeCentred()
{
    window->init(WindowProps());
    QCOMPARE(widget->size(), QSize(1050, 720));
    QCOMPARE(widget->minimumSize(), QSize(400, 560));
    QVERIFY(!(widget->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(widget->windowFlags() & Qt::FramelessWindowHint);
    // Centring is checked against the available geometry of the primary screen, not its full
    // geometry.
    QCOMPARE(QRect(widget->pos(), widget->size()).center(),
             QGuiApplication::primaryScreen()->availableGeometry().center());
    QVERIFY(!widget->isVisible()); // the start-up chain shows it
}

void MainWindowTest::theStoredSizeIsUsed_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QSize>("size");
    // 800x640 lies above the 400x560 minimum, so it is used as stored.
    QTest::newRow("stored") << 800.0 << 640.0 << QSize(800, 640);
    // One side of 0 drops the whole stored size: 800x0 gives the default 1050x720, not 800x720.
    QTest::newRow("one side zero") << 800.0 << 0.0 << QSize(1050, 720);
    // 200x300 lies below the minimum on both sides and is raised to 400x560.
    QTest::newRow("below the minimum") << 200.0 << 300.0 << QSize(400, 560);
}

void MainWindowTest::theStoredSizeIsUsed()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QSize, size);
    WindowProps props;
    props.width = width;
    props.height = height;
    window->init(props);
    QCOMPARE(widget->size(), size);
}

void MainWindowTest::aCloseRequestLeavesTheWindowOpen()
{
    window->init(WindowProps());
    window->show();
    // close() returns false because the close event is refused; the request goes to the callback
    // exactly once and the window stays visible.
    QVERIFY(!widget->close());
    QVERIFY(widget->isVisible());
    QCOMPARE(closeRequests, 1);
    QVERIFY(window->isVisible());
    // Each isVisible() query writes a line to the log with its answer.
    QCOMPARE(logLines.last(), QStringLiteral("[APP] window visible check: true"));
    window->hide();
    QVERIFY(!window->isVisible());
    QCOMPARE(logLines.last(), QStringLiteral("[APP] window visible check: false"));
}

void MainWindowTest::controlWClosesLikeTheCloseButton()
{
    window->init(WindowProps());
    // The child is owned by the widget and goes away with it in cleanup.
    auto *child = new QWidget(widget.get());
    child->setFocusPolicy(Qt::StrongFocus);
    window->show();
    // Key events reach the focused child only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(widget.get()));
    child->setFocus();
    QTest::keyClick(child, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(closeRequests, 1);
    QVERIFY(widget->isVisible());
}

void MainWindowTest::resizingReportsTheNewSize()
{
    window->init(WindowProps());
    window->show();
    // Sizes reported while showing are dropped, so the check below sees only what follows the
    // resize.
    sizes.clear();
    widget->resize(900, 700);
    // value() returns an empty QSizeF on an empty list instead of asserting, so the retry loop
    // keeps polling until the asynchronous report arrives.
    QTRY_COMPARE(sizes.value(sizes.size() - 1), QSizeF(900, 700));
}

void MainWindowTest::minimiseAndRestore()
{
    window->init(WindowProps());
    window->show();
    window->minimize();
    QTRY_COMPARE(minimizes, 1);
    QVERIFY(logLines.contains(QStringLiteral("[APP] minimize")));
    // show() on a minimised window restores it and logs the restore.
    window->show();
    QTRY_VERIFY(logLines.contains(QStringLiteral("[APP] restore")));
    QVERIFY(!widget->isMinimized());
}

void MainWindowTest::theTitleBarSitsAboveThePageAndWorksTheWindow()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *container = new WindowHeaderContainer(*window, page);
    layout->addWidget(container);
    window->init(WindowProps());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    WindowHeader *header = container->header();
    // The header is a 40 px strip across the full width; the page starts right below it and fills
    // the rest.
    QCOMPARE(header->geometry(), QRect(0, 0, widget->width(), 40));
    QCOMPARE(page->geometry().top(), 40);
    QCOMPARE(page->height(), widget->height() - 40);
    // A look at the title bar: the PNG goes to desktop_shots beside the test.
    QDir out(QCoreApplication::applicationDirPath());
    QVERIFY(out.mkpath(QStringLiteral("desktop_shots")));
    // The top 120 px take in the header and part of the page; the file is overwritten on each run.
    QVERIFY(widget->grab(QRect(0, 0, widget->width(), 120)).save(out.filePath("desktop_shots/window_header.png")));

    // A double-click at (100, 20) lands inside the 40 px header; the first maximises, the second
    // restores.
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(100, 20));
    QTRY_VERIFY(widget->isMaximized());
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(100, 20));
    QTRY_VERIFY(!widget->isMaximized());

    // The buttons are found by object name; the close button goes through the same callback as a
    // close request and leaves the window open.
    header->findChild<QAbstractButton *>(QStringLiteral("windowClose"))->click();
    QCOMPARE(closeRequests, 1);
    QVERIFY(widget->isVisible());
    header->findChild<QAbstractButton *>(QStringLiteral("windowMinimize"))->click();
    QTRY_COMPARE(minimizes, 1);
}

// Tab runs through the page only, as under a system title bar; assistive technology knows the buttons by their tips.
void MainWindowTest::theTitleBarsButtonsAreNamedAndNoTabStops()
{
    auto *page = new QWidget;
    auto *fields = new QVBoxLayout(page);
    auto *first = new QLineEdit(page);
    auto *second = new QLineEdit(page);
    fields->addWidget(first);
    fields->addWidget(second);
    auto *layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *container = new WindowHeaderContainer(*window, page);
    layout->addWidget(container);
    window->init(WindowProps());
    window->show();
    widget->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(widget.get()));
    first->setFocus(Qt::TabFocusReason);
    QList<QWidget *> visited{QApplication::focusWidget()};
    // Four Tab presses from the first field must alternate between the two fields, so focus wraps
    // within the page and never lands on a header button.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, (QList<QWidget *>{first, second, first, second, first}));
    for (const auto &[name, spoken] : {std::pair{"windowMinimize", "最小化"}, std::pair{"windowClose", "关闭"}}) {
        QAccessibleInterface *button =
            QAccessible::queryAccessibleInterface(container->header()->findChild<QAbstractButton *>(name));
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QString::fromUtf8(spoken));
    }
}

void MainWindowTest::theEdgesOfferResizing()
{
    window->init(WindowProps());
    window->show();
    QWindow *handle = widget->windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(handle));
    // sendEvent delivers the move synchronously, so the cursor shape is set by the time it is
    // read.
    const auto shapeAt = [handle](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, handle->mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(handle, &move);
        return handle->cursor().shape();
    };
    // A point within 2 px of the left edge gives horizontal resizing, the bottom edge vertical,
    // the bottom-right corner a falling diagonal, the top-right corner a rising one, and (500,
    // 300) in the middle the plain arrow.
    QCOMPARE(shapeAt(QPoint(2, 300)), Qt::SizeHorCursor);
    QCOMPARE(shapeAt(QPoint(500, widget->height() - 2)), Qt::SizeVerCursor);
    QCOMPARE(shapeAt(QPoint(widget->width() - 1, widget->height() - 1)), Qt::SizeFDiagCursor);
    QCOMPARE(shapeAt(QPoint(widget->width() - 1, 1)), Qt::SizeBDiagCursor);
    QCOMPARE(shapeAt(QPoint(500, 300)), Qt::ArrowCursor);
}

void MainWindowTest::hidingAndShowingWithinFiveSecondsDoesNotPause()
{
    window->init(WindowProps());
    window->show();
    window->hide();
    // Hiding only schedules the pause through the throttler; frames still run at this point.
    QVERIFY(throttler().isThrottling(FunctionTag::renderPause));
    window->show();
    // The pause the hide asked for is called off: nothing is left to pause the window later.
    QVERIFY(!throttler().isThrottling(FunctionTag::renderPause));
    QVERIFY(!logLines.contains(QStringLiteral("[APP] pause")));
    QVERIFY(!window->render().isPaused());
}

void MainWindowTest::framesStopFiveSecondsAfterHidingAndResumeOnShow()
{
    window->init(WindowProps());
    window->show();
    QElapsedTimer sinceHidden;
    sinceHidden.start();
    window->hide();
    QVERIFY(!window->render().isPaused());
    // The wait allows the pause delay plus 10 s; on timeout the joined log is the failure message.
    QTRY_VERIFY2_WITH_TIMEOUT(window->render().isPaused(), qPrintable(logLines.join(",")),
                              Render::pauseDelayMs + 10'000);
    // Not before its delay; a coarse timer may end up to 5% early.
    QVERIFY(sinceHidden.elapsed() >= Render::pauseDelayMs * 95 / 100);
    // filter() matches substrings, so exactly one line containing "pause" means the pause was
    // logged once and never repeated.
    QCOMPARE(logLines.filter(QStringLiteral("pause")), QStringList{"[APP] pause"});
    // While paused, the widget's updates are switched off; showing it switches them back on.
    QVERIFY(!widget->updatesEnabled());
    window->show();
    QVERIFY(!window->render().isPaused());
    QVERIFY(widget->updatesEnabled());
    QCOMPARE(logLines.last(), QStringLiteral("[APP] resume"));
}

ORVANE_QTEST_MAIN(tst_desktop_main_window, MainWindowTest)
#include "tst_desktop_main_window.moc"
