/*
 * Builds the logs page and keeps its shown lines in step with logsProvider. Every change of lines,
 * filter or follow switch goes through publish or publishFilteredAside, and both end in showLines.
 * showLines stores the state, hands the filtered list to LogsListModel, picks the list or the
 * empty state and updates the follow button and the scroll box. New provider snapshots are kept in
 * m_latest and applied through a throttled call keyed by FunctionTag::logs. m_generation is raised
 * by every publication, so a worker's filter result that comes back after a newer publication is
 * dropped.
 */
#include "screens/logs/logs_view.h"

#include "app/data_management.h"
#include "app/global_state.h"
#include "app/safe_run.h"
#include "common/throttler.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/logs/log_item_delegate.h"
#include "screens/logs/logs_list_model.h"
#include "widgets/common_button.h"
#include "widgets/empty_states.h"
#include "widgets/scaffold.h"
#include "widgets/scroll_helpers.h"

#include <QClipboard>
#include <QCoroCore>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

constexpr char16_t saveAsIcon = 0xEB60;
constexpr char16_t blockIcon = 0xE14B;
constexpr char16_t verticalAlignTopIcon = 0xE25A;

// Copies the fixed list into a QList in its own index order; the state, the filter and the model
// all work on QList.
QList<Log> listOf(const FixedList<Log> &logs)
{
    QList<Log> lines;
    lines.reserve(qsizetype(logs.size()));
    for (std::size_t index = 0; index < logs.size(); ++index)
        lines.append(logs[index]);
    return lines;
}

} // namespace

LogsView::LogsView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_latest(container.read(logsProvider))
{
    setObjectName(QStringLiteral("logsView"));
    m_model = new LogsListModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("logsList"));
    m_list->setModel(m_model);
    // Lets the view take one row's height for all rows; the delegate's sizeHint ignores the row,
    // so this holds.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    auto *delegate = new LogItemDelegate(m_list);
    m_list->setItemDelegate(delegate);
    BaseScrollBehavior::install(m_list);
    connect(delegate, &LogItemDelegate::levelTapped, this,
            [this](const QString &level) { m_scaffold->addKeyword(level); });
    // WidgetShortcut: the copy key acts only while the list itself has focus.
    auto *copy = new QShortcut(QKeySequence::Copy, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &LogsView::copySelection);
    // The box's callback turns following off through setAutoScrollToEnd, and so through a full
    // publication, just as the button does.
    m_scrollBox = new ScrollToEndBox(m_list, [this] { setAutoScrollToEnd(false); });

    const QString title = appLocalizations().logs();
    auto *empty = new NullStatus(appLocalizations().nullTip(title), new StarIllustration(StarIllustration::Kind::log));
    empty->setObjectName(QStringLiteral("logsEmpty"));
    m_body = new QStackedWidget;
    m_body->addWidget(m_list);
    m_body->addWidget(empty);

    auto *exportButton = new IconButton(saveAsIcon);
    exportButton->setObjectName(QStringLiteral("logsExport"));
    exportButton->setToolTip(appLocalizations().exportLogs());
    connect(exportButton, &QAbstractButton::clicked, this, &LogsView::handleExport);
    m_followButton = new IconButton(blockIcon);
    m_followButton->setObjectName(QStringLiteral("logsFollow"));
    m_followButton->setStyle(IconButton::Style::filled);
    connect(m_followButton, &QAbstractButton::clicked, this, [this] { setAutoScrollToEnd(!m_state.autoScrollToEnd); });

    CommonScaffold::Options options{
        .title = title,
        .actions = {exportButton},
        .floatingActionButton = m_followButton,
        .searchState = AppBarSearchState{.onSearch = [this](const QString &query) { onSearch(query); }},
        .onKeywords = [this](const QStringList &keywords) { onKeywordsUpdate(keywords); },
    };
    m_scaffold = new CommonScaffold(m_body, std::move(options));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // Following is set before the first publication, and the list is scrolled once its rows exist,
    // so the page opens on the newest line.
    m_scrollBox->setFollow(true);
    LogsState initial = m_state;
    initial.logs = listOf(m_latest);
    // publish, not the throttled path, so the rows are in the model before scrollToBottom runs.
    publish(std::move(initial));
    m_list->scrollToBottom();
    m_subscriptions.push_back(container.listen(logsProvider, [this](const FixedList<Log> &logs) {
        // A new snapshot is compared with the shown one only when the window closes: one comparison per window
        // instead of one per line.
        if (logs == m_latest)
            return;
        m_latest = logs;
        updateLogsThrottler();
    }));
}

LogsView::~LogsView() = default;

