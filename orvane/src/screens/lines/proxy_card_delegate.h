#pragma once

// The line card painted for each row of the line list: a card surface, selected when the row is the group's
// selection, with the name (flag first), for expanded cards the description, the delay place, and on the pinned
// member of a computed group the check mark. A tap on the delay place (where it reacts) asks for the row's delay
// test, a tap elsewhere on the card for the row's choice.

#include "enum/enum.h"
#include "screens/lines/proxy_card.h"
#include "widgets/common_card.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class ProxyCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ProxyCardDelegate(QObject *parent = nullptr);

    void setCardType(ProxyCardType cardType);
    ProxyCardType cardType() const
    {
        return m_cardType;
    }
    // The size of one grid cell: the card and the spacing after it on both axes.
    void setCellSize(QSize size);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card inside a grid cell, and the delay place inside a card of the row.
    static QRectF cardRect(const QRect &cell);
    QRectF delayRect(const QRectF &card, const QModelIndex &index) const;

Q_SIGNALS:
    void cardTapped(const QModelIndex &index);
    void delayTapped(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintCard(QPainter &painter, const QRectF &card, const QModelIndex &index,
                   CommonCard::Interaction interaction) const;
    // What a card shows on its surface: name, description, delay and check mark.
    void paintContent(QPainter &painter, const QRectF &card, const QModelIndex &index) const;
    // `surface`: the card's colour under the delay, which its text keeps a contrast of 3:1 against.
    void paintDelay(QPainter &painter, const QRectF &area, const ProxyCard::DelayLook &look,
                    const QColor &surface) const;
    double delayWidth(const ProxyCard::DelayLook &look) const;
    QRectF delayRectFor(const QRectF &card, const QModelIndex &index, const ProxyCard::DelayLook &look) const;

    ProxyCardType m_cardType = ProxyCardType::min;
    QSize m_cellSize;
    QPersistentModelIndex m_pressed;
    // Turns the progress circles of running tests.
    QElapsedTimer m_clock;
};
