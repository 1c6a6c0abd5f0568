// The logs page offscreen over the application's log list: search and level keywords, a burst of lines shown as
// one update ending on the newest line, following the end and leaving it by scrolling, the export of every line
// through the save dialog, the empty state, and grabs in both themes at 400 and 1,200 pixels.

#include "app/global_state.h"
#include "common/picker.h"
#include "common/throttler.h"
#include "enum/enum_table.h"
#include "lines_fixture.h"
#include "manager/window_feedback.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/logs/log_item_delegate.h"
#include "screens/logs/logs_list_model.h"
#include "screens/logs/logs_view.h"
#include "support/accessibility_tree.h"
#include "support/contrast.h"
#include "support/grabs.h"
#include "support/shown_tool_tip.h"
#include "support/test_registry.h"
#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/scaffold.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every line gets the same fixed time, so lines differ only by level and payload, and searches
// match on those alone.
Log logLine(LogLevel level, const QString &payload)
{
    return Log{.logLevel = level, .payload = payload, .dateTime = QStringLiteral("2026-12-15 23:30:00")};
}

// Reads the model's current lines in row order, so each comparison checks both which lines passed
// the filter and their order.
QStringList payloadsOf(const LogsListModel &model)
{
    QStringList payloads;
    for (const Log &line : model.lines())
        payloads.append(line.payload);
    return payloads;
}

} // namespace

// Each slot runs on a fresh container from init(). cleanup() tears the page down before the
// container it was built on.
class LogsViewTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProviderContainer> m_container;
    // Filled in init() and cleared in cleanup() before the container is reset, so no subscription
    // outlives its container.
    std::vector<Subscription> m_watching;
    // Parent of the view: resetting it destroys the page too.
    std::unique_ptr<QWidget> m_window;
    // Not owned, and valid only between open() and the next m_window.reset().
    LogsView *m_view = nullptr;

    // Goes through the provider, as the application's lines do. Lines added before open() are in
    // the page as it is built. Lines added after it arrive through the throttled update, hence
    // waitForShown().
    void addLog(const Log &line)
    {
        m_container->notifier(logsProvider).addLog(line);
    }

    // The default width is 600. Window and page are both sized width by 700.
    void open(int width = 600)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(width, 700);
        m_view = new LogsView(*m_container, m_window.get());
        m_view->resize(width, 700);
        m_window->show();
        // Feedback such as the export's success message is raised on m_window, which is where the
        // export test looks for its confirm button.
        globalState().setFeedbackSurface(new WindowFeedback(m_window.get()));
    }

    // Waits for the throttled update that ends on the line `payload`.
    void waitForShown(const QString &payload)
    {
        // The spy exists before the first check, so an update published between two checks is
        // still counted. If the line is already shown, no wait happens at all.
        QSignalSpy published(m_view, &LogsView::stateChanged);
        // state().logs holds every line the view has received, whatever the filter. The wait can
        // therefore end on a line that the model filters out, as the keyword test does with an
        // error line under the "info" keyword.
        while (m_view->state().logs.isEmpty() || m_view->state().logs.last().payload != payload)
            QVERIFY(published.wait(2000));
    }

    void search(const QString &text)
    {
        auto *scaffold = m_view->findChild<CommonScaffold *>();
        // The search button is pressed only when search is closed. A second call therefore reuses
        // the open field instead of toggling it shut.
        if (!scaffold->isSearching())
            QTest::mouseClick(scaffold->findChild<QAbstractButton *>(QStringLiteral("searchButton")), Qt::LeftButton);
        QLineEdit *field = scaffold->searchField();
        QVERIFY(field);
        // Replaces the field's whole text; the page's query follows it without a wait.
        field->setText(text);
    }

    void tapLevelOf(int row)
    {
        QListView *list = m_view->list();
        // The row is scrolled into view first, since its visual rectangle is only usable while it
        // is on screen.
        list->scrollTo(m_view->model().index(row));
        const QRect rect = list->visualRect(m_view->model().index(row));
        // The chip's rectangle comes from the row's rectangle and its level name, so the click
        // lands on the chip whatever width that name gives it.
        const QRect chip =
            LogItemDelegate::chipRect(rect, m_view->model().index(row).data(LogsListModel::LevelRole).toString());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, chip.center());
    }

    // The order is info, error, warning, info. Tests rely on rows 0 and 3 being the two info
    // lines.
    void seedMixedLines()
    {
        addLog(logLine(LogLevel::info, QStringLiteral("Proxy started on 7890")));
        addLog(logLine(LogLevel::error, QStringLiteral("dial tcp 10.0.0.1:443: connection refused")));
        addLog(logLine(LogLevel::warning, QStringLiteral("DNS answer slow")));
        addLog(logLine(LogLevel::info, QStringLiteral("profile Velmora applied")));
    }

