#pragma once

// Paints an order of the history as a card: the trade number with the status chip, period, plan, amount, creation
// time and, for a pending order with a trade number, the buttons "取消订单" and "去支付", whose presses it reports.

#include "services/bff_order.h"

#include <QStyledItemDelegate>

class OrderCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Action
    {
        cancel,
        pay
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // The text lines of the card, top to bottom (without the status and the buttons).
    static QStringList lines(const BffOrder &order);
    // Where an action's button lies within an item's rect.
    static QRect actionRect(const QRect &itemRect, Action action);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void actionRequested(int row, OrderCardDelegate::Action action);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
