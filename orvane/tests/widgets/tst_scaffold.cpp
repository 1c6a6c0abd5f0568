// The page scaffold: search mode and its filtering, keywords, the back button (pop, or the back action with the
// close log's lines), genActions; the close log's line format.

#include "support/test_registry.h"
#include "widgets/common_button.h"
#include "widgets/cs_close_log.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/small_elements.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"

#include <QAccessible>
#include <QCoroTask>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Tests BaseScaffold and CommonScaffold page frames by building each around a simple body,
// clicking the children it finds by object name and reading its state. Search mode is driven
// through searchButton, searchField and closeButton and checked against the calls made to
// onSearch; keywords through addKeyword and chip deletion; back through a Navigator and a
// ProviderContainer's back-block flag, or through a backAction whose steps are written to the
// close log file. init and cleanup delete that file around every test, so each log test reads only
// its own lines. The rest covers closeLogLine's format, genActions' widths and the floating action
// button's extended state and the room kept for it.
class ScaffoldTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Removing the log before each test means a test that reads it sees only the lines it wrote
    // itself.
    void init()
    {
        QFile::remove(closeLogPath());
    }
    // Removing it again afterwards leaves no file behind for later tests.
    void cleanup()
    {
        QFile::remove(closeLogPath());
    }
    void noSearchWithoutState();
    void searchModeFilters();
    void backWhileSearching();
    void keywords();
    void backActionWritesCloseLog();
    void closeLogLine_data();
    void closeLogLine();
    void closeLogUnwritable();
    void genActionsGaps_data();
    void genActionsGaps();
    void fabFollowsScrolling();
    void aListUnderTheFabKeepsRoomForIt();
};

namespace {

// Finds a descendant by object name and reports it visible relative to the top-level window, so a
// widget hidden by any ancestor counts as not shown; a missing widget counts as not shown too.
bool shown(QWidget *scaffold, const char *name)
{
    auto *w = scaffold->findChild<QWidget *>(name);
    return w && w->isVisibleTo(scaffold->window());
}

} // namespace

void ScaffoldTest::noSearchWithoutState()
{
    // A BaseScaffold given a title, one action and a body but no search state.
    BaseScaffold scaffold("About", {new QLabel("action")}, new QLabel("body"));
    scaffold.show();
    QVERIFY(!shown(&scaffold, "searchButton"));
    QVERIFY(!shown(&scaffold, "backButton")); // nothing to pop, no back action
    QVERIFY(!scaffold.isSearching());
    QCOMPARE(scaffold.findChild<QLabel *>("title")->text(), "About");
}

void ScaffoldTest::searchModeFilters()
{
    auto *list = new QListWidget;
    list->addItems({"alpha", "beta", "gamma"});
    QStringList calls;
    // The callback records every query and hides each item whose text does not contain it,
    // standing in for a page's own filter.
    const AppBarSearchState state{.onSearch = [&](const QString &query) {
        calls << query;
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setHidden(!list->item(i)->text().contains(query));
    }};
    auto *action = new QLabel("page action");
    action->setObjectName("pageAction");
    CommonScaffold scaffold(list, {.title = "Logs", .actions = {action}, .searchState = state});
    scaffold.resize(400, 500);
    scaffold.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
    QVERIFY(shown(&scaffold, "searchButton"));
    QTest::mouseClick(scaffold.findChild<QAbstractButton *>("searchButton"), Qt::LeftButton);
    QVERIFY(scaffold.isSearching());
    // Entering search mode starts from an empty query without calling onSearch; the calls list
    // only fills once typing starts.
    QCOMPARE(scaffold.searchState()->query, QString(""));
    QVERIFY(shown(&scaffold, "searchField"));
    QVERIFY(!shown(&scaffold, "pageAction"));
    // Focus goes straight to the new search field.
    QCOMPARE(QApplication::focusWidget(), scaffold.searchField());
    // The field, made by the first search, takes the title's place: between the back and the close button.
    const auto placed = [&scaffold](const char *name) {
        const auto *widget = scaffold.findChild<QWidget *>(name);
        return QRect(widget->mapTo(&scaffold, QPoint()), widget->size());
    };
    // Polled with QTRY because the layout settles only after the field appears.
    QTRY_VERIFY(placed("backButton").right() < placed("searchField").left() &&
                placed("searchField").right() < placed("closeButton").left());
    // keyClicks types one character at a time, so onSearch runs once per keystroke, with "a" and
    // then "am".
    QTest::keyClicks(scaffold.searchField(), "am");
    QCOMPARE(calls, QStringList({"a", "am"}));
    // Only "gamma" contains "am", so alpha and beta are hidden.
    QVERIFY(list->item(0)->isHidden() && list->item(1)->isHidden());
    QVERIFY(!list->item(2)->isHidden());
    // Close on typed text: cleared, onSearch(""), still searching.
    QTest::mouseClick(scaffold.findChild<QAbstractButton *>("closeButton"), Qt::LeftButton);
    QCOMPARE(calls.last(), "");
    QVERIFY(!list->item(0)->isHidden());
    QVERIFY(scaffold.isSearching());
    // Close on the empty field: leaves without another call; the page actions are back.
    const auto before = calls.size();
    QTest::mouseClick(scaffold.findChild<QAbstractButton *>("closeButton"), Qt::LeftButton);
    QVERIFY(!scaffold.isSearching());
    QCOMPARE(calls.size(), before);
    QVERIFY(shown(&scaffold, "pageAction"));
    QVERIFY(shown(&scaffold, "searchButton"));
}

