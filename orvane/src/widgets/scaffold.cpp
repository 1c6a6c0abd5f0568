/*
 * Builds the page frame declared in scaffold.h and runs the app bar's state. The constructor
 * stacks the app bar, loading line, keyword area and body in one column, and parents the floating
 * button on top, outside the layout. Without a custom app bar it also creates the back, search and
 * close buttons and a pop scope. Search mode lives only in m_searchState: a present query means
 * searching. Each change to that state goes through updateAppBar, which derives every button's
 * visibility and the back block from it. Show and resize events repeat the scroll watching and the
 * floating button's placement.
 */
#include "widgets/scaffold.h"

#include "l10n/app_localizations.h"
#include "widgets/common_button.h"
#include "widgets/cs_close_log.h"
#include "widgets/navigator.h"
#include "widgets/pop_scope.h"
#include "widgets/small_elements.h"
#include "widgets/theme.h"
#include "widgets/wrap_layout.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

// Each action keeps its size hint and is centred vertically. Three actions give a,4,b,4,c,8, and
// an empty list still gives a row holding only the trailing 8.
QWidget *genActions(const QList<QWidget *> &actions)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("actions"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < actions.size(); ++i) {
        if (i > 0)
            layout->addSpacing(4);
        layout->addWidget(actions[i], 0, Qt::AlignVCenter);
    }
    layout->addSpacing(8);
    return row;
}

// The app bar's surface: the page's colour, or in search mode white (light) or 0xFF212121 (dark).
class CommonScaffold::AppBar : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by updateAppBar before each repaint request. While it is false the bar paints nothing,
    // so the scaffold's own background shows through.
    bool searching = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!searching)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), Theme::current().isDark() ? QColor::fromRgba(0xFF212121) : QColor(Qt::white));
    }
};

