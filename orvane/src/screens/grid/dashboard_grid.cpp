/*
 * Runs the dashboard grid as a live card. A subscription to dashboardStateProvider feeds
 * showState(), which fills m_body with either a GridLayout of cards (normal mode) or a SuperGrid
 * (edit mode). Each built card widget is recorded in m_cardValues with its DashboardWidget value,
 * so the shown order can be read back from the widgets. handleUpdateIsEdit() toggles the mode,
 * saving first when it leaves. handleSave() waits for the SuperGrid to settle and writes its order
 * into the app settings. The open add sheet's body is kept in m_sheet, so refreshAddable() can
 * update what it offers after each save.
 */
#include "screens/grid/dashboard_grid.h"

#include "app/guarded_zone.h"
#include "common/num_ext.h"
#include "enum/enum_ext.h"
#include "l10n/app_localizations.h"
#include "providers/layout_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/grid/add_dashboard_widget_modal.h"
#include "screens/grid/dashboard_card_factory.h"
#include "screens/grid/dashboard_cards.h"
#include "widgets/card_grid.h"
#include "widgets/common_button.h"
#include "widgets/pop_scope.h"
#include "widgets/sheets.h"
#include "widgets/super_grid.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr char16_t addCircleIcon = 0xE147;
constexpr char16_t saveIcon = 0xE161;

// These are the same four values that effectiveDashboardWidgets() removes, so the add sheet never
// offers a card the grid would drop.
bool neverInGrid(DashboardWidget value)
{
    return value == DashboardWidget::tunButton || value == DashboardWidget::outboundMode ||
           value == DashboardWidget::outboundModeV2 || value == DashboardWidget::systemProxyButton;
}

} // namespace

DashboardGrid::DashboardGrid(ProviderContainer &container, QWidget *parent)
    : LiveCard(container, parent), m_actions(new QWidget), m_add(new IconButton(addCircleIcon)),
      m_save(new IconButton(saveIcon)), m_body(new QWidget)
{
    setObjectName(QStringLiteral("dashboardGrid"));
    m_add->setObjectName(QStringLiteral("addCardsButton"));
    m_add->setToolTip(appLocalizations().add());
    m_save->setObjectName(QStringLiteral("saveCardsButton"));
    m_save->setToolTip(QStringLiteral("保存"));
    connect(m_add, &QAbstractButton::clicked, this, [this] { runGuarded(showAddWidgetsModal()); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { runGuarded(handleUpdateIsEdit()); });
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addStretch(1);
    actions->addWidget(m_add);
    actions->addWidget(m_save);
    m_actions->hide();
    new QVBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_actions);
    column->addWidget(m_body);
}

DashboardGrid::~DashboardGrid() = default;

int DashboardGrid::columnCount(double contentWidth)
{
    // The count is always a multiple of 4 and at least 8. For example, width 1000 gives ceil(3.57)
    // = 4, so 16 columns; width 500 gives 2, so max(8, 8) = 8.
    return std::max(8, 4 * int(std::ceil(contentWidth / 280.0)));
}

std::vector<Subscription> DashboardGrid::watch()
{
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(container().listen(
        dashboardStateProvider,
        [this](const DashboardState &state) { showState(state.dashboardWidgets, state.contentWidth); },
        FireImmediately::yes));
    return subscriptions;
}

QList<DashboardWidget> DashboardGrid::shownCards() const
{
    // m_superGrid is a QPointer, so it turns null once clearBody() deletes the edit grid. Outside
    // edit mode m_shown is the order. In edit mode the SuperGrid's items are mapped back through
    // m_cardValues, so drags and deletions show up.
    if (!m_superGrid)
        return m_shown;
    QList<DashboardWidget> cards;
    for (const GridItem &item : m_superGrid->items())
        cards.append(m_cardValues.value(item.card));
    return cards;
}

QList<DashboardWidget> DashboardGrid::addableCards() const
{
    const QList<DashboardWidget> shown = shownCards();
    QList<DashboardWidget> addable;
    for (const DashboardWidget value : enumValues<DashboardWidget>()) {
        if (!neverInGrid(value) && !shown.contains(value) && DashboardWidgetExt::isOffered(value))
            addable.append(value);
    }
    return addable;
}

void DashboardGrid::showState(const QList<DashboardWidget> &stored, double contentWidth)
{
    const QList<DashboardWidget> shown = effectiveDashboardWidgets(stored);
    const int columns = columnCount(contentWidth);
    if (m_editing) {
        // The editable grid keeps its own order while it lives; a new width lays it out again.
        if (columns != m_columns) {
            m_columns = columns;
            // The current order is read from the old edit grid before buildEdit() deletes it, so a
            // width change keeps an unsaved reorder.
            m_shown = shownCards();
            buildEdit();
        }
        // Any state change in edit mode refreshes the addable list, because each save changes the
        // stored list.
        refreshAddable();
        return;
    }
    // A width change alone only re-columns the existing cards, which keeps their widgets and
    // subscriptions. A changed list rebuilds every card.
    if (shown == m_shown && m_normal) {
        if (columns != m_columns) {
            m_columns = columns;
            m_normal->setColumns(columns);
        }
        return;
    }
    m_shown = shown;
    m_columns = columns;
    buildNormal();
}