void LogsView::updateLogsThrottler()
{
    // The throttled call may run after the page is gone; the QPointer turns it into a no-op then.
    QPointer<LogsView> alive(this);
    throttler().call(
        FunctionTag::logs,
        [alive] {
            if (!alive)
                return;
            // m_latest is read when the call runs, not when it was scheduled, so the snapshot
            // shown is whichever one is latest at that moment.
            QList<Log> latest = listOf(alive->m_latest);
            // Equal lines publish nothing: no model work and no stateChanged.
            if (latest == alive->m_state.logs)
                return;
            LogsState next = alive->m_state;
            next.logs = std::move(latest);
            alive->publishFilteredAside(std::move(next));
        },
        std::chrono::milliseconds(kUpdateWindowMs));
}

void LogsView::onSearch(const QString &query)
{
    LogsState next = m_state;
    next.query = query;
    publish(std::move(next));
}

void LogsView::onKeywordsUpdate(const QStringList &keywords)
{
    LogsState next = m_state;
    next.keywords = keywords;
    publish(std::move(next));
}

void LogsView::setAutoScrollToEnd(bool follow)
{
    if (follow == m_state.autoScrollToEnd)
        return;
    LogsState next = m_state;
    next.autoScrollToEnd = follow;
    publish(std::move(next));
}

void LogsView::publishFilteredAside(LogsState state)
{
    // Without keywords or a query, publish shows the lines synchronously.
    if (state.keywords.isEmpty() && state.query.isEmpty())
        return publish(std::move(state));
    // A filter over 100,000 lines takes tens of milliseconds: a worker runs it, and a result overtaken by another
    // publication meanwhile is dropped.
    const int generation = ++m_generation;
    // The watcher is a child of the page, so it goes with the page if the worker ends later; the
    // worker gets its own copy of `state` and reads no member.
    auto *watcher = new QFutureWatcher<QList<Log>>(this);
    connect(watcher, &QFutureWatcher<QList<Log>>::finished, this, [this, watcher, generation, state] {
        watcher->deleteLater();
        // Any publication since this one started raised m_generation, so a mismatch means the
        // result is older than what is shown.
        if (generation == m_generation)
            showLines(state, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([state] { return LogsStateExt::list(state); }));
}

void LogsView::publish(LogsState state)
{
    // Raising the generation here is what makes a filter result still in flight stale.
    ++m_generation;
    QList<Log> shown = LogsStateExt::list(state);
    showLines(std::move(state), std::move(shown));
}

void LogsView::showLines(LogsState state, QList<Log> shown)
{
    m_state = std::move(state);
    m_model->setLines(std::move(shown));
    // Index 0 is the list and 1 the empty state, in the order they were added.
    m_body->setCurrentIndex(m_model->rowCount() > 0 ? 0 : 1);
    m_followButton->switchGlyph(m_state.autoScrollToEnd ? blockIcon : verticalAlignTopIcon);
    m_followButton->setToolTip(m_state.autoScrollToEnd ? QStringLiteral("停止自动滚动") : QStringLiteral("自动滚动"));
    m_scrollBox->setFollow(m_state.autoScrollToEnd);
    // m_revision grows with every showing, so the box is handed a new value even when the lines
    // did not change.
    m_scrollBox->setData(++m_revision);
    Q_EMIT stateChanged();
}

void LogsView::handleExport()
{
    // The coroutine checks a QPointer after its await, since the page may be closed while the
    // export runs; the success message goes through globalState and is shown even then.
    auto run = [](LogsView *view) -> QCoro::Task<void> {
        QPointer<LogsView> alive(view);
        ProviderContainer &container = view->m_container;
        // Built apart from the co_await: this compiler mishandles temporaries in its operands.
        std::function<QCoro::Task<bool>()> exporting = [&container] { return DataManagement::exportLogs(container); };
        QCoro::Task<std::optional<bool>> running =
            safeRun<bool>(std::move(exporting), SafeRunOptions{.title = appLocalizations().exportLogs()});
        const std::optional<bool> written = co_await std::move(running);
        if (alive)
            Q_EMIT alive->exported(written.value_or(false));
        if (written.value_or(false)) {
            QCoro::Task<std::optional<bool>> showing =
                globalState().showMessage(appLocalizations().exportSuccess(), appLocalizations().tip());
            co_await std::move(showing);
        }
    };
    // QCoro::connect runs the task with this page as context and an empty callback; the coroutine
    // does all the work.
    QCoro::connect(run(this), this, [] {});
}

void LogsView::copySelection() const
{
    QStringList lines;
    // A row's display text is the full payload, not the elided first line that was painted, so a
    // copy keeps multi-line payloads whole.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    for (const QModelIndex &row : rows)
        lines.append(row.data().toString());
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}