// With customAppBar, every app-bar member (m_appBar, m_back, m_actions, m_loadingBar,
// m_searchScope and the rest) stays null. The methods that touch them either check first or are
// reached only through the built bar's buttons.
CommonScaffold::CommonScaffold(QWidget *body, Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_body(body), m_keywordArea(new QWidget),
      m_keywordLayout(new WrapLayout(8, 8, m_keywordArea)), m_searchState(m_options.searchState)
{
    setObjectName(QStringLiteral("commonScaffold"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_options.customAppBar) {
        column->addWidget(m_options.customAppBar);
    } else {
        auto *appBar = new AppBar;
        m_appBar = appBar;
        appBar->setObjectName(QStringLiteral("appBar"));
        appBar->setFixedHeight(kAppBarHeight);
        auto *row = new QHBoxLayout(appBar);
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(0);
        m_back = new IconButton(Icons::arrowBack);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setToolTip(appLocalizations().back());
        connect(m_back, &QAbstractButton::clicked, this, &CommonScaffold::pressBack);
        row->addWidget(m_back);
        row->addSpacing(12);
        if (m_options.titleWidget) {
            row->addWidget(m_options.titleWidget, 1);
        } else {
            m_title = new QLabel(m_options.title);
            m_title->setObjectName(QStringLiteral("title"));
            m_title->setTextFormat(Qt::PlainText);
            // The lambda captures the label rather than this, and the label is the connection's
            // context, so the connection ends when the label is destroyed.
            const auto restyle = [title = m_title] {
                title->setFont(Theme::current().text(TypeRole::titleLarge).font);
            };
            connect(&Theme::current(), &Theme::changed, m_title, restyle);
            restyle();
            row->addWidget(m_title, 1);
        }
        m_searchButton = new IconButton(Icons::search);
        m_searchButton->setObjectName(QStringLiteral("searchButton"));
        m_searchButton->setToolTip(appLocalizations().search());
        connect(m_searchButton, &QAbstractButton::clicked, this, &CommonScaffold::openSearch);
        m_closeButton = new IconButton(Icons::close);
        m_closeButton->setObjectName(QStringLiteral("closeButton"));
        m_closeButton->setToolTip(appLocalizations().cancel());
        connect(m_closeButton, &QAbstractButton::clicked, this, &CommonScaffold::pressClose);
        row->addWidget(genActions({m_searchButton}));
        m_actions = genActions(m_options.actions);
        row->addWidget(m_actions);
        row->addWidget(genActions({m_closeButton}));
        column->addWidget(appBar);

        m_loadingBar = new QProgressBar;
        m_loadingBar->setObjectName(QStringLiteral("loadingBar"));
        // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
        m_loadingBar->setRange(0, 0);
        m_loadingBar->setTextVisible(false);
        m_loadingBar->setFixedHeight(2);
        m_loadingBar->hide();
        column->addWidget(m_loadingBar);

        // The scope is enabled only while searching (see updateAppBar). A pop request then leaves
        // the search and answers false, so the page stays; true lets the pop go ahead.
        m_searchScope = new CommonPopScope(appBar, [this]() -> QCoro::Task<bool> {
            if (!isSearching())
                co_return true;
            handleExitSearching();
            co_return false;
        });
    }

    m_keywordArea->setObjectName(QStringLiteral("keywords"));
    m_keywordLayout->setContentsMargins(16, 16, 16, 16);
    m_keywordArea->hide();
    column->addWidget(m_keywordArea);
    // Only the body takes spare height. The keyword area is hidden until a keyword exists and then
    // takes only its own height.
    column->addWidget(body, 1);

    if (m_options.floatingActionButton) {
        // The button is a child, not a layout item. placeFab positions it at each show and resize,
        // and raise keeps it above the body.
        m_options.floatingActionButton->setParent(this);
        m_options.floatingActionButton->raise();
    }
    // A fixed background is filled through the palette, and paintEvent then skips its surface
    // fill, so only one of the two paints.
    if (m_options.background) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, *m_options.background);
        setPalette(palette);
        setAutoFillBackground(true);
    }
    // watchScrolling searches m_body, so body must not be null. rebuildKeywords here schedules
    // onKeywords once, even when there are no keywords.
    updateAppBar();
    rebuildKeywords();
    watchScrolling();
}

CommonScaffold::~CommonScaffold() = default;

CommonScaffold *CommonScaffold::of(const QWidget *widget)
{
    // The search starts at the parent, so a scaffold passed in yields the scaffold around it, not
    // itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *scaffold = qobject_cast<CommonScaffold *>(w))
            return scaffold;
    return nullptr;
}

bool CommonScaffold::isSearching() const
{
    // A present query counts even when it is empty: openSearch sets an empty query, and leaving
    // the search sets none.
    return m_searchState && m_searchState->query.has_value();
}

void CommonScaffold::makeSearchField()
{
    // The field is made once and afterwards only shown or hidden, so its connection survives
    // leaving and re-entering the search.
    if (m_searchField)
        return;
    m_searchField = new QLineEdit(m_appBar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setFrame(false);
    m_searchField->setFont(Theme::current().text(TypeRole::titleLarge).font);
    m_searchField->setPlaceholderText(appLocalizations().search());
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Every keystroke reaches onSearch. clearSearch blocks this signal so that clearing is
    // reported only once.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_searchState && m_searchState->onSearch)
            m_searchState->onSearch(text);
    });
    // In the title's place, which it takes while searching.
    auto *row = static_cast<QHBoxLayout *>(m_appBar->layout());
    QWidget *title = m_title ? m_title : m_options.titleWidget;
    // The field goes right after the title, which updateAppBar hides meanwhile, so it takes the
    // title's slot and stretch. The tab order puts it straight after the back button.
    row->insertWidget(row->indexOf(title) + 1, m_searchField, 1);
    QWidget::setTabOrder(m_back, m_searchField);
}

