/*
 * Keeps one OrderCardItem over each row of the order list, rebuilt by makeItems after every model
 * reset, and forwards each item's actions as actionRequested with its row. When the list hides,
 * rememberFocus stores the trade number and action of a focused button. The next makeItems gives
 * the focus back to that button when a card with the same trade number still has it, then forgets
 * it.
 */
#include "screens/purchase/order_list_view.h"

#include "screens/purchase/order_card_delegate.h"
#include "screens/purchase/order_list_accessible.h"
#include "screens/purchase/order_list_model.h"
#include "screens/purchase/order_texts.h"
#include "widgets/accessible_factory.h"
#include "widgets/common_button.h"

OrderListView::OrderListView(OrderListModel *model, QWidget *parent) : QListView(parent), m_model(model)
{
    registerAccessibleInterface<OrderListView, OrderListAccessible>();
    // The model is set before the modelReset connection below: slots run in connection order, so
    // the view's own reset handler runs first.
    setModel(model);
    setFocusPolicy(Qt::NoFocus);
    // The cards take the list's width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // After the view has let the old items go.
    connect(model, &QAbstractItemModel::modelReset, this, &OrderListView::makeItems);
    makeItems();
}

QList<OrderCardItem *> OrderListView::items() const
{
    QList<OrderCardItem *> found;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (auto *item = qobject_cast<OrderCardItem *>(indexWidget(m_model->index(row))))
            found << item;
    }
    return found;
}

void OrderListView::hideEvent(QHideEvent *event)
{
    // A reload hides the list (the loading state shows) before the orders are made anew; so does leaving the page.
    rememberFocus();
    QListView::hideEvent(event);
}

void OrderListView::rememberFocus()
{
    m_focusedTradeNo.clear();
    const QList<OrderCardItem *> cards = items();
    for (qsizetype row = 0; row < cards.size(); ++row) {
        for (OrderCardItem::Action action : {OrderCardItem::Action::cancel, OrderCardItem::Action::pay}) {
            QWidget *button = cards[row]->button(action);
            // Only one widget holds the focus at a time, so at most one pair is stored; with none,
            // the trade number stays empty and nothing is restored.
            if (button && button->hasFocus()) {
                m_focusedTradeNo = m_model->order(int(row)).tradeNo;
                m_focusedAction = action;
            }
        }
    }
}

void OrderListView::makeItems()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const BffOrder &order = m_model->order(row);
        QStringList words = OrderCardDelegate::lines(order);
        words.insert(1, OrderTexts::statusText(order.status));
        auto *item = new OrderCardItem(words.join(QLatin1Char(' ')), OrderListModel::isActionable(order));
        item->setObjectName(QStringLiteral("orderCard_%1").arg(row));
        connect(item, &OrderCardItem::actionRequested, this,
                [this, row](OrderCardItem::Action action) { Q_EMIT actionRequested(row, action); });
        const QPersistentModelIndex index = m_model->index(row);
        connect(item, &OrderCardItem::focusEntered, this, [this, index] {
            // The persistent index turns invalid once its row is gone, so a late focus-in scrolls
            // nowhere.
            if (index.isValid())
                scrollTo(index);
        });
        setIndexWidget(index, item);
        if (!m_focusedTradeNo.isEmpty() && order.tradeNo == m_focusedTradeNo && item->button(m_focusedAction))
            item->button(m_focusedAction)->setFocus(Qt::TabFocusReason);
    }
    m_focusedTradeNo.clear();
}