void ScaffoldTest::backWhileSearching()
{
    ProviderContainer container;
    QWidget window;
    window.resize(400, 500);
    // The navigator writes the back-block flag into this container, which the test reads
    // afterwards.
    auto *navigator = new Navigator(new QLabel("root"), &window, backBlockWriter(container));
    navigator->resize(400, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int searches = 0;
    // Loads the Chinese localization, so the back button's accessible name is taken from it.
    AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
    auto *scaffold = new CommonScaffold(
        new QLabel("body"),
        {.title = "Logs", .searchState = AppBarSearchState{.onSearch = [&](const QString &) { ++searches; }}});
    auto task = navigator->push(scaffold);
    // Pushing the scaffold onto the navigator gives it something to pop, so the back button
    // appears even with no backAction.
    QVERIFY(shown(scaffold, "backButton")); // the page can be popped
    // Named in the interface's language for the screen reader.
    QCOMPARE(QAccessible::queryAccessibleInterface(scaffold->backButton())->text(QAccessible::Name),
             QStringLiteral("返回"));
    QTest::mouseClick(scaffold->findChild<QAbstractButton *>("searchButton"), Qt::LeftButton);
    QTest::keyClicks(scaffold->searchField(), "x");
    QVERIFY(container.read(backBlockProvider)); // the application ignores back and close while searching
    // A back request while searching leaves the search, not the page.
    QCoro::waitFor(navigator->maybePop());
    QVERIFY(!scaffold->isSearching());
    QVERIFY(!container.read(backBlockProvider));
    QCOMPARE(scaffold->searchField()->text(), "");
    QVERIFY(!task.isReady());
    // The next one pops, through the back button.
    QTest::mouseClick(scaffold->backButton(), Qt::LeftButton);
    // The back button pops the page and completes its route.
    QVERIFY(task.isReady());
}

void ScaffoldTest::keywords()
{
    QList<QStringList> heard;
    CommonScaffold scaffold(new QLabel("body"),
                            {.title = "Logs", .onKeywords = [&](const QStringList &k) { heard << k; }});
    scaffold.resize(400, 500);
    scaffold.show();
    QTRY_COMPARE(heard.size(), 1); // once after the page is built
    // The spy starts after the initial report, so it counts only the additions below.
    QSignalSpy changes(&scaffold, &CommonScaffold::keywordsChanged);
    scaffold.addKeyword("error");
    scaffold.addKeyword("core");
    scaffold.addKeyword("error"); // already there: nothing, no notice
    QCOMPARE(changes.size(), 2);
    QCOMPARE(scaffold.keywords(), QStringList({"error", "core"}));
    // onKeywords can be called later than the change itself, hence QTRY.
    QTRY_COMPARE(heard.last(), QStringList({"error", "core"}));
    auto chips = scaffold.findChildren<CommonChip *>("keywordChip");
    QCOMPARE(chips.size(), 2);
    QVERIFY(shown(&scaffold, "keywords"));
    // The click lands on the centre of the first chip's delete icon, not its body, removing
    // "error".
    QTest::mouseClick(chips[0], Qt::LeftButton, {}, chips[0]->deleteIconRect().center());
    QTRY_COMPARE(scaffold.keywords(), QStringList({"core"}));
    QTRY_COMPARE(heard.last(), QStringList({"core"}));
}

void ScaffoldTest::backActionWritesCloseLog()
{
    int ran = 0;
    CommonScaffold scaffold(new QLabel("chat"), {.title = "客服", .backAction = [&] { ++ran; }});
    scaffold.show();
    QVERIFY(shown(&scaffold, "backButton"));
    QTest::mouseClick(scaffold.backButton(), Qt::LeftButton);
    // Each press writes the same five lines, so two presses give ten.
    QTest::mouseClick(scaffold.backButton(), Qt::LeftButton);
    QCOMPARE(ran, 2);
    QFile file(closeLogPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    const QStringList steps{"诊断：卡死时最后一条编号即卡死发生处", "1: onPressed 进入", "2: 即将调用 backAction",
                            "3: backAction 已返回", "5: onPressed 返回"};
    // Line i must end with the tag followed by step i mod 5, in the order written.
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].endsWith(" [CSClose] " + steps[i % 5]), qPrintable(lines[i]));
}

