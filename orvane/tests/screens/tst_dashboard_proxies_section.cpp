// The dashboard's line section offscreen: the texts without groups and while the core starts, the first group's
// lines with the selection, delay results arriving as changes of their rows (never a rebuilt list), a line removed
// while it is tested, a failed test, the automatic line and the pin of a computed group, the lines sorted anew
// while results arrive, and the keyboard's walk over the actions and the cards.

#include "lines_fixture.h"
#include "screens/lines/dashboard_proxies_section.h"
#include "screens/lines/proxy_card.h"
#include "screens/lines/proxy_card_delegate.h"
#include "screens/lines/proxy_card_grid.h"
#include "screens/lines/proxy_list_model.h"
#include "support/contrast.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// Drives a DashboardProxiesSection built over a LinesFixture and checks the line list through its
// ProxyListModel, its child widgets found by object name, and grabbed images. Each test first
// calls open() to build the fixture and feeds it groups, delays or core states, then calls show()
// to build a 600×800 section that starts from what the fixture holds. cleanup() resets the section
// before the fixture after every test. rowOf and delayOf look rows up by line name. Signal spies
// on modelReset, dataChanged and layoutChanged tell row-level updates apart from a rebuilt list.
const QString automatic = QStringLiteral("自动选择");

// Scans NameRole upward from row 0, so for a name listed twice it returns the first row; it
// returns -1 when no row carries the name, as after the line was removed from its group.
int rowOf(const ProxyListModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(ProxyListModel::NameRole).toString() == name)
            return row;
    }
    return -1;
}

// Reads DelayRole at the row rowOf finds; every call here passes a name that has a row.
QVariant delayOf(const ProxyListModel &model, const QString &name)
{
    return model.index(rowOf(model, name)).data(ProxyListModel::DelayRole);
}

} // namespace

class DashboardProxiesSectionTest : public QObject
{
    Q_OBJECT

private:
    // Built anew by open() for each test; it holds the groups, delays and providers the tests set.
    std::unique_ptr<LinesFixture> fixture;
    // Built by show() only after the fixture's groups are set, so the section starts with them.
    std::unique_ptr<DashboardProxiesSection> section;

    // selected maps a group name to a line name and goes to the fixture, as in the pin of line-1
    // in the group Auto.
    void open(QMap<QString, QString> selected = {})
    {
        fixture = std::make_unique<LinesFixture>(std::move(selected));
    }

    // Each call replaces the section; the 600 px width gives the three-column grid that
    // theFirstGroupsLinesWithTheSelection checks.
    DashboardProxiesSection &show()
    {
        section = std::make_unique<DashboardProxiesSection>();
        section->resize(600, 800);
        section->show();
        return *section;
    }

    QLabel *message()
    {
        return section->findChild<QLabel *>(QStringLiteral("linesMessage"));
    }

    // False both when no child has that object name and when the child is hidden, so a widget that
    // was never created reads like a hidden one.
    bool shows(const char *name)
    {
        QWidget *child = section->findChild<QWidget *>(QString::fromLatin1(name));
        return child && child->isVisible();
    }

    // The kit's focus ring in the secondary colour at the left edge, halfway down `box` of `image`.
    static bool ringAt(const QImage &image, QRect box)
    {
        // Samples one pixel just inside the left edge at the vertical centre and sums the RGB
        // distances to the scheme's secondary colour; the sum must be at most 24, e.g. 10+8+6 = 24
        // passes, 10+8+7 = 25 fails.
        const QColor shown = image.pixelColor(box.left() + 1, box.center().y());
        const QColor ring = Theme::current().scheme().secondary;
        return std::abs(shown.red() - ring.red()) + std::abs(shown.green() - ring.green()) +
                   std::abs(shown.blue() - ring.blue()) <=
               24;
    }

private Q_SLOTS:
    // Runs after every test function; the section goes before the fixture it was built over.
    void cleanup()
    {
        section.reset();
        fixture.reset();
    }

