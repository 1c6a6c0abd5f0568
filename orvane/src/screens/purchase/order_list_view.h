#pragma once

// The order history's list: the cards painted by OrderCardDelegate and, over each card, its OrderCardItem, made
// anew whenever the orders are, in the cards' order (the keyboard's order of the actions). The list itself takes no
// focus: Tab goes straight to the actions, and the list brings the card of a focused action into view. Assistive
// technology reads a list of the cards (order_list_accessible.h).

#include "screens/purchase/order_card_item.h"

#include <QListView>

class OrderListModel;

class OrderListView : public QListView
{
    Q_OBJECT
public:
    explicit OrderListView(OrderListModel *model, QWidget *parent = nullptr);

    // The cards' items, top to bottom.
    QList<OrderCardItem *> items() const;

Q_SIGNALS:
    void actionRequested(int row, OrderCardItem::Action action);

private:
    void makeItems();

    OrderListModel *m_model;
};
