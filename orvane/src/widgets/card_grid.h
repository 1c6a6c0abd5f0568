#pragma once

// The card grid: cards of different spans and heights in equal columns, each dropped into the highest place
// where enough neighbouring columns are free (like bricks), in order, top to bottom and left to right.
// GridLayout is the QLayout form; GridPacking the placement itself.

#include <QLayout>
#include <QList>
#include <QRectF>

#include <functional>

namespace GridPacking {

struct Origin
{
    int column = 0;
    double y = 0;
};

// The lowest height (to within 1 + 1e-10 pixels) at which `span` adjacent columns are free, leftmost there.
Origin origin(const QList<double> &heights, int span);

struct Result
{
    QList<QRectF> rects;
    double height = 0; // what the cards need: the tallest column less one main-axis gap (may be negative)
};

// `heightFor(index, width)`: the height of card `index` laid out at `width`.
Result pack(const QList<int> &spans, const std::function<double(int, double)> &heightFor, double width, int columns,
            double crossSpacing, double mainSpacing);

} // namespace GridPacking

class GridLayout : public QLayout
{
    Q_OBJECT
public:
    GridLayout(int columns, double mainSpacing, double crossSpacing, QWidget *parent = nullptr);
    ~GridLayout() override;

    // A card spanning `span` columns (1 when not given); spans above the column count span all columns.
    void addCard(QWidget *card, int span = 1);
    void setSpan(QWidget *card, int span);
    void setColumns(int columns);
    void setSpacings(double mainSpacing, double crossSpacing);
    int columns() const
    {
        return m_columns;
    }
    // How many times the cards were placed (for tests: equal values must not lay out again).
    int layoutPasses() const
    {
        return m_passes;
    }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    GridPacking::Result packFor(double width) const;

    struct Entry
    {
        QLayoutItem *item;
        int span;
    };
    QList<Entry> m_entries;
    int m_columns;
    double m_mainSpacing;
    double m_crossSpacing;
    int m_passes = 0;
    QRect m_lastRect;
};