void CommonScaffold::updateAppBar()
{
    if (!m_appBar)
        return;
    const bool searching = isSearching();
    static_cast<AppBar *>(m_appBar)->searching = searching;
    m_appBar->update();
    const Navigator *navigator = Navigator::of(this);
    // The navigator must allow a pop and also have this scaffold's page on top, so a scaffold on a
    // covered page does not count as poppable.
    const bool canPop = navigator && navigator->canPop() && navigator->pageOf(this) == navigator->currentPage();
    m_back->setVisible(searching || bool(m_options.backAction) || CommonScaffoldBackActionProvider::of(this) || canPop);
    if (m_title)
        m_title->setVisible(!searching);
    if (m_options.titleWidget)
        m_options.titleWidget->setVisible(!searching);
    if (searching)
        makeSearchField();
    if (m_searchField)
        m_searchField->setVisible(searching);
    // The search button needs a search state both now and in the options given at construction. A
    // page built without one never offers search, even after setSearchState.
    m_searchButton->setVisible(!searching && m_searchState.has_value() && m_options.searchState.has_value());
    m_actions->setVisible(!searching);
    m_closeButton->setVisible(searching);
    m_searchScope->setEnabled(searching);
    // The back block is made on entering the search and kept until leaving it. Without a navigator
    // it gets a null writer.
    if (searching && !m_backBlock)
        m_backBlock = std::make_unique<SystemBackBlock>(navigator ? navigator->backBlockWriter() : nullptr);
    else if (!searching)
        m_backBlock.reset();
}

void CommonScaffold::setSearchState(std::optional<AppBarSearchState> searchState)
{
    // Two absent states are equal, and two present ones are equal when onSearch and query match.
    // autoAddSearch is not compared, so a state that differs only there is ignored.
    const bool same = searchState.has_value() == m_searchState.has_value() &&
                      (!searchState || (searchState->onSearch == m_searchState->onSearch &&
                                        searchState->query == m_searchState->query));
    if (same)
        return;
    m_searchState = std::move(searchState);
    updateAppBar();
}

void CommonScaffold::openSearch()
{
    if (!m_searchState)
        return;
    m_searchState = AppBarSearchState{.onSearch = m_searchState->onSearch, .autoAddSearch = true, .query = QString()};
    updateAppBar();
    m_searchField->setFocus(Qt::OtherFocusReason);
}

void CommonScaffold::clearSearch()
{
    if (m_searchField) {
        const QSignalBlocker blocker(m_searchField);
        m_searchField->clear();
    }
    if (m_searchState && m_searchState->onSearch)
        m_searchState->onSearch(QString());
}

void CommonScaffold::pressClose()
{
    // Close works in two steps. With text in the field it only empties the field and the search
    // stays open. With an empty field it drops the query, which ends the search without any
    // onSearch call.
    if (m_searchField && !m_searchField->text().isEmpty()) {
        clearSearch();
        return;
    }
    if (m_searchState)
        m_searchState = AppBarSearchState{.onSearch = m_searchState->onSearch, .autoAddSearch = true};
    updateAppBar();
}

void CommonScaffold::handleExitSearching()
{
    if (!isSearching())
        return;
    // The field is cleared while m_searchState still holds onSearch, so the empty-string notice
    // reaches the page before the state is reset.
    clearSearch();
    m_searchState = AppBarSearchState{.onSearch = m_searchState->onSearch, .autoAddSearch = true};
    updateAppBar();
}

