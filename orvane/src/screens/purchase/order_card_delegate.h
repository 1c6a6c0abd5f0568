#pragma once

// Paints an order of the history as a card: the trade number (one line, cut with an ellipsis) with the status chip,
// then period, plan, amount and creation time, each wrapped to the card's width. A pending order with a trade
// number keeps a row at the card's bottom for its actions, which are real buttons over the card (OrderCardItem);
// the delegate lays each row's item over its card.

#include "services/bff_order.h"

#include <QStyledItemDelegate>

class OrderCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Inside the card, around its lines and its action row.
    static constexpr int kPadding = 14;
    static constexpr int kButtonHeight = 34;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The text lines of the card, top to bottom (without the status and the buttons).
    static QStringList lines(const BffOrder &order);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // An item's widget covers its card.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
