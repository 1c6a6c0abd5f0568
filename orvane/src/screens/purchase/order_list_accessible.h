#pragma once

// The order history's list as assistive technology reads it: a list whose items are the cards, in order, each
// named by the card's words and holding its action buttons ("取消订单", "去支付") as its children. Qt's own reading
// of a list view knows only its rows' display texts and none of the widgets over them.

#include <QAccessibleWidget>

class OrderCardItem;
class OrderListView;

class OrderListAccessible : public QAccessibleWidget
{
public:
    explicit OrderListAccessible(OrderListView *list);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    OrderListView *list() const;
};

class OrderCardItemAccessible : public QAccessibleWidget
{
public:
    explicit OrderCardItemAccessible(OrderCardItem *item);

    // The list, not the viewport the card's widget lies in.
    QAccessibleInterface *parent() const override;
};
