/*
 * Exposes the order list to assistive technology as a list whose children are the OrderCardItem
 * widgets, read fresh from OrderListView::items() on each query. Each card item reports the list
 * as its parent instead of the viewport.
 */
#include "screens/purchase/order_list_accessible.h"

#include "screens/purchase/order_card_item.h"
#include "screens/purchase/order_list_view.h"

OrderListAccessible::OrderListAccessible(OrderListView *list) : QAccessibleWidget(list, QAccessible::List) {}

OrderListView *OrderListAccessible::list() const
{
    return static_cast<OrderListView *>(object());
}

int OrderListAccessible::childCount() const
{
    return int(list()->items().size());
}

QAccessibleInterface *OrderListAccessible::child(int index) const
{
    const QList<OrderCardItem *> items = list()->items();
    // An index out of range gives null rather than a card.
    return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items[index]) : nullptr;
}

int OrderListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // A null child, or one not among the current cards, gives -1.
    return child ? int(list()->items().indexOf(qobject_cast<OrderCardItem *>(child->object()))) : -1;
}

OrderCardItemAccessible::OrderCardItemAccessible(OrderCardItem *item) : QAccessibleWidget(item, QAccessible::ListItem)
{
}

QAccessibleInterface *OrderCardItemAccessible::parent() const
{
    // The viewport, then the list.
    QWidget *viewport = widget()->parentWidget();
    return QAccessible::queryAccessibleInterface(viewport ? viewport->parentWidget() : nullptr);
}
