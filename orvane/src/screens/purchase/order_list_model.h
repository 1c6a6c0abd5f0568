#pragma once

// The account's orders for the order history's list, in the backend's order.

#include "services/bff_order.h"

#include <QAbstractListModel>

class OrderListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setOrders(QList<BffOrder> orders);
    const BffOrder &order(int row) const
    {
        return m_orders.at(row);
    }
    // A pending order with a trade number: it can be paid or cancelled.
    static bool isActionable(const BffOrder &order);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<BffOrder> m_orders;
};
