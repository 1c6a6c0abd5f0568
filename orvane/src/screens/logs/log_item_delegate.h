#pragma once

// One line of the logs page, painted: the payload in the large body style and its level's colour (elided to one
// line; the whole text in the tooltip and in a copy), under it the level's chip at the start and the line's time at
// the end. A level's colour is kept to a contrast of 3:1 on what the line stands on, in either theme. A click on
// the chip reports the level's name; a click elsewhere selects the line for a copy, which stands for the payload's
// selectable text (the list's rows are painted). Every line has the same height, so that a list of 100,000 lines
// is laid out at once.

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
    // The payload's first line inside a line's rectangle.
    static QRect payloadRect(const QRect &line);

Q_SIGNALS:
    void levelTapped(const QString &level);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
