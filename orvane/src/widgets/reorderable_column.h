#pragma once

// A column of rows that the user reorders by dragging: a long press (500 ms) lifts a row, which follows the
// pointer vertically, drawn by the owner's decorator and grown to 102 %; the other rows make room; releasing
// drops it. Alt+Up and Alt+Down move the focused row by one. The owner hears onReorder(old index, new index),
// the new index counted in the list before the row was taken out (moving row 0 below row 2 gives 3), and
// changes its list itself.
//
// Rows that form one block (setBlock): the lifted row keeps the block's rounded ends and casts a shadow; while it
// is lifted the block stays whole, its colour filling the lifted row's slot, and the rows take their ends from
// the slots they stand in.

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class ReorderableColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    // `decorator(index)` builds the lifted row's look (shown as a snapshot while dragging).
    ReorderableColumn(std::function<void(int oldIndex, int newIndex)> onReorder,
                      std::function<QWidget *(int index)> decorator, QWidget *parent = nullptr);

    // The rows, top to bottom (the column takes them; the previous ones are deleted).
    void setRows(const QList<QWidget *> &rows);
    QList<QWidget *> rows() const
    {
        return m_rows;
    }
    void setPadding(QMargins padding);
    // Tells a row whether it stands first and last in the block.
    using RowEnds = std::function<void(QWidget *row, bool isFirst, bool isLast)>;
    void setBlock(double radius, std::function<QColor()> colour, RowEnds rowEnds);
    bool isDragging() const
    {
        return m_dragIndex >= 0;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override
    {
        return {0, sizeHint().height()};
    }
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Lifted;
    void place();
    void startDrag();
    void moveDrag(QPoint pos);
    void endDrag();
    int targetIndex() const;

    std::function<void(int, int)> m_onReorder;
    std::function<QWidget *(int)> m_decorator;
    QList<QWidget *> m_rows;
    QMargins m_padding;
    double m_blockRadius = 0;
    std::function<QColor()> m_blockColour;
    RowEnds m_rowEnds;
    QTimer m_longPress;
    QPointer<QWidget> m_pressed;
    QPoint m_pressPos; // in this widget
    int m_dragIndex = -1;
    int m_grabOffset = 0; // pointer y within the lifted row
    int m_dragY = 0;      // the lifted row's top
    Lifted *m_liftedView = nullptr;
    QVariantAnimation m_lift;
};