void CommonScaffold::pressBack()
{
    if (isSearching()) {
        handleExitSearching();
        return;
    }
    // The scaffold's own back action wins; otherwise the nearest provider's is used. A provider
    // therefore serves only scaffolds that were given none.
    std::function<void()> backAction = m_options.backAction;
    if (!backAction) {
        if (auto *provider = CommonScaffoldBackActionProvider::of(this))
            backAction = provider->backAction();
    }
    if (backAction) {
        QPointer<CommonScaffold> self(this);
        csCloseLog(QStringLiteral("诊断：卡死时最后一条编号即卡死发生处"));
        csCloseLog(QStringLiteral("1: onPressed 进入"));
        if (!self)
            return;
        csCloseLog(QStringLiteral("2: 即将调用 backAction"));
        // Once a back action has run, the navigator is not asked to pop: the action alone decides
        // what back does.
        backAction();
        csCloseLog(QStringLiteral("3: backAction 已返回"));
        csCloseLog(QStringLiteral("5: onPressed 返回"));
        return;
    }
    // With no back action at all, back falls to the navigator's maybePop, and its result is
    // discarded.
    if (Navigator *navigator = Navigator::of(this))
        (void)navigator->maybePop();
}

void CommonScaffold::setActions(QList<QWidget *> actions)
{
    // Under a custom app bar there is no actions row, so the call does nothing.
    if (!m_actions)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_appBar->layout());
    QWidget *replacement = genActions(actions);
    // The layout gives the old actions' item back to be deleted.
    delete row->replaceWidget(m_actions, replacement);
    // The old row is deleted along with its action widgets, which the layout made its children.
    delete m_actions;
    m_actions = replacement;
    // updateAppBar is not called here, so the new row's visibility is set to follow the search
    // directly.
    m_actions->setVisible(!isSearching());
}

void CommonScaffold::setLoading(bool loading)
{
    // The flag is stored even without a loading bar, so isLoading still answers under a custom app
    // bar.
    m_loading = loading;
    if (m_loadingBar)
        m_loadingBar->setVisible(loading);
}

void CommonScaffold::addKeyword(const QString &keyword)
{
    // A duplicate is ignored, so it causes no rebuild and no signal.
    if (m_keywords.contains(keyword))
        return;
    QStringList next = m_keywords;
    next.append(keyword);
    setKeywords(std::move(next));
}

void CommonScaffold::setKeywords(QStringList keywords)
{
    m_keywords = std::move(keywords);
    rebuildKeywords();
    Q_EMIT keywordsChanged(m_keywords);
}

void CommonScaffold::rebuildKeywords()
{
    // Every chip is deleted and made again from m_keywords, so the chips always match the list and
    // its order.
    while (QLayoutItem *item = m_keywordLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &keyword : m_keywords) {
        auto *chip = new CommonChip(keyword, ChipType::deletable, [this, keyword] {
            QStringList next = m_keywords;
            if (next.removeOne(keyword))
                // After the click that asked for it: the chip itself goes with the rebuild.
                QTimer::singleShot(0, this, [this, next] { setKeywords(next); });
        });
        chip->setObjectName(QStringLiteral("keywordChip"));
        m_keywordLayout->addWidget(chip);
    }
    m_keywordArea->setVisible(!m_keywords.isEmpty());
    if (m_options.onKeywords)
        QTimer::singleShot(0, this, [this] { m_options.onKeywords(m_keywords); });
}

void CommonScaffold::watchScrolling()
{
    // The body's scroll areas: scrolling towards the end folds the floating button, back towards the start
    // unfolds it.
    QList<QAbstractScrollArea *> areas = m_body->findChildren<QAbstractScrollArea *>();
    // When the body itself is a scroll area, it counts too and comes first.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_body))
        areas.prepend(area);
    for (QAbstractScrollArea *area : areas) {
        // This runs again at every show to pick up areas added later, so areas already watched are
        // skipped.
        if (m_watched.contains(area))
            continue;
        m_watched.append(area);
        // Each area keeps its last value in its own shared int. From 100 to 140 the button folds,
        // from 140 to 120 it unfolds, and an equal value changes nothing.
        auto last = std::make_shared<int>(area->verticalScrollBar()->value());
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, last](int value) {
            if (value != *last)
                setFabExtended(value < *last);
            *last = value;
        });
    }
}

