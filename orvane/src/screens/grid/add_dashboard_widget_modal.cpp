/*
 * Builds the add sheet's body: a scroll area holding a grid of offered cards, each wrapped in a
 * container that shows the card inactive, with an add button pinned to its upper right corner.
 * setItems() rebuilds the grid from a card list, each at its span. Each button calls the stored
 * onAdd callback with its own card's value. The dashboard grid then sends the shrunken list back
 * through setItems().
 */
#include "screens/grid/add_dashboard_widget_modal.h"

#include "enum/enum_ext.h"
#include "screens/grid/dashboard_card_factory.h"
#include "widgets/card_grid.h"
#include "widgets/common_button.h"
#include "widgets/small_elements.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int addButtonOverhang = 8;

// One offered card, inactive, with its add button over the upper right corner.
class AddedContainer : public QWidget
{
public:
    AddedContainer(QWidget *card, std::function<void()> onAdd)
    {
        auto *column = new QVBoxLayout(this);
        // The top and right margins inset the card by addButtonOverhang. The 24-pixel button,
        // placed at the container's own top-right corner, therefore covers 16 pixels of the card's
        // corner and reaches 8 beyond it.
        column->setContentsMargins(0, addButtonOverhang, addButtonOverhang, 0);
        column->addWidget(new ActivateBox(card, false));
        m_add = new IconButton(Icons::add, this);
        m_add->setObjectName(QStringLiteral("addCardButton"));
        m_add->setStyle(IconButton::Style::filled);
        m_add->setCompact(true);
        m_add->setFixedSize(24, 24);
        // The callback is moved into the lambda, so each container owns its own copy.
        connect(m_add, &QAbstractButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The button is not in the layout, so it is re-pinned on every resize. raise() keeps it
        // stacked above the card.
        m_add->move(width() - m_add->width(), 0);
        m_add->raise();
    }

private:
    IconButton *m_add;
};

} // namespace

AddDashboardWidgetModal::AddDashboardWidgetModal(ProviderContainer &container, QList<DashboardWidget> items,
                                                 std::function<void(DashboardWidget)> onAdd, QWidget *parent)
    : QWidget(parent), m_container(container), m_onAdd(std::move(onAdd)), m_content(new QWidget)
{
    setObjectName(QStringLiteral("addDashboardWidgetModal"));
    m_grid = new GridLayout(8, 16, 16, m_content);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_content);
    scroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 16);
    column->addWidget(scroll);
    setItems(items);
}

void AddDashboardWidgetModal::setItems(const QList<DashboardWidget> &items)
{
    // The rebuild is skipped only when the list is unchanged and the grid still holds one entry
    // per item. The first call from the constructor with an empty list therefore does nothing.
    if (items == m_items && m_grid->count() == items.size())
        return;
    m_items = items;
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        // Deleting the container also deletes the card it wraps, since that card is its child.
        delete item->widget();
        delete item;
    }
    for (const DashboardWidget value : items) {
        // `value` is captured by copy, so each button reports its own card, not the loop's last
        // one.
        auto *offered = new AddedContainer(makeDashboardCard(m_container, value), [this, value] { m_onAdd(value); });
        offered->setObjectName(QStringLiteral("offered_") + enumName(value));
        m_grid->addCard(offered, DashboardWidgetExt::gridItem(value).columns);
    }
}
