/*
 * Places cards one by one on a skyline: segments ordered by right edge, each carrying the level of
 * the cells beneath it. nextOffset tries every level as a candidate y and scans for the leftmost
 * run of segments no higher than it. pack records that position, then cuts, inserts and drops
 * segments so the card's span takes its new bottom.
 */
#include "widgets/grid_skyline.h"

#include <algorithm>
#include <limits>

namespace GridSkyline {

QPointF nextOffset(const QList<Segment> &skyline, QSizeF size, double width)
{
    QPointF best(0, std::numeric_limits<double>::infinity());
    for (const Segment &level : skyline) {
        const double y = level.height;
        // Only levels at least kTolerance below the best so far are tried, so the lowest level
        // wins and near ties keep the one found first.
        if (!(best.y() - y >= kTolerance))
            continue;
        double x0 = 0;
        double run = 0;
        for (const Segment &segment : skyline) {
            if (run >= size.width())
                break;
            if (x0 + size.width() - width >= kTolerance)
                break; // it would stick out of the grid
            // A segment higher than the candidate level breaks the run, which restarts at its
            // right edge.
            if (segment.height >= y + kTolerance) {
                x0 = segment.end;
                run = 0;
                continue;
            }
            run = segment.end - x0;
            // Example: width 100, card 40 wide, skyline {(30,10),(100,0)}: level 10 gives (0,10);
            // level 0 skips the first segment, so x0 = 30 and run = 70, giving (30,0).
            if (run > size.width() || std::abs(run - size.width()) < kTolerance) {
                best = QPointF(x0, y);
                break;
            }
        }
    }
    return best;
}

QList<QPointF> pack(const QList<QSizeF> &sizes, double width, double height, double crossAxisSpacing,
                    double mainAxisSpacing)
{
    QList<Segment> skyline{{width, 0}};
    QList<QPointF> targets;
    for (const QSizeF &size : sizes) {
        const QPointF at = nextOffset(skyline, size, width);
        targets.append(at);
        // The cell reserves its spacing to the right and below, capped at the grid's edges.
        const double right = std::min(width, at.x() + size.width() + crossAxisSpacing);
        const double bottom = std::min(height, at.y() + size.height() + mainAxisSpacing);
        auto firstEndingAtOrAfter = [&](double x) {
            return int(std::find_if(skyline.begin(), skyline.end(), [x](const Segment &s) { return s.end >= x; }) -
                       skyline.begin());
        };
        const int j = firstEndingAtOrAfter(at.x());
        int k = firstEndingAtOrAfter(right);
        if (k >= skyline.size())
            k = int(skyline.size()) - 1;
        // When the card reaches past the segment holding its left edge, that segment is cut to end
        // at the card's left edge and keeps its level.
        if (j != k && j < skyline.size() && skyline[j].end != at.x())
            skyline[j].end = at.x();
        // A new segment ending at right is inserted unless one already ends exactly there, in
        // which case that one takes the new level.
        if (skyline[k].end != right) {
            skyline.insert(k, Segment{right, bottom});
        } else {
            skyline[k] = Segment{right, bottom};
        }
        const int from = std::min(j + 1, k);
        // Segments between the cut one and the new one lie under the card and are removed.
        skyline.remove(from, k - from);
    }
    return targets;
}

} // namespace GridSkyline