private Q_SLOTS:
    void init()
    {
        // Each test gets its own providers, so the previous test's lines are gone.
        m_container = std::make_unique<ProviderContainer>();
        m_watching.push_back(m_container->listen(logsProvider, [](const FixedList<Log> &) {}));
        // The throttler is global: an update left pending by an earlier test must not fire into
        // this one.
        throttler().cancel(FunctionTag::logs);
    }

    void cleanup()
    {
        // The feedback surface is cleared before the window it points into is destroyed.
        globalState().setFeedbackSurface(nullptr);
        // Drops any save-dialog override, so the next test gets the default again.
        picker().setSaveDialog({});
        // The page holds a reference to the container, so it goes first, then the subscriptions,
        // then the container.
        m_window.reset();
        m_watching.clear();
        m_container.reset();
        throttler().cancel(FunctionTag::logs);
    }

    void levelKeywordsAndTheSearchFilterTheLines()
    {
        seedMixedLines();
        open();
        QCOMPARE(m_view->model().rowCount(), 4);

        // The chip of the first line's level adds "info" as a keyword: only info lines stay.
        tapLevelOf(0);
        // The keyword is set through the page's state. The model then shows rows 0 and 3, the only
        // info lines of the seed.
        QTRY_COMPARE(m_view->state().keywords, QStringList{QStringLiteral("info")});
        QCOMPARE(payloadsOf(m_view->model()),
                 (QStringList{QStringLiteral("Proxy started on 7890"), QStringLiteral("profile Velmora applied")}));
        // Lines arriving under a filter are filtered too.
        addLog(logLine(LogLevel::info, QStringLiteral("rule set reloaded")));
        addLog(logLine(LogLevel::error, QStringLiteral("rule set broken")));
        // The error line is the newest in state().logs yet absent from the model: one info line
        // joins, and the filter leaves three rows.
        waitForShown(QStringLiteral("rule set broken"));
        QCOMPARE(payloadsOf(m_view->model()),
                 (QStringList{QStringLiteral("Proxy started on 7890"), QStringLiteral("profile Velmora applied"),
                              QStringLiteral("rule set reloaded")}));
        // A second level lets no line pass.
        m_view->findChild<CommonScaffold *>()->addKeyword(QStringLiteral("error"));
        // With "info" and "error" both set, a line would have to match both, so none of the
        // four-plus-two lines passes.
        QTRY_COMPARE(m_view->state().keywords.size(), 2);
        QCOMPARE(m_view->model().rowCount(), 0);
        // An empty filtered list switches the stack to the page named "logsEmpty".
        QCOMPARE(m_view->findChild<QStackedWidget *>()->currentWidget()->objectName(), QStringLiteral("logsEmpty"));
    }

    // A core's line may carry anything a peer or a profile sent: its tip shows it as typed.
    void aLinesTipShowsItsMarkupAsTyped()
    {
        const QString payload = QStringLiteral("dial <b>香港 01</b>: <img src=\"/dev/zero\"> refused");
        addLog(logLine(LogLevel::error, payload));
        open();
        QCOMPARE(m_view->model().rowCount(), 1);
        const QModelIndex row = m_view->model().index(0);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), payload);
        // The tip's text, as a tooltip would render it, must equal the payload: the tags and the
        // <img> stay characters.
        QCOMPARE(shownToolTip(row.data(Qt::ToolTipRole).toString()), payload);
    }

    void theSearchIgnoresCaseAndMatchesLevelNames_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        // "VELMORA" matches "Velmora", so case is ignored.
        QTest::newRow("capitals") << "VELMORA" << QStringList{QStringLiteral("profile Velmora applied")};
        // "err" appears in no payload. Only the error line's level name matches it.
        QTest::newRow("part of a level") << "err"
                                         << QStringList{QStringLiteral("dial tcp 10.0.0.1:443: connection refused")};
        QTest::newRow("nothing") << "absent" << QStringList{};
        // An empty query restores all four lines in arrival order.
        QTest::newRow("cleared") << ""
                                 << QStringList{QStringLiteral("Proxy started on 7890"),
                                                QStringLiteral("dial tcp 10.0.0.1:443: connection refused"),
                                                QStringLiteral("DNS answer slow"),
                                                QStringLiteral("profile Velmora applied")};
    }

    void theSearchIgnoresCaseAndMatchesLevelNames()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        seedMixedLines();
        open();
        // A non-empty query comes first, so every row, the cleared one included, sets text that
        // differs from the field's current text.
        search(QStringLiteral("x"));
        search(query);
        // The query reaches the page's state as soon as the text is set.
        QCOMPARE(m_view->state().query, query);
        QCOMPARE(payloadsOf(m_view->model()), shown);
    }

    void aBurstOfLinesIsOneUpdateEndingOnTheNewest()
    {
        open();
        QCOMPARE(m_view->findChild<QStackedWidget *>()->currentWidget()->objectName(), QStringLiteral("logsEmpty"));
        // The scaffold's first keyword report publishes a state of its own. It is waited out, then
        // flushed, so the spies below count only the burst.
        QTRY_VERIFY(m_view->findChild<CommonScaffold *>()->keywords().isEmpty()); // the scaffold's first report
        QCoreApplication::processEvents();
        QSignalSpy published(m_view, &LogsView::stateChanged);
        QSignalSpy inserted(&m_view->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&m_view->model(), &QAbstractItemModel::modelReset);
        for (int i = 0; i < 50; ++i)
            addLog(logLine(LogLevel::info, QStringLiteral("line %1").arg(i)));
        // Fifty adds publish nothing at once: the update is deferred by the throttler.
        QCOMPARE(published.size(), 0);
        QVERIFY(published.wait(2000));
        QCOMPARE(published.size(), 1);
        QCOMPARE(m_view->model().rowCount(), 50);
        QCOMPARE(m_view->model().lines().last().payload, QStringLiteral("line 49"));
        // Lines added to a shown list reach the view as inserted rows, not as a new list.
        addLog(logLine(LogLevel::info, QStringLiteral("line 50")));
        waitForShown(QStringLiteral("line 50"));
        QCOMPARE(reset.size(), 0);
        QCOMPARE(inserted.size(), 2);
    }

    void theLogListsCapacityDropsTheOldestRowsWithoutAReset()
    {
        m_container->notifier(logsProvider).setState(FixedList<Log>(3));
        for (int i = 0; i < 3; ++i)
            addLog(logLine(LogLevel::info, QStringLiteral("line %1").arg(i)));
        open();
        QSignalSpy removed(&m_view->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&m_view->model(), &QAbstractItemModel::modelReset);
        addLog(logLine(LogLevel::info, QStringLiteral("line 3")));
        addLog(logLine(LogLevel::info, QStringLiteral("line 4")));
        waitForShown(QStringLiteral("line 4"));
        QCOMPARE(payloadsOf(m_view->model()),
                 (QStringList{QStringLiteral("line 2"), QStringLiteral("line 3"), QStringLiteral("line 4")}));
        // Both dropped lines leave in a single rowsRemoved, since they arrive in one throttled
        // update.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(reset.size(), 0);
    }

    void followingKeepsTheEndUntilTheUserScrolls()
    {
        // 200 lines overflow the 700-pixel page, so the scroll bar has a range to follow.
        for (int i = 0; i < 200; ++i)
            addLog(logLine(LogLevel::info, QStringLiteral("line %1").arg(i)));
        open();
        QScrollBar *bar = m_view->list()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(m_view->state().autoScrollToEnd);

        addLog(logLine(LogLevel::info, QStringLiteral("line 200")));
        waitForShown(QStringLiteral("line 200"));
        QTRY_COMPARE(bar->value(), bar->maximum());

        // The user scrolls up: following stops and new lines leave the view where it is.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        // Following turns off at once, without waiting for an update.
        QVERIFY(!m_view->state().autoScrollToEnd);
        addLog(logLine(LogLevel::info, QStringLiteral("line 201")));
        waitForShown(QStringLiteral("line 201"));
        // Lets any scroll queued by the new line run before the position is checked.
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
        auto *follow = m_view->findChild<IconButton *>(QStringLiteral("logsFollow"));
        // The glyph for "not following". The press below swaps it for the other.
        QCOMPARE(follow->glyph(), char16_t(0xE25A));

        // The floating button turns following on again and goes to the end.
        QTest::mouseClick(follow, Qt::LeftButton);
        QVERIFY(m_view->state().autoScrollToEnd);
        QCOMPARE(follow->glyph(), char16_t(0xE14B));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // The page left while its list changes (the search just cleared, lines arriving meanwhile): back on the page,
    // the list sits at its end as the follow button says, with no new line needed to put it there.
    void aListThatChangedWhileAwayComesBackAtTheEnd_data()
    {
        QTest::addColumn<bool>("clearSearch");
        QTest::newRow("search cleared") << true;
        QTest::newRow("lines arrived") << false;
    }
    void aListThatChangedWhileAwayComesBackAtTheEnd()
    {
        QFETCH(bool, clearSearch);
        for (int i = 0; i < 200; ++i)
            addLog(logLine(LogLevel::info, QStringLiteral("line %1").arg(i)));
        open();
        QScrollBar *bar = m_view->list()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        if (clearSearch) {
            // Narrows the list to one row first, so clearing the search rebuilds it from 1 row to
            // 200.
            search(QStringLiteral("line 199"));
            QTRY_COMPARE(m_view->model().rowCount(), 1);
            // Cleared, and the page left before the list has been drawn again.
            search(QString());
            // Hidden before the list has been drawn again after clearing.
            m_view->hide();
        } else {
            m_view->hide();
            addLog(logLine(LogLevel::info, QStringLiteral("line 200")));
            waitForShown(QStringLiteral("line 200"));
        }
        // The throttled update and any relayout land while the page is hidden.
        QTest::qWait(300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_view->state().autoScrollToEnd);
        QCOMPARE(m_view->model().rowCount(), clearSearch ? 200 : 201);
        // Waits only for the layout to give the bar a range. The value must already be at the end,
        // with no new line to move it there.
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // Still at the end later on, so no delayed scroll moves it away.
        QTest::qWait(300);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void theExportWritesEveryLineWhateverTheFilter()
    {
        QTemporaryDir folder;
        QString offered;
        const QString destination = folder.filePath(QStringLiteral("chosen.log"));
        // The override records the offered file name and answers with the destination. Both are
        // locals, so the test waits for exported before returning.
        picker().setSaveDialog([&](QString fileName, QString) -> QCoro::Task<std::optional<QString>> {
            offered = fileName;
            co_return destination;
        });
        seedMixedLines();
        open();
        // The "error" keyword leaves one row, yet the file must hold all four.
        m_view->findChild<CommonScaffold *>()->addKeyword(QStringLiteral("error"));
        QTRY_COMPARE(m_view->model().rowCount(), 1);

        QSignalSpy exported(m_view, &LogsView::exported);
        m_view->findChild<QAbstractButton *>(QStringLiteral("logsExport"))->click();
        QTRY_COMPARE(exported.size(), 1);
        QCOMPARE(exported.first().first().toBool(), true);
        // The offered name starts with "Orvane_" and ends with ".log".
        QVERIFY(offered.startsWith(QStringLiteral("Orvane_")) && offered.endsWith(QStringLiteral(".log")));
        QFile written(destination);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Splitting on '\n' gives exactly 4 pieces: four lines and no trailing newline, which
        // would add a fifth, empty piece.
        const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].contains(QStringLiteral("Proxy started on 7890")));
        QVERIFY(lines[3].contains(QStringLiteral("profile Velmora applied")));

        // The success message, confirmed.
        QWidget *confirm = nullptr;
        // The assignment sits inside the retried check, so confirm holds the button once the
        // success message exists under m_window.
        QTRY_VERIFY((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirmButton"))));
        // Dismisses the message before cleanup destroys the window.
        QTest::mouseClick(confirm, Qt::LeftButton);
    }

    void aCancelledExportShowsNothing()
    {
        // A dialog answering nullopt stands for the user closing it without a choice.
        picker().setSaveDialog([](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        seedMixedLines();
        open();
        QSignalSpy exported(m_view, &LogsView::exported);
        m_view->findChild<QAbstractButton *>(QStringLiteral("logsExport"))->click();
        QTRY_COMPARE(exported.size(), 1);
        // The export reports false when no file was chosen.
        QCOMPARE(exported.first().first().toBool(), false);
        // Gives a late message the chance to appear before its absence is checked.
        QCoreApplication::processEvents();
        QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("confirmButton")));
    }

    // At the end of a full list the floating follow button stands below the last line, not over its time; a press
    // turns its glyph over with the kit's fade, rotation and scale.
    void theFollowButtonCoversNoLineAndTurnsItsGlyph()
    {
        // 60 lines, enough to fill the page, so the button floats over the list.
        for (int index = 0; index < 60; ++index)
            addLog(logLine(LogLevel::info, QStringLiteral("line %1").arg(index)));
        open();
        waitForShown(QStringLiteral("line 59"));
        QListView *list = m_view->list();
        QTRY_COMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        auto *follow = m_view->findChild<IconButton *>(QStringLiteral("logsFollow"));
        const QRect button(follow->mapTo(m_view, QPoint(0, 0)), follow->size());
        const QRect last = list->visualRect(m_view->model().index(m_view->model().rowCount() - 1));
        const QRect viewport(list->viewport()->mapTo(m_view, QPoint(0, 0)), list->viewport()->size());
        // The last row, mapped into the page and clipped to the viewport.
        const QRect lastOnPage =
            QRect(list->viewport()->mapTo(m_view, last.topLeft()), last.size()).intersected(viewport);
        // Equal heights mean the last row is wholly inside the viewport, not cut at its bottom.
        QCOMPARE(lastOnPage.height(), last.height());
        QVERIFY2(!lastOnPage.intersects(button), "the follow button covers the last line");

        const char16_t following = follow->glyph();
        follow->click();
        // Right after the press the glyph has already changed while the turn is still running.
        QVERIFY(follow->isSwitching());
        QVERIFY(follow->glyph() != following);
        QTRY_VERIFY(!follow->isSwitching());
        // The press made at the end turned following off.
        QVERIFY(!m_view->state().autoScrollToEnd);
    }

    // Every level's line reads on the page in either theme, selected or not: its colour keeps 3:1 on what it
    // stands on, as the line cards' delays do.
    void everyLevelReadsOnItsSurface_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("selected");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("light, selected") << false << true;
        QTest::newRow("dark, selected") << true << true;
    }
    void everyLevelReadsOnItsSurface()
    {
        QFETCH(bool, dark);
        QFETCH(bool, selected);
        // The theme is global, which is why the end of the test goes back to light.
        useTheme(dark);
        for (const LogLevel level :
             {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::silent})
            addLog(logLine(level, QStringLiteral("MMMMMMMM %1").arg(enumName(level))));
        open(600);
        QListView *list = m_view->list();
        // Selects every row, so each one sits on the selection's tint.
        if (selected)
            list->selectAll();
        QCoreApplication::processEvents();
        // The page, not the list alone: the list lets the page's surface through.
        const QImage shot = m_view->grab().toImage();
        const ColorScheme &scheme = Theme::current().scheme();
        // Selected rows sit on surface blended toward primary by 30/255, about 0.118. Unselected
        // rows sit on surface itself.
        const QColor under =
            selected ? ColorExtension::lerp(scheme.surface, scheme.primary, 30 / 255.0) : scheme.surface;
        for (int row = 0; row < m_view->model().rowCount(); ++row) {
            const QModelIndex index = m_view->model().index(row);
            const QRect payload = LogItemDelegate::payloadRect(list->visualRect(index));
            // The payload's rectangle is mapped from the viewport into the grab of the page and
            // measured against that background.
            const double contrast =
                bestContrastIn(shot, QRect(list->viewport()->mapTo(m_view, payload.topLeft()), payload.size()), under);
            QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("%1: %2:1")
                                                     .arg(index.data(LogsListModel::LevelRole).toString())
                                                     .arg(contrast, 0, 'f', 2)));
        }
        useTheme(false);
    }

    // A click beside the chip selects the line for a copy, which takes its whole payload: the rows are painted, so
    // the selection stands for selectable text.
    void aClickBesideTheChipSelectsTheLineForACopy()
    {
        addLog(logLine(LogLevel::info, QStringLiteral("first line")));
        addLog(logLine(LogLevel::warning, QStringLiteral("a warning\nwith a second line")));
        open();
        QListView *list = m_view->list();
        const QRect line = list->visualRect(m_view->model().index(1));
        // The click lands on the payload's centre, away from the chip, so no keyword is added.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LogItemDelegate::payloadRect(line).center());
        QCOMPARE(m_view->state().keywords, QStringList());
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        QTest::keySequence(list, QKeySequence::Copy);
        // The copy takes the whole payload, its newline and second line included.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a warning\nwith a second line"));
    }

    // Assistive technology names every button of the page, the follow button by what a press does in each state.
    void everyButtonReadsByItsName()
    {
        open();
        auto *follow = m_view->findChild<IconButton *>(QStringLiteral("logsFollow"));
        QStringList names;
        // The name is read before each press: first in the following state, then after one press.
        // The second press restores following.
        for (int press = 0; press < 2; ++press) {
            const QList<AccessibleNode> tree = accessibleTree(m_view);
            // Every button of the page must carry a name, in both states.
            QCOMPARE(unnamedButtons(tree), QStringList());
            names << QAccessible::queryAccessibleInterface(follow)->text(QAccessible::Name);
            follow->click();
        }
        QCOMPARE(names, (QStringList{QStringLiteral("停止自动滚动"), QStringLiteral("自动滚动")}));
    }

    void grabs()
    {
        // Defines folder as the place the grabs are saved.
        ORVANE_GRABS_FOLDER(folder, "support-pages");
        for (const bool dark : {false, true}) {
            useTheme(dark);
            for (const int width : {400, 1200}) {
                // Called by hand for a fresh container and page per grab. QTest still runs
                // cleanup() once after this slot.
                cleanup();
                init();
                seedMixedLines();
                addLog(logLine(LogLevel::debug,
                               QStringLiteral("a very long debug line that does not fit into a narrow window and is "
                                              "cut with an ellipsis at its end while the tooltip holds all of it")));
                open(width);
                QCoreApplication::processEvents();
                // The first arg fills %1 and %2, the second fills %3. Dark at 400 gives
                // "<folder>/logs_dark_400.png".
                m_view->grab().save(QStringLiteral("%1/logs_%2_%3.png")
                                        .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                        .arg(width));
            }
        }
        useTheme(false);
        // Light theme, no lines: the empty state at 400 pixels.
        cleanup();
        init();
        open(400);
        m_view->grab().save(folder + QStringLiteral("/logs_empty_light_400.png"));
    }
};

// Builds the test executable's main for LogsViewTest.
ORVANE_QTEST_MAIN(tst_logs_view, LogsViewTest)
#include "tst_logs_view.moc"
