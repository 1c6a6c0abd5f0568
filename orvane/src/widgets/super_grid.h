#pragma once

// The card grid in edit mode: every card wobbles and shows a delete button at its top-right corner, and the
// user reorders the cards by dragging one over another. While a card is dragged, resting 300 ms over another
// card moves the dragged card to that card's place in the order, and the others slide to where they will be
// (the pixel packing of GridSkyline over their measured sizes, 300 ms). On release the card flies to its new
// place on a spring (mass 1, stiffness 100, damping 10) and only then is the item list changed. Deleting shrinks
// the card to 40 % and fades it (300 ms), slides the others, then drops it from the list. The host reads the
// list back with items() after awaiting isTransformCompleter(); onChanged runs once at the start and after
// every drop, deletion and add. The grid keeps 8 free above and right of the cards for the delete buttons.

#include "common/completer.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class GridLayout;
class IconButton;
class TransformEffect;

// A card of the grid and its column span.
struct GridItem
{
    QWidget *card = nullptr;
    int span = 1;
};

class SuperGrid : public QWidget
{
    Q_OBJECT
public:
    SuperGrid(const QList<GridItem> &children, double mainAxisSpacing, double crossAxisSpacing, int crossCount,
              std::function<void()> onChanged, QWidget *parent = nullptr);
    ~SuperGrid() override;

    void handleAdd(GridItem item);
    QList<GridItem> items() const
    {
        return m_items;
    }
    int crossCount() const
    {
        return m_crossCount;
    }
    // Completes with true once the last drop's flight has ended (on the next turn before any drop).
    QCoro::Task<bool> isTransformCompleter();
    bool isDropping() const
    {
        return m_dropping;
    }
    bool isDragging() const
    {
        return m_dragIndex >= 0;
    }
    // The delete button of the card at `index` of the list.
    IconButton *deleteButton(int index) const;
    // The drop spring's running time: until it is within 0.5 of its end, moving slower than 0.01 per second.
    static std::chrono::milliseconds dropSpringDuration();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Feedback;
    struct Card
    {
        QWidget *widget;
        TransformEffect *effect;
        IconButton *remove;
        double amplitude; // of the wobble, 0.7 to 1
    };

    void setItems(QList<GridItem> items);
    void relayout();
    void reset();
    void measure();
    int cardAt(QPoint pos) const;
    void startDrag(int index, QPoint pos);
    void handleWill(int hovered);
    void transform(std::function<void()> done = {});
    void drop();
    void handleDelete(int index);
    void placeDeleteButtons();
    void wobble(double phase);

    QList<GridItem> m_items;
    QList<Card> m_cards;
    double m_mainAxisSpacing;
    double m_crossAxisSpacing;
    int m_crossCount;
    std::function<void()> m_onChanged;
    QWidget *m_layer;
    GridLayout *m_grid;
    Feedback *m_feedback;

    QList<int> m_order;
    QList<QRect> m_measured; // each card's place in this widget, by list index
    QList<QPoint> m_displacement;
    QList<QPoint> m_displacementFrom;
    QList<QPoint> m_displacementTo;
    int m_dragIndex = -1;
    int m_dragPosition = -1;
    QPoint m_dropTarget;
    QPoint m_grabOffset;
    std::optional<QPoint> m_pressPos;
    int m_pressIndex = -1;
    int m_hovered = -1;
    bool m_dropping = false;
    std::optional<Completer<bool>> m_dropDone;
    QVariantAnimation m_transform;
    QVariantAnimation m_flight;
    QVariantAnimation m_shake;
    QVariantAnimation m_deleting;
};