void ScaffoldTest::closeLogLine_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("line");
    // Milliseconds are zero-padded to three digits, so 89 ms prints as .089 and a whole second as
    // .000, and each line ends with a newline.
    QTest::newRow("millis") << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89))
                            << "2026-03-04T05:06:07.089 [CSClose] 1: onPressed 进入\n";
    QTest::newRow("whole second") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))
                                  << "2026-12-31T23:59:59.000 [CSClose] 1: onPressed 进入\n";
}

void ScaffoldTest::closeLogLine()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, line);
    // The leading :: reaches the global function, which the test slot of the same name would
    // otherwise hide.
    QCOMPARE(::closeLogLine(time, "1: onPressed 进入"), line);
    // Two calls in the same millisecond: two lines in call order.
    csCloseLog("a");
    csCloseLog("b");
    QFile file(closeLogPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith("[CSClose] a") && lines[1].endsWith("[CSClose] b"));
    // The line stamped with the current time must have the same shape as the fixed ones: date, T,
    // time with three-digit milliseconds, one space, then the tag.
    QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \[CSClose\] a$)").match(lines[0]).hasMatch());
}

void ScaffoldTest::closeLogUnwritable()
{
    // A directory where the file should be: nothing can be written, and the press still works.
    QVERIFY(QDir().mkpath(closeLogPath()));
    int ran = 0;
    CommonScaffold scaffold(new QLabel("chat"), {.title = "客服", .backAction = [&] { ++ran; }});
    scaffold.show();
    QTest::mouseClick(scaffold.backButton(), Qt::LeftButton);
    QCOMPARE(ran, 1);
    // cleanup's QFile::remove does not remove a directory, so rmdir does, and it succeeds only if
    // nothing was created inside it.
    QVERIFY(QDir().rmdir(closeLogPath()));
}

void ScaffoldTest::genActionsGaps_data()
{
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("width"); // of 20-wide actions with their gaps
    // Width is n × 20 plus 4 between each pair of neighbours plus 8 in every case: 8 with none, 28
    // with one, 60 + 8 + 8 = 76 with three.
    QTest::newRow("none") << 0 << 8;
    QTest::newRow("one") << 1 << 28;
    QTest::newRow("three") << 3 << 3 * 20 + 2 * 4 + 8;
}

void ScaffoldTest::genActionsGaps()
{
    QFETCH(int, actions);
    QFETCH(int, width);
    QList<QWidget *> widgets;
    for (int i = 0; i < actions; ++i) {
        auto *w = new QWidget;
        w->setFixedSize(20, 20);
        widgets << w;
    }
    // The row is held in a unique_ptr and deleted when the test ends.
    std::unique_ptr<QWidget> row(genActions(widgets));
    QCOMPARE(row->sizeHint().width(), width);
}

void ScaffoldTest::fabFollowsScrolling()
{
    auto *list = new QListWidget;
    for (int i = 0; i < 200; ++i)
        list->addItem(QString::number(i));
    auto *fab = new CommonButton("Add", CommonButton::Kind::filled);
    CommonScaffold scaffold(list, {.title = "List", .floatingActionButton = fab});
    scaffold.resize(400, 500);
    scaffold.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
    QVERIFY(scaffold.isFabExtended());
    // The button's bottom-right pixel lies 17 short of the right and bottom edges of the 400×500
    // scaffold.
    QCOMPARE(fab->geometry().bottomRight(), QPoint(400 - 17, 500 - 17));
    list->verticalScrollBar()->setValue(50);
    // Scrolling down to 50 collapses the button.
    QVERIFY(!scaffold.isFabExtended());
    list->verticalScrollBar()->setValue(20);
    // At 20, not the very top, it is extended again, so reaching the top is not required.
    QVERIFY(scaffold.isFabExtended());
}

void ScaffoldTest::aListUnderTheFabKeepsRoomForIt()
{
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    QLabel *last = nullptr;
    for (int i = 0; i < 40; ++i)
        column->addWidget(last = new QLabel(QStringLiteral("row %1").arg(i)));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(rows);
    auto *fab = new CommonButton("Add", CommonButton::Kind::filled);
    CommonScaffold scaffold(scroll, {.title = "List", .floatingActionButton = fab});
    scaffold.resize(400, 500);
    scaffold.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
    // Scrolled to the end, the last row must still end above the button's top, so the scroll area
    // keeps room below its content for the button.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const QRect lastRow(last->mapTo(&scaffold, QPoint()), last->size());
    QVERIFY2(lastRow.bottom() < fab->geometry().top(),
             qPrintable(QStringLiteral("row ends at %1, button starts at %2").arg(lastRow.bottom()).arg(fab->y())));
}

ORVANE_QTEST_MAIN(tst_widgets_scaffold, ScaffoldTest)
#include "tst_scaffold.moc"
