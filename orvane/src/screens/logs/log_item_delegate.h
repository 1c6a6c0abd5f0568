#pragma once

// One line of the logs page, painted: the payload in the large body style and its level's colour (elided to one
// line; the whole text in the tooltip and in a copy), under it the level's chip at the start and the line's time at
// the end. A click on the chip reports the level's name; a click elsewhere on the line does nothing. Every line has
// the same height, so that a list of 100,000 lines is laid out at once.

#include <QStyledItemDelegate>

class LogItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The level chip inside a line's rectangle.
    static QRect chipRect(const QRect &line, const QString &level);

Q_SIGNALS:
    void levelTapped(const QString &level);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
