#pragma once

// The order history's list: the cards painted by OrderCardDelegate and, over each card, its OrderCardItem, made
// anew whenever the orders are, in the cards' order (the keyboard's order of the actions). The list itself takes no
// focus: Tab goes straight to the actions, and the list brings the card of a focused action into view. A focused
// action keeps the focus when the orders are loaded again, as long as its order can still be acted on. Assistive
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

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void makeItems();
    // The action that holds the focus, by its order, so that the focus stays on it when the orders are made anew.
    void rememberFocus();

    OrderListModel *m_model;
    QString m_focusedTradeNo;
    OrderCardItem::Action m_focusedAction = OrderCardItem::Action::cancel;
};
