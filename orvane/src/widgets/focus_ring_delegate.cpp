/*
 * Paints each row through the stock style first, then overlays the focus ring on the focused row
 * only while the view's focus came from the keyboard.
 */
#include "widgets/focus_ring_delegate.h"

#include "widgets/focus_ring.h"

#include <QPainter>

FocusRingDelegate::FocusRingDelegate(double radius, QObject *parent) : QStyledItemDelegate(parent), m_radius(radius)
{
}

void FocusRingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // option.widget can be null, and then no ring is drawn.
    if (option.state.testFlag(QStyle::State_HasFocus) && option.widget && FocusRing::shown(option.widget))
        FocusRing::paint(*painter, QRectF(option.rect), m_radius);
}