void DashboardGrid::clearBody()
{
    // The grids own their cards: deleting the body's widgets deletes every card.
    while (QLayoutItem *item = m_body->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // m_normal pointed into the holder just deleted and must not be used again. m_superGrid clears
    // itself as a QPointer.
    m_normal = nullptr;
    m_cardValues.clear();
}

void DashboardGrid::buildNormal()
{
    clearBody();
    auto *holder = new QWidget;
    m_normal = new GridLayout(m_columns, NumExt::mAp(14), NumExt::mAp(14), holder);
    for (const DashboardWidget value : std::as_const(m_shown)) {
        QWidget *card = makeDashboardCard(container(), value);
        // This entry is what lets shownCards() translate the grid's widgets back into card values.
        m_cardValues.insert(card, value);
        m_normal->addCard(card, DashboardWidgetExt::gridItem(value).columns);
    }
    m_body->layout()->addWidget(holder);
}

void DashboardGrid::buildEdit()
{
    clearBody();
    QList<GridItem> items;
    for (const DashboardWidget value : std::as_const(m_shown)) {
        QWidget *card = makeDashboardCard(container(), value);
        m_cardValues.insert(card, value);
        items.append({card, DashboardWidgetExt::gridItem(value).columns});
    }
    m_superGrid =
        new SuperGrid(items, NumExt::mAp(14), NumExt::mAp(14), m_columns, [this] { runGuarded(handleSave()); });
    m_body->layout()->addWidget(m_superGrid);
}

QCoro::Task<void> DashboardGrid::handleUpdateIsEdit()
{
    // The coroutine can outlive the widget across the co_await, so `self` is checked afterwards.
    QPointer<DashboardGrid> self(this);
    // Leaving edit mode stores the grid's order first.
    if (m_editing)
        co_await handleSave();
    if (!self)
        co_return;
    m_editing = !m_editing;
    m_actions->setVisible(m_editing);
    if (m_editing) {
        // The back action leaves the mode (saving) and stays on the page; the system's back is blocked.
        m_popScope = std::make_unique<CommonPopScope>(this, [self]() -> QCoro::Task<bool> {
            if (self)
                co_await self->handleUpdateIsEdit();
            // Returning false tells the pop scope not to leave the page.
            co_return false;
        });
        m_backBlock = std::make_unique<SystemBackBlock>(backBlockWriter(container()));
        // Both branches rebuild from the stored list as read now, so the new grid reflects what
        // handleSave() just wrote.
        m_shown = effectiveDashboardWidgets(container().read(dashboardStateProvider).dashboardWidgets);
        buildEdit();
        refreshAddable();
    } else {
        m_popScope.reset();
        m_backBlock.reset();
        m_shown = effectiveDashboardWidgets(container().read(dashboardStateProvider).dashboardWidgets);
        buildNormal();
    }
}

QCoro::Task<void> DashboardGrid::handleSave()
{
    QPointer<DashboardGrid> self(this);
    // A QPointer copy is kept because the edit grid may be deleted while its transform is awaited.
    QPointer<SuperGrid> grid = m_superGrid;
    if (!grid)
        co_return;
    // Waiting here means the order read below is the settled one, not a mid-animation state.
    co_await grid->isTransformCompleter();
    if (!self || !grid)
        co_return;
    const QList<DashboardWidget> cards = shownCards();
    // copyWith() replaces only dashboardWidgets and keeps every other setting as it was.
    container().notifier(appSettingProvider).update([cards](const AppSettingProps &props) {
        return props.copyWith([cards](AppSettingProps &next) { next.dashboardWidgets = cards; });
    });
    refreshAddable();
}

void DashboardGrid::refreshAddable()
{
    const QList<DashboardWidget> addable = addableCards();
    // The add button shows only while editing and while at least one card remains to add.
    m_add->setVisible(m_editing && !addable.isEmpty());
    if (m_sheet)
        m_sheet->setItems(addable);
}

void DashboardGrid::addCard(DashboardWidget value)
{
    // Adds outside edit mode are ignored, as is a card already shown, such as one tapped twice
    // before the sheet refreshes.
    if (!m_superGrid || shownCards().contains(value))
        return;
    QWidget *card = makeDashboardCard(container(), value);
    m_cardValues.insert(card, value);
    m_superGrid->handleAdd({card, DashboardWidgetExt::gridItem(value).columns});
}

QCoro::Task<void> DashboardGrid::showAddWidgetsModal()
{
    QPointer<DashboardGrid> self(this);
    // Built apart from the co_await: GCC 12 destroys a lambda's captures twice when the lambda is written inside
    // the awaited expression.
    SheetBuilder build = [self](SheetType type) -> QWidget * {
        auto *body =
            new AddDashboardWidgetModal(self->container(), self->addableCards(), [self](DashboardWidget value) {
                if (self)
                    self->addCard(value);
            });
        // The body is stored so refreshAddable() can update the open sheet. m_sheet is a QPointer,
        // so it turns null once the sheet is destroyed.
        self->m_sheet = body;
        auto *sheet = new AdaptiveSheetScaffold(type, body, appLocalizations().add());
        sheet->setObjectName(QStringLiteral("addCardsSheet"));
        return sheet;
    };
    co_await showSheet(this, std::move(build));
}
