#pragma once

// The item delegate of a stock list whose rows the keyboard walks: each row is drawn as the style draws it, and
// the row holding the focus wears the kit's focus ring while the keyboard brought the focus to the list. The list
// must be tracked (FocusRing::track) for the ring to come and go.

#include <QStyledItemDelegate>

class FocusRingDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // `radius`: the corners of the rows' own shape.
    FocusRingDelegate(double radius, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    double m_radius;
};