    // Tab walks "刷新线路", "延迟测试" and then the cards: what the keyboard focused wears the ring; the arrows move
    // between cards and Enter chooses the focused one.
    void theKeyboardWalksTheActionsAndTheCards()
    {
        open();
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(4), QStringLiteral("line-1"))});
        DashboardProxiesSection &shown = show();
        shown.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        auto *refresh = shown.findChild<QWidget *>(QStringLiteral("refreshLinesButton"));
        auto *delayTest = shown.findChild<QWidget *>(QStringLiteral("delayTestButton"));
        auto *list = shown.findChild<QListView *>(QStringLiteral("linesList"));
        // The first ProxyCardGrid child is taken without an object name; its delegate is the one
        // spied for cardTapped.
        auto *grid = shown.findChild<ProxyCardGrid *>();
        // The focus arrives with Tab (the window's activation may have handed it to the first button already).
        refresh->clearFocus();
        refresh->setFocus(Qt::TabFocusReason);
        QVERIFY(ringAt(refresh->grab().toImage(), refresh->rect()));
        QTest::keyClick(refresh, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), delayTest);
        QVERIFY(ringAt(delayTest->grab().toImage(), delayTest->rect()));
        // The ring follows the focus: once Tab leaves the refresh button, that button no longer
        // wears it.
        QVERIFY(!ringAt(refresh->grab().toImage(), refresh->rect()));
        QTest::keyClick(delayTest, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // Right moves the current card to row 1, the next card in the same grid row.
        QTest::keyClick(list, Qt::Key_Right);
        const QModelIndex focused = list->currentIndex();
        QCOMPARE(focused.row(), 1);
        QVERIFY(ringAt(list->viewport()->grab().toImage(), list->visualRect(focused)));
        // Only the focused card wears the ring; its left neighbour at row 0 does not.
        QVERIFY(!ringAt(list->viewport()->grab().toImage(), list->visualRect(focused.siblingAtRow(0))));
        QSignalSpy tapped(grid->delegate(), &ProxyCardDelegate::cardTapped);
        // Return and Space each tap the current card once, so two cardTapped emissions, the first
        // carrying the focused index.
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(tapped.count(), 2);
        QCOMPARE(tapped.first().first().toModelIndex(), focused);
    }

    // A measured delay reads on its card, selected or not, in both themes: its text keeps 3:1 against the surface.
    void theDelayTextReadsOnItsCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qint64>("delay");
        // Four rows: each theme with a 1 ms and a 700 ms delay.
        for (const bool dark : {false, true}) {
            for (const qint64 delay : {1, 700})
                QTest::addRow("%s, %lld ms", dark ? "dark" : "light", qlonglong(delay)) << dark << delay;
        }
    }

    void theDelayTextReadsOnItsCard()
    {
        QFETCH(bool, dark);
        QFETCH(qint64, delay);
        open();
        // Switches the global theme; it is set back to light before the test ends.
        useTheme(dark);
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(2), QStringLiteral("line-1"))});
        show();
        // Both lines get the same delay; line-1 is the selected one, so one selected and one plain
        // card are measured.
        for (const char *line : {"line-0", "line-1"})
            fixture->setDelay(QString::fromLatin1(line), delay);
        ProxyListModel &model = *section->model();
        // Waits for the delay switch to settle, so the grab shows the final text rather than a
        // change in progress.
        QTRY_VERIFY(!model.isSwitchingDelays());
        auto *list = section->findChild<QListView *>(QStringLiteral("linesList"));
        auto *delegate = section->findChild<ProxyCardGrid *>()->delegate();
        const QImage shown = list->viewport()->grab().toImage();
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = model.index(row);
            const bool selected = index.data(ProxyListModel::SelectedRole).toBool();
            QCOMPARE(selected, row == 1);
            // The card's own background, selected or plain, is the surface the delay text is
            // measured against.
            const QColor surface =
                CommonCard::backgroundColor(Theme::current().scheme(), CommonCardType::plain, selected);
            const QRectF card = ProxyCardDelegate::cardRect(list->visualRect(index));
            // bestContrastIn searches the delay's rect of the grabbed viewport against that
            // surface; a ratio of 3 or more passes.
            const double best = bestContrastIn(shown, delegate->delayRect(card, index).toAlignedRect(), surface);
            QVERIFY2(best >= 3, qPrintable(QStringLiteral("row %1: %2:1").arg(row).arg(best)));
        }
        // Back to light, so later tests and data rows start in the light theme.
        useTheme(false);
    }

    void withoutGroupsItSaysThereAreNoLines()
    {
        open();
        // A group without members and the GLOBAL group are no lines to show in rule mode.
        fixture->setGroups(
            {groupOf("Empty", GroupType::Selector, {}), groupOf("GLOBAL", GroupType::Selector, numberedLines(2))});
        show();
        // With nothing to list, the message shows and the grid and delay test button are hidden,
        // while the refresh button stays visible.
        QVERIFY(shows("linesMessage"));
        QCOMPARE(message()->text(), QStringLiteral("暂无线路节点"));
        QVERIFY(!shows("linesGrid"));
        QVERIFY(!shows("delayTestButton"));
        QVERIFY(shows("refreshLinesButton"));
    }

    void whileTheCoreStartsItSaysSo()
    {
        open();
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(3))});
        // The core is set connecting before show(), so the section starts with the waiting text
        // even though it has lines.
        fixture->container->notifier(coreStatusProvider).setState(CoreStatus::connecting);
        show();
        QCOMPARE(message()->text(), QStringLiteral("内核启动中，请稍候…"));
        QVERIFY(!shows("linesGrid"));
        // Moving to connected on the same section swaps the message for the grid and the delay
        // test button.
        fixture->container->notifier(coreStatusProvider).setState(CoreStatus::connected);
        QVERIFY(!shows("linesMessage"));
        QVERIFY(shows("linesGrid"));
        QVERIFY(shows("delayTestButton"));
    }

    void theFirstGroupsLinesWithTheSelection()
    {
        open();
        // line-3 is Velmora's selected member; the section lists only the first group, so no line
        // of Other shows.
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(12), QStringLiteral("line-3")),
                            groupOf("Other", GroupType::Selector, numberedLines(4, "other-"))});
        show();
        ProxyListModel &model = *section->model();
        QCOMPARE(model.rowCount(), 12);
        // A list shown anew shows its delays without switches.
        QCOMPARE(model.index(0).data(ProxyListModel::DelaySwitchRole).toDouble(), 1.0);
        QCOMPARE(model.group()->name, QStringLiteral("Velmora"));
        QVERIFY(model.index(3).data(ProxyListModel::SelectedRole).toBool());
        QVERIFY(!model.index(2).data(ProxyListModel::SelectedRole).toBool());
        // 600 wide in the standard layout: three columns, the grid as high as its four rows.
        auto *grid = section->findChild<ProxyCardGrid *>(QStringLiteral("linesGrid"));
        QCOMPARE(grid->columns(), 3);
        // One cell is a card's height rounded up plus an 8 px gap. Twelve cards in three columns
        // make four rows, and the trailing gap is not counted: a card 80.2 high gives a cell of 89
        // and a grid 4·89−8 = 348 high.
        const int cell = int(std::ceil(ProxyCard::getItemHeight(ProxyCardType::min))) + 8;
        QCOMPARE(grid->height(), 4 * cell - 8);
        auto *view = section->findChild<QListView *>(QStringLiteral("linesList"));
        // Row 4 is the second card of the second row: x is one grid width and y is one cell.
        QCOMPARE(view->visualRect(model.index(4)).topLeft(), QPoint(view->gridSize().width(), cell));

        // The core selecting another line moves the selection without a new list.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The same members; only the selected line moves to line-5.
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(12), QStringLiteral("line-5")),
                            groupOf("Other", GroupType::Selector, numberedLines(4, "other-"))});
        QVERIFY(model.index(5).data(ProxyListModel::SelectedRole).toBool());
        QVERIFY(!model.index(3).data(ProxyListModel::SelectedRole).toBool());
        // No reset: the selection moved through row changes alone.
        QCOMPARE(resets.size(), 0);
    }

    void delayResultsArriveAsChangesOfTheirRows()
    {
        open();
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(50))});
        show();
        ProxyListModel &model = *section->model();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // A delay of 0 marks line-7 as under test, which hasRunningTests reports.
        fixture->setDelay("line-7", 0);
        QVERIFY(model.hasRunningTests());
        // The real result for line-7 ends its test.
        fixture->setDelay("line-7", 123);
        fixture->setDelay("line-40", 700);
        QCOMPARE(delayOf(model, "line-7"), QVariant(qint64(123)));
        QCOMPARE(delayOf(model, "line-40"), QVariant(qint64(700)));
        // Each result switches from the one shown before, and settles.
        QCOMPARE(model.index(7).data(ProxyListModel::PreviousDelayRole), QVariant(qint64(0)));
        QVERIFY(!model.index(40).data(ProxyListModel::PreviousDelayRole).isValid());
        // QTRY polls until the switch of line-7 reaches 1.0.
        QTRY_COMPARE(model.index(7).data(ProxyListModel::DelaySwitchRole).toDouble(), 1.0);
        QVERIFY(!model.isSwitchingDelays());
        QVERIFY(!model.hasRunningTests());
        QCOMPARE(resets.size(), 0);
        // Three single-row changes: line-7 twice (0, then 123) and line-40 once.
        QCOMPARE(changes.size(), 3);
        for (const QList<QVariant> &change : std::as_const(changes)) {
            const QModelIndex first = change[0].value<QModelIndex>();
            QCOMPARE(change[1].value<QModelIndex>(), first);
            QVERIFY(first.row() == 7 || first.row() == 40);
        }
        // Clearing all results changes the rows that had one.
        ProxiesControllerExt::clearDelayData();
        QVERIFY(!delayOf(model, "line-7").isValid());
        // Two more changes, one for each row that had a result, and still no reset.
        QCOMPARE(changes.size(), 5);
        QCOMPARE(resets.size(), 0);
    }

    void aLineRemovedWhileItIsTested()
    {
        open();
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(5))});
        show();
        ProxyListModel &model = *section->model();
        // line-2 is put under test with 0, and then the group drops it.
        fixture->setDelay("line-2", 0);
        fixture->setGroups(
            {groupOf("Velmora", GroupType::Selector,
                     {lineNamed("line-0"), lineNamed("line-1"), lineNamed("line-3"), lineNamed("line-4")})});
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(rowOf(model, "line-2"), -1);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // Its result arrives for a row that is gone: nothing changes in the list.
        fixture->setDelay("line-2", 88);
        QCOMPARE(changes.size(), 0);
        // The remaining lines still take their results.
        fixture->setDelay("line-3", 90);
        QCOMPARE(delayOf(model, "line-3"), QVariant(qint64(90)));
        // The dropped line's open test no longer counts as running.
        QVERIFY(!model.hasRunningTests());
        // Paints the section once after the removal.
        section->grab();
    }

    void aFailedTestShowsAsFailed()
    {
        open();
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, {lineNamed(automatic), lineNamed("line-1")})});
        show();
        ProxyListModel &model = *section->model();
        // -1 is the failed result; the model stores it as -1 for both cards.
        fixture->setDelay("line-1", -1);
        fixture->setDelay(automatic, -1);
        QCOMPARE(delayOf(model, "line-1"), QVariant(qint64(-1)));
        // delayLook chooses the look from the delay and the line's name; a plain line with -1
        // looks timed out.
        QCOMPARE(ProxyCard::delayLook(-1, "line-1").kind, ProxyCard::DelayLook::Kind::timeout);
        // The automatic card shows no "Timeout".
        QCOMPARE(ProxyCard::delayLook(-1, automatic).kind, ProxyCard::DelayLook::Kind::boltOnly);
        section->grab();
    }

    void theAutomaticLineShowsTheLineItUses()
    {
        open();
        // The members of the automatic URLTest group.
        const QList<Proxy> lines = {lineNamed("日本 01"), lineNamed("美国 02")};
        // Builds Velmora with the automatic line first and selected, plus the URLTest group of the
        // same name whose current line is autoNow.
        auto groups = [&](const QString &autoNow) {
            return QList<Group>{groupOf("Velmora", GroupType::Selector,
                                        {lineNamed(automatic, "URLTest"), lineNamed("日本 01"), lineNamed("美国 02")},
                                        automatic),
                                groupOf(automatic, GroupType::URLTest, lines, autoNow)};
        };
        fixture->setGroups(groups("日本 01"));
        show();
        ProxyListModel &model = *section->model();
        const QModelIndex card = model.index(0);
        // Not running yet: the card's own name.
        QCOMPARE(card.data().toString(), automatic);
        // The description names the group's type and the line it uses even before anything runs.
        QCOMPARE(card.data(ProxyListModel::DescriptionRole).toString(), QStringLiteral("URLTest(日本 01)"));

        // A runtime state alone leaves the name bare; only a reachable detection then adds the
        // flag and the line in use.
        fixture->container->notifier(runTimeProvider).setState(0);
        QCOMPARE(card.data().toString(), automatic);
        fixture->setDetection(NetworkDetectionState{.isReachable = true});
        QCOMPARE(card.data().toString(), QStringLiteral("🇯🇵 自动选择 · 日本 01"));

        // The core moves the automatic group to another line: the card and its description follow.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        fixture->setGroups(groups("美国 02"));
        QCOMPARE(card.data().toString(), QStringLiteral("🇺🇸 自动选择 · 美国 02"));
        QCOMPARE(card.data(ProxyListModel::DescriptionRole).toString(), QStringLiteral("URLTest(美国 02)"));
        // At least two change notices come for the moved line.
        QVERIFY(changes.size() >= 2);

        // Its delay is the delay of the line it uses.
        fixture->setDelay("美国 02", 55);
        QCOMPARE(card.data(ProxyListModel::DelayRole), QVariant(qint64(55)));
        QCOMPARE(delayOf(model, "美国 02"), QVariant(qint64(55)));

        // Unreachable again: the card goes back to its bare name.
        fixture->setDetection(NetworkDetectionState{.isReachable = false});
        QCOMPARE(card.data().toString(), automatic);
    }

    void thePinnedLineOfAComputedGroupIsMarked()
    {
        // Pins line-1 in the group Auto while the core's own choice is line-2.
        open({{"Auto", "line-1"}});
        fixture->setGroups({groupOf("Auto", GroupType::URLTest, numberedLines(3), QStringLiteral("line-2"))});
        show();
        ProxyListModel &model = *section->model();
        // Only the pinned row carries the computed mark, not the core's choice.
        QVERIFY(model.index(1).data(ProxyListModel::ComputedMarkRole).toBool());
        QVERIFY(!model.index(2).data(ProxyListModel::ComputedMarkRole).toBool());
        // The core's choice is the selection of a computed group.
        QVERIFY(model.index(2).data(ProxyListModel::SelectedRole).toBool());
    }

    void linesSortedByDelayWhileResultsArrive()
    {
        open();
        QList<Proxy> lines = numberedLines(6);
        fixture->setGroups({groupOf("Velmora", GroupType::Selector, lines)});
        show();
        ProxyListModel &model = *section->model();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        // QMap iterates by key, so results arrive as line-0 first through line-5 last, not in the
        // order written.
        const QMap<QString, qint64> results = {{"line-5", 40}, {"line-2", 90},  {"line-0", 300},
                                               {"line-4", 20}, {"line-1", 700}, {"line-3", 65}};
        QMap<QString, qint64> arrived;
        for (auto result = results.cbegin(); result != results.cend(); ++result) {
            fixture->setDelay(result.key(), result.value());
            arrived.insert(result.key(), result.value());
            // The core hands the members back sorted by delay, measured first.
            std::stable_sort(lines.begin(), lines.end(), [&](const Proxy &a, const Proxy &b) {
                // A line without a result sorts as the largest value; the stable sort keeps such
                // lines after the measured ones and in their earlier order.
                return arrived.value(a.name, std::numeric_limits<qint64>::max()) <
                       arrived.value(b.name, std::numeric_limits<qint64>::max());
            });
            // Handing the reordered members back must move the rows, with each row's name and
            // delay matching the new order.
            fixture->setGroups({groupOf("Velmora", GroupType::Selector, lines)});
            for (int row = 0; row < model.rowCount(); ++row) {
                const QString name = model.index(row).data(ProxyListModel::NameRole).toString();
                QCOMPARE(name, lines[row].name);
                QCOMPARE(model.index(row).data(ProxyListModel::DelayRole),
                         arrived.contains(name) ? QVariant(arrived.value(name)) : QVariant());
            }
        }
        QCOMPARE(resets.size(), 0);
        // Reorders come as layout changes, never as resets. tracing the rounds, line-0 at 300 and
        // then line-1 at 700 keep the first order, and each of the last four rounds changes it.
        QVERIFY(layouts.size() >= 3);
        // line-4 at 20 ms, the smallest result, ends on top.
        QCOMPARE(model.index(0).data(ProxyListModel::NameRole).toString(), QStringLiteral("line-4"));
        section->grab();
    }

    void aNameListedTwiceShowsItsResultOnEachCard()
    {
        open();
        // line-0 listed twice gives three rows.
        fixture->setGroups(
            {groupOf("Velmora", GroupType::Selector, {lineNamed("line-0"), lineNamed("line-1"), lineNamed("line-0")})});
        show();
        ProxyListModel &model = *section->model();
        QCOMPARE(model.rowCount(), 3);
        fixture->setDelay("line-0", 12);
        // One result fills both rows with that name, not only the first one rowOf would find.
        QCOMPARE(model.index(0).data(ProxyListModel::DelayRole), QVariant(qint64(12)));
        QCOMPARE(model.index(2).data(ProxyListModel::DelayRole), QVariant(qint64(12)));
    }
};

// Unlike the rules test, this uses the non-GUILESS main, since this test shows widgets.
ORVANE_QTEST_MAIN(tst_views_dashboard_proxies_section, DashboardProxiesSectionTest)
#include "tst_dashboard_proxies_section.moc"
