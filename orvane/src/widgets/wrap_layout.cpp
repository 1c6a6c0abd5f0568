/*
 * Items are kept in insertion order, and place walks them either to position them or only to
 * measure the height used. heightForWidth measures against a zero-height rectangle, while
 * setGeometry applies the positions. sizeHint and minimumSize are both the widest and tallest
 * single item minimum plus the margins, so a narrow parent can get one item per line.
 */
#include "widgets/wrap_layout.h"

#include <QWidget>

#include <algorithm>

WrapLayout::WrapLayout(int spacing, int runSpacing, QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_runSpacing(runSpacing)
{
}

WrapLayout::~WrapLayout()
{
    // The layout owns its items; each one taken out here is deleted.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrapLayout::itemAt(int index) const
{
    // QList::value gives null for an index out of range, which ends callers' loops over itemAt.
    return m_items.value(index);
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int WrapLayout::count() const
{
    return int(m_items.size());
}

QSize WrapLayout::sizeHint() const
{
    return minimumSize();
}

QSize WrapLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int WrapLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int WrapLayout::place(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    bool any = false;
    for (QLayoutItem *item : m_items) {
        // Empty items, such as hidden widgets, take no place and add no spacing.
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Wraps only when the line already holds an item, so an item wider than the area sits
        // alone on its line. Example: width 100, spacing 8, items 60 wide: the first goes at 0, x
        // becomes 68, and 68 + 60 > 100 sends the second to a new line.
        if (any && x + hint.width() > area.right() + 1 && x > area.x()) {
            x = area.x();
            y += lineHeight + m_runSpacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
        any = true;
    }
    if (!any)
        return 0;
    // The height runs from the rect's top, the top margin included through area.y, to the last
    // line's bottom plus the bottom margin.
    return y + lineHeight - rect.y() + m.bottom();
}
