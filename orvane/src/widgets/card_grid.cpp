/*
 * Masonry-style placement of cards into equal columns, plus a QLayout that applies it. pack walks
 * the cards in order and asks heightFor for each card's height at its span width. It places the
 * card where origin finds the lowest run of enough columns, then raises those columns to the
 * card's bottom plus one gap. GridLayout owns one QLayoutItem and span per card, packs for the
 * inner width on each new geometry, and answers height-for-width by packing too.
 */
#include "widgets/card_grid.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace GridPacking {

Origin origin(const QList<double> &heights, int span)
{
    // A column counts as free below y + 1.0000000001, so heights that differ only by
    // floating-point noise count as equal.
    constexpr double kTolerance = 1.0000000001;
    Origin best{0, std::numeric_limits<double>::infinity()};
    const int count = int(heights.size());
    for (int i = 0; i < count; ++i) {
        const double y = heights[i];
        // Only heights lower than the best by more than the tolerance are tried. For heights [10,
        // 0, 0, 20] and span 2, y = 10 gives column 0, y = 0 then wins at column 1, and the second
        // 0 is skipped.
        if (!(y + kTolerance <= best.y))
            continue;
        int runStart = 0;
        int runLength = 0;
        for (int j = 0; j < count; ++j) {
            // Stops early when the remaining columns plus the current run cannot reach span.
            if (count - j + runLength < span)
                break; // the columns left cannot complete the run
            // A column at or above y plus the tolerance blocks the run, which restarts just after
            // it.
            if (heights[j] >= y + kTolerance) {
                runStart = j + 1;
                runLength = 0;
            } else if (++runLength == span) {
                best = {runStart, y};
                break;
            }
        }
    }
    return best;
}

Result pack(const QList<int> &spans, const std::function<double(int, double)> &heightFor, double width, int columns,
            double crossSpacing, double mainSpacing)
{
    columns = std::max(1, columns);
    // Pitch is one column width plus one gap. Width 600, gap 24 and 3 columns give pitch 208, so a
    // one-column card is 184 wide and a two-column card 392.
    const double pitch = (width + crossSpacing) / columns;
    QList<double> heights(columns, 0.0);
    Result result;
    for (int index = 0; index < spans.size(); ++index) {
        // Spans are clamped to the range 1 to columns.
        const int span = std::clamp(spans[index], 1, columns);
        const double cardWidth = span * pitch - crossSpacing;
        const double h = heightFor(index, cardWidth);
        const Origin at = origin(heights, span);
        result.rects.append(QRectF(at.column * pitch, at.y, cardWidth, h));
        for (int c = at.column; c < at.column + span; ++c)
            heights[c] = at.y + h + mainSpacing;
    }
    // Removes the trailing gap. With no cards this gives −mainSpacing.
    result.height = *std::max_element(heights.begin(), heights.end()) - mainSpacing;
    return result;
}

} // namespace GridPacking

GridLayout::GridLayout(int columns, double mainSpacing, double crossSpacing, QWidget *parent)
    : QLayout(parent), m_columns(std::max(1, columns)), m_mainSpacing(mainSpacing), m_crossSpacing(crossSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

GridLayout::~GridLayout()
{
    // The layout owns the items; deleting a QWidgetItem does not delete its widget.
    for (const Entry &entry : std::as_const(m_entries))
        delete entry.item;
}

void GridLayout::addCard(QWidget *card, int span)
{
    // Reparents the card to the layout's widget.
    addChildWidget(card);
    m_entries.append({new QWidgetItem(card), span});
    invalidate();
}

void GridLayout::setSpan(QWidget *card, int span)
{
    // A card that is not in the grid leaves the layout unchanged.
    for (Entry &entry : m_entries) {
        if (entry.item->widget() == card && entry.span != span) {
            entry.span = span;
            invalidate();
        }
    }
}

void GridLayout::setColumns(int columns)
{
    columns = std::max(1, columns);
    if (columns != m_columns) {
        m_columns = columns;
        invalidate();
    }
}

void GridLayout::setSpacings(double mainSpacing, double crossSpacing)
{
    if (mainSpacing != m_mainSpacing || crossSpacing != m_crossSpacing) {
        m_mainSpacing = mainSpacing;
        m_crossSpacing = crossSpacing;
        invalidate();
    }
}

void GridLayout::invalidate()
{
    // Forgetting the last rect makes the next setGeometry pack again, even for the same rect.
    m_lastRect = QRect();
    QLayout::invalidate();
}

void GridLayout::addItem(QLayoutItem *item)
{
    // Items added through the generic QLayout interface span one column.
    m_entries.append({item, 1});
}

QLayoutItem *GridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].item : nullptr;
}

QLayoutItem *GridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    return m_entries.takeAt(index).item;
}

int GridLayout::count() const
{
    return int(m_entries.size());
}

GridPacking::Result GridLayout::packFor(double width) const
{
    QList<int> spans;
    for (const Entry &entry : m_entries)
        spans.append(entry.span);
    return GridPacking::pack(
        spans,
        [this](int index, double cardWidth) {
            const QLayoutItem *item = m_entries[index].item;
            // Items without height-for-width use their size-hint height, and the card width is
            // truncated to whole pixels.
            return double(item->hasHeightForWidth() ? item->heightForWidth(int(cardWidth)) : item->sizeHint().height());
        },
        width, m_columns, m_crossSpacing, m_mainSpacing);
}

int GridLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Rounding up and clamping at zero keep the result whole and cover the negative height of an
    // empty grid.
    return std::max(0, int(std::ceil(packFor(inner).height))) + margins.top() + margins.bottom();
}

QSize GridLayout::sizeHint() const
{
    // Falls back to a width of 600 until the parent widget has a width.
    const int width = parentWidget() && parentWidget()->width() > 0 ? parentWidget()->width() : 600;
    return {width, heightForWidth(width)};
}

QSize GridLayout::minimumSize() const
{
    // The minimum is one pixel of width per column, with no height.
    return {m_columns, 0};
}

void GridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // The same rect skips packing, so m_passes counts only real placements.
    if (rect == m_lastRect)
        return;
    m_lastRect = rect;
    ++m_passes;
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const GridPacking::Result result = packFor(inner.width());
    for (int i = 0; i < m_entries.size(); ++i)
        m_entries[i].item->setGeometry(result.rects[i].translated(inner.topLeft()).toAlignedRect());
}