void CommonScaffold::setFabExtended(bool extended)
{
    // The signal fires only on a real change, and the state starts out extended.
    if (m_fabExtended == extended)
        return;
    m_fabExtended = extended;
    Q_EMIT fabExtendedChanged(extended);
}

void CommonScaffold::placeFab()
{
    QWidget *fab = m_options.floatingActionButton;
    if (!fab)
        return;
    const QSize size = fab->sizeHint();
    // The button sits 16 from the right and from the bottom. In a 400 x 800 scaffold, a 56 x 56
    // hint gives x = 328 and y = 728.
    fab->setGeometry(width() - 16 - size.width(), height() - 16 - size.height(), size.width(), size.height());
    fab->raise();
    // The room below the lists is worked out again at each placement, from the button's current
    // hint.
    keepRoomForFab();
}

void CommonScaffold::keepRoomForFab()
{
    // A scrolled list of the body ends with room for the floating button, so that its last row can scroll clear.
    constexpr char roomProperty[] = "orvaneFabRoom";
    // A 56-high button with 16 above and 16 below needs 88.
    const int room = m_options.floatingActionButton->sizeHint().height() + 2 * 16;
    for (QAbstractScrollArea *area : std::as_const(m_watched)) {
        auto *scroll = qobject_cast<QScrollArea *>(area);
        QWidget *content = scroll ? scroll->widget() : nullptr;
        if (!content) {
            // A list has no scrolled margin: its rows stop above the button's band instead.
            if (qobject_cast<QAbstractItemView *>(area) && area->property(roomProperty).toInt() != room) {
                const QString rule = QStringLiteral("\nQAbstractScrollArea { padding-bottom: %1px; }");
                QString sheet = area->styleSheet();
                // The rule added last time is found through the stored room and removed before the
                // new one is appended, so the sheet holds one such rule. On the first pass the
                // stored room reads 0.
                sheet.remove(rule.arg(area->property(roomProperty).toInt()));
                area->setStyleSheet(sheet + rule.arg(room));
                area->setProperty(roomProperty, room);
            }
            continue;
        }
        const int kept = content->property(roomProperty).toInt();
        if (kept == room)
            continue;
        QMargins margins = content->contentsMargins();
        // Only the difference is applied, so the content's own margin is kept. A bottom of 10 with
        // nothing kept becomes 98 for a room of 88; a later room of 72 makes it 98 - 88 + 72 = 82.
        margins.setBottom(margins.bottom() - kept + room);
        content->setContentsMargins(margins);
        content->setProperty(roomProperty, room);
    }
}

void CommonScaffold::paintEvent(QPaintEvent *)
{
    if (m_options.background)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().scheme().surface);
}

void CommonScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button is outside the layout, so it is placed again on every resize or it would keep its
    // old corner.
    placeFab();
}

void CommonScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back and pop depend on which navigator and provider sit above the scaffold, and that can
    // change after construction, so visibility is worked out again at show.
    updateAppBar();
    watchScrolling();
    placeFab();
}

BaseScaffold::BaseScaffold(const QString &title, QList<QWidget *> actions, QWidget *body, QWidget *parent)
    : CommonScaffold(body, {.title = title, .actions = std::move(actions)}, parent)
{
}

// The provider is parented to owner, so it lives as long as owner does and is found as one of
// owner's direct children.
CommonScaffoldBackActionProvider::CommonScaffoldBackActionProvider(QWidget *owner, std::function<void()> backAction)
    : QObject(owner), m_backAction(std::move(backAction))
{
}

CommonScaffoldBackActionProvider *CommonScaffoldBackActionProvider::of(const QWidget *widget)
{
    // The search starts at the widget itself and checks only the direct children of each ancestor,
    // so a provider inside a sibling subtree is never found.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *provider = w->findChild<CommonScaffoldBackActionProvider *>(QString(), Qt::FindDirectChildrenOnly))
            return provider;
    return nullptr;
}
