/*
 * Holds the orders for the list as a flat model: setOrders replaces them all in one reset, and
 * data gives only a display text, the trade number then the status.
 */
#include "screens/purchase/order_list_model.h"

#include "screens/purchase/order_texts.h"

void OrderListModel::setOrders(QList<BffOrder> orders)
{
    beginResetModel();
    m_orders = std::move(orders);
    endResetModel();
}

bool OrderListModel::isActionable(const BffOrder &order)
{
    return order.status == 0 && !order.tradeNo.isEmpty();
}

int OrderListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_orders.size());
}

QVariant OrderListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_orders.size())
        return {};
    const BffOrder &order = m_orders.at(index.row());
    // With no trade number the text starts with "—", e.g. "— 待支付".
    if (role == Qt::DisplayRole)
        return (order.tradeNo.isEmpty() ? QStringLiteral("—") : order.tradeNo) + QLatin1Char(' ') +
               OrderTexts::statusText(order.status);
    return {};
}
