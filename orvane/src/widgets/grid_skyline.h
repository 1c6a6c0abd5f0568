#pragma once

// The card grid's packing in pixels, for previewing an order without laying the grid out: each card, in order,
// takes the lowest level of the skyline (levels within 1 pixel count as equal) with a run of free width wide
// enough for it, the leftmost such run; its cell then raises the skyline to its bottom plus the main-axis
// spacing (capped at the grid's height) over its width plus the cross-axis spacing (capped at the grid's width).

#include <QList>
#include <QPointF>
#include <QSizeF>

namespace GridSkyline {

inline constexpr double kTolerance = 1.0000000001;

struct Segment
{
    double end;    // right edge
    double height; // the level over it
};

// The top-left of a card of `size` on the skyline (x 0 and an infinite y when nothing fits).
QPointF nextOffset(const QList<Segment> &skyline, QSizeF size, double width);

// Top-lefts of the cards of `sizes`, in order, in a grid of `width` x `height`.
QList<QPointF> pack(const QList<QSizeF> &sizes, double width, double height, double crossAxisSpacing,
                    double mainAxisSpacing);

} // namespace GridSkyline
