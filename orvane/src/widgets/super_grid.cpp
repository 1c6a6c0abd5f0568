/*
 * An edit-mode card grid: the given card widgets are moved onto a mouse-transparent layer laid out
 * by GridLayout, each with a TransformEffect and a delete IconButton, while this widget takes the
 * mouse itself. A press followed by enough movement starts a drag. measure() fixes every card's
 * resting rect and an identity order, a snapshot follows the pointer in Feedback, and hovering
 * schedules handleWill, which rotates m_order; transform() then slides every card toward its
 * GridSkyline slot. Release runs drop(): m_items is reordered, the snapshot flies on a spring, and
 * setItems lays the grid out anew. Four QVariantAnimations share the cards' effects: the endless
 * shake, the slide, the flight and the deletion.
 */
#include "widgets/super_grid.h"

#include "common/debouncer.h"
#include "widgets/card_grid.h"
#include "widgets/common_button.h"
#include "widgets/grid_skyline.h"
#include "widgets/motion.h"
#include "widgets/spring.h"
#include "widgets/theme.h"
#include "widgets/transform_effect.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

// Peak tilt to either side; wobble swings between minus and plus this angle, scaled by each card's
// amplitude.
constexpr double kShakeAngle = 0.012; // radians
// Room above and right of the cards for the delete buttons, which stand 8 beyond the cards' corners.
constexpr int kButtonInset = 8;
// One swing; a shake loop is a swing out and back, so 240 ms.
constexpr int kShakeSwingMs = 120;

// Each coordinate is rounded on its own: a=(0,0), b=(10,20), t=0.5 gives (5,10). A t above 1
// carries the point past b.
QPoint lerp(QPoint a, QPoint b, double t)
{
    return {int(std::lround(a.x() + (b.x() - a.x()) * t)), int(std::lround(a.y() + (b.y() - a.y()) * t))};
}

// The flight and dropSpringDuration() both build the spring here, so the animation's length and
// its curve match.
SpringSimulation dropSpring()
{
    return SpringSimulation(1, 100, 10);
}

} // namespace

// What follows the pointer, and what flies to the drop target: the card on a raised surface.
class SuperGrid::Feedback : public QWidget
{
public:
    // Mouse-transparent so move and release events keep reaching the SuperGrid under it; it stays
    // hidden until a drag starts.
    explicit Feedback(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // Margin on each side for the shadow; the widget is the card plus 12 in width and height.
    static constexpr int kShadow = 6;
    QPixmap card;

    void showCard(const QPixmap &pixmap, QPoint topLeft)
    {
        card = pixmap;
        // Logical size: a grab taken at ratio 2 that is 400x200 pixels becomes 200x100.
        const QSize size = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
        setGeometry(QRect(topLeft, size).adjusted(-kShadow, -kShadow, kShadow, kShadow));
        show();
        raise();
    }
    QPoint cardTopLeft() const
    {
        // The card's top-left inside the shadow margin, the inverse of moveCard.
        return pos() + QPoint(kShadow, kShadow);
    }
    void moveCard(QPoint topLeft)
    {
        move(topLeft - QPoint(kShadow, kShadow));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card's area, inside the shadow margin.
        const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        // Elevation 6: a soft shadow of a few stacked, growing rounded rectangles.
        painter.setPen(Qt::NoPen);
        // Six passes at alpha 10 that overlap, so the shadow darkens toward the card. For i=6 the
        // rect grows 5 left, right and down but only 3 up, which puts more of the shadow below the
        // card.
        for (int i = kShadow; i > 0; --i) {
            painter.setBrush(QColor(0, 0, 0, 10));
            painter.drawRoundedRect(box.adjusted(-i + 1, -i + 3, i - 1, i - 1), Theme::kCardRadius + i,
                                    Theme::kCardRadius + i);
        }
        // The whole pixmap is drawn into the logical box, so a high-DPI grab is scaled down to the
        // card's size.
        painter.drawPixmap(box, card, card.rect());
    }
};

SuperGrid::SuperGrid(const QList<GridItem> &children, double mainAxisSpacing, double crossAxisSpacing, int crossCount,
                     std::function<void()> onChanged, QWidget *parent)
    : QWidget(parent), m_mainAxisSpacing(mainAxisSpacing), m_crossAxisSpacing(crossAxisSpacing),
      m_crossCount(crossCount), m_onChanged(std::move(onChanged)), m_layer(new QWidget(this))
{
    setObjectName(QStringLiteral("superGrid"));
    m_layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layout sits on the layer, not on this widget, so the Feedback and the buttons (children
    // of this widget) are left outside it.
    m_grid = new GridLayout(crossCount, mainAxisSpacing, crossAxisSpacing, m_layer);
    // Top and right margins of kButtonInset leave room for the delete buttons that stand out
    // beyond the cards' corners.
    m_grid->setContentsMargins(0, kButtonInset, kButtonInset, 0);
    m_feedback = new Feedback(this);

    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    m_shake.setDuration(2 * kShakeSwingMs); // forward and back
    // Loops without end; every value 0 to 1 is one full wobble phase.
    m_shake.setLoopCount(-1);
    connect(&m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { wobble(v.toDouble()); });

    m_transform.setStartValue(0.0);
    m_transform.setEndValue(1.0);
    m_transform.setDuration(int(Motion::kMedium.count()));
    m_transform.setEasingCurve(Motion::cubic(0.3, 0.0, 0.8, 0.15)); // emphasized accelerate
    // Every frame moves each card to its measured place plus the interpolated displacement; the
    // loop is bounded by both lists because reset() leaves m_measured empty.
    connect(&m_transform, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        for (int i = 0; i < m_cards.size() && i < m_measured.size(); ++i) {
            m_displacement[i] = lerp(m_displacementFrom[i], m_displacementTo[i], t);
            m_cards[i].widget->move(m_measured[i].topLeft() + m_displacement[i]);
        }
    });

    m_flight.setStartValue(0.0);
    // The value runs in seconds because the spring takes time in seconds, while the duration is in
    // milliseconds: 900 ms gives values 0 to 0.9.
    m_flight.setEndValue(double(dropSpringDuration().count()) / 1000.0);
    m_flight.setDuration(int(dropSpringDuration().count()));

    m_deleting.setStartValue(0.0);
    m_deleting.setEndValue(1.0);
    m_deleting.setDuration(int(Motion::kMedium.count()));
    m_deleting.setEasingCurve(Motion::easeIn());

    m_items = children;
    relayout();
    m_shake.start();
    // The first call of the change callback: the children are the list now.
    if (m_onChanged)
        m_onChanged();
}

SuperGrid::~SuperGrid()
{
    // A pending reorder must not fire into a destroyed grid; the lambda's QPointer also guards it.
    debouncer().cancel(FunctionTag::handleWill);
}

std::chrono::milliseconds SuperGrid::dropSpringDuration()
{
    // Checked once per frame (60 Hz), as an animation would: within 0.5 of the end, slower than 0.01 per second.
    static const std::chrono::milliseconds duration = [] {
        const SpringSimulation spring = dropSpring();
        // At most 600 frames, ten seconds, with a fallback of 10000 ms. If frame 54 is the first
        // to meet both limits, t = 0.9 and the result is 900 ms.
        for (int frame = 1; frame < 600; ++frame) {
            const double t = frame / 60.0;
            if (std::abs(spring.x(t) - 1.0) < 0.5 && std::abs(spring.dx(t)) < 0.01)
                return std::chrono::milliseconds(std::lround(t * 1000));
        }
        return std::chrono::milliseconds(10000);
    }();
    return duration;
}

QSize SuperGrid::sizeHint() const
{
    return m_grid->sizeHint();
}

int SuperGrid::heightForWidth(int width) const
{
    return m_grid->heightForWidth(width);
}

void SuperGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layer fills the widget, so card geometries are in this widget's coordinates too.
    m_layer->setGeometry(rect());
    // Applies the layout now, so the buttons are placed against the cards' new geometry.
    m_grid->activate();
    placeDeleteButtons();
}

IconButton *SuperGrid::deleteButton(int index) const
{
    // nullptr for an index outside the cards.
    return index >= 0 && index < m_cards.size() ? m_cards[index].remove : nullptr;
}

void SuperGrid::setItems(QList<GridItem> items)
{
    m_items = std::move(items);
    relayout();
    if (m_onChanged)
        m_onChanged();
}

// Lays the grid out anew in the list's order, keeping the cards that stay.
void SuperGrid::relayout()
{
    // Only the layout items are deleted here; the card widgets stay and are added again below.
    while (QLayoutItem *item = m_grid->takeAt(0))
        delete item;
    QList<Card> cards;
    for (const GridItem &item : std::as_const(m_items)) {
        // Cards are matched by widget pointer. A kept card loses the scale and opacity left by a
        // placeholder, a flight or a deletion, and it leaves m_cards, so that after the loop
        // m_cards holds only the cards that are gone.
        auto kept = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card &c) { return c.widget == item.card; });
        if (kept != m_cards.end()) {
            kept->effect->setScale(1);
            kept->effect->setOpacity(1);
            kept->remove->show();
            cards.append(*kept);
            m_cards.erase(kept);
        } else {
            Card card{item.card, new TransformEffect(item.card), new IconButton(Icons::close, this),
                      0.7 + 0.3 * QRandomGenerator::global()->generateDouble()};
            // On the layer the card is positioned by the layout and ignores the mouse, so its
            // presses reach SuperGrid.
            item.card->setParent(m_layer);
            item.card->setGraphicsEffect(card.effect);
            item.card->setAttribute(Qt::WA_TransparentForMouseEvents); // the cards' own content does not react
            item.card->installEventFilter(this);                       // the delete buttons follow their cards
            card.remove->setObjectName(QStringLiteral("deleteCardButton"));
            card.remove->setToolTip(QStringLiteral("删除"));
            card.remove->setStyle(IconButton::Style::filled);
            card.remove->setCompact(true);
            card.remove->setFixedSize(24, 24);
            QWidget *widget = item.card;
            connect(card.remove, &QAbstractButton::clicked, this, [this, widget] {
                // Clicks count only while nothing else animates. The index is looked up by widget
                // at click time because a relayout can shift indices.
                if (m_deleting.state() == QAbstractAnimation::Running || m_dropping || isDragging() ||
                    m_transform.state() == QAbstractAnimation::Running)
                    return;
                for (int i = 0; i < m_cards.size(); ++i)
                    if (m_cards[i].widget == widget)
                        handleDelete(i);
            });
            card.remove->show();
            item.card->show();
            cards.append(card);
        }
        m_grid->addCard(item.card, item.span);
    }
    // Widgets no longer listed are deleted together with their buttons; the grid owns every card
    // handed to it.
    for (const Card &gone : std::as_const(m_cards)) {
        delete gone.remove;
        delete gone.widget;
    }
    m_cards = cards;
    // Drops any drag state and sizes all three displacement lists to the new card count, all zero.
    reset();
    updateGeometry();
    // Invalidate and activate place the cards now, before placeDeleteButtons reads their geometry.
    m_grid->invalidate();
    m_grid->activate();
    placeDeleteButtons();
}

void SuperGrid::reset()
{
    m_transform.stop();
    m_dragIndex = -1;
    m_dragPosition = -1;
    m_hovered = -1;
    m_dropTarget = {};
    m_measured.clear();
    m_order.clear();
    // All three lists hold one zero point per card.
    m_displacement = m_displacementFrom = m_displacementTo = QList<QPoint>(m_cards.size());
}

void SuperGrid::measure()
{
    m_measured.clear();
    m_order.clear();
    for (int i = 0; i < m_cards.size(); ++i) {
        // Subtracting the current displacement gives the layout's own place: a card at (110,8)
        // displaced by (10,0) is measured at (100,8).
        m_measured.append(m_cards[i].widget->geometry().translated(-m_displacement.value(i)));
        m_order.append(i);
    }
}

int SuperGrid::cardAt(QPoint pos) const
{
    // Uses the displaced geometry; the first card in list order wins.
    for (int i = 0; i < m_cards.size(); ++i)
        if (m_cards[i].widget->geometry().contains(pos))
            return i;
    return -1;
}

bool SuperGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Runs for any watched card that moves or resizes, during the slide as well; the event is
    // always passed on.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        placeDeleteButtons();
    return QWidget::eventFilter(watched, event);
}

void SuperGrid::placeDeleteButtons()
{
    for (int i = 0; i < m_cards.size(); ++i) {
        const QRect card = m_cards[i].widget->geometry();
        // 8 beyond the card's top and right edges.
        m_cards[i].remove->move(card.right() + 1 + 8 - 24, card.top() - 8);
        // Hidden during a flight, for the dragged card, and on any card not fully opaque:
        // placeholders, empty cells and cards fading out.
        m_cards[i].remove->setVisible(!m_dropping && i != m_dragIndex && m_cards[i].effect->opacity() > 0.99);
        m_cards[i].remove->raise();
    }
    // The flying snapshot stays above every button.
    m_feedback->raise();
}

void SuperGrid::wobble(double phase)
{
    // Forward and back in one loop, each swing eased in and out; every card with its own amplitude.
    const double swing = phase < 0.5 ? phase * 2 : 2 - phase * 2;
    const double angle = -kShakeAngle + 2 * kShakeAngle * Motion::easeInOut().valueForProgress(swing);
    for (int i = 0; i < m_cards.size(); ++i) {
        const bool still = m_dropping || i == m_dragIndex;
        // Radians to turns: an eased value of 1 gives 0.012 rad, which at amplitude 0.85 is 0.0102
        // rad, about 0.00162 turns.
        m_cards[i].effect->setTurns(still ? 0.0 : angle * m_cards[i].amplitude / (2 * std::numbers::pi));
    }
}

void SuperGrid::mousePressEvent(QMouseEvent *event)
{
    // Presses are ignored during a flight or a deletion, so no drag can start then.
    if (event->button() != Qt::LeftButton || m_dropping || m_deleting.state() == QAbstractAnimation::Running)
        return;
    m_pressPos = event->position().toPoint();
    // -1 when the press is outside every card; no drag can start from it.
    m_pressIndex = cardAt(*m_pressPos);
}

void SuperGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragIndex < 0) {
        // No button check is needed: release clears m_pressPos. The distance is Manhattan.
        if (m_pressPos && m_pressIndex >= 0 &&
            (pos - *m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            startDrag(m_pressIndex, *m_pressPos);
        if (m_dragIndex < 0)
            return;
    }
    // The snapshot keeps the offset at which the card was grabbed.
    m_feedback->moveCard(pos - m_grabOffset);
    int hovered = -1;
    // Displaced geometry is tested, so the pointer meets the cards where they are drawn; the last
    // card in list order wins.
    for (int i = 0; i < m_cards.size(); ++i)
        if (i != m_dragIndex && m_cards[i].widget->geometry().contains(pos))
            hovered = i;
    // Schedules only when a different card is entered. m_hovered goes back to -1 over empty space,
    // so leaving a card and coming back schedules again.
    if (hovered >= 0 && hovered != m_hovered) {
        // The reorder for the card entered last, 300 ms after entering it; leaving does not cancel it.
        QPointer<SuperGrid> self(this);
        debouncer().call(
            FunctionTag::handleWill,
            [self, hovered] {
                if (self)
                    self->handleWill(hovered);
            },
            std::chrono::milliseconds(300));
    }
    m_hovered = hovered;
}

void SuperGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPos.reset();
    m_pressIndex = -1;
    // A press that never became a drag ends here with nothing else.
    if (m_dragIndex >= 0)
        drop();
}

void SuperGrid::startDrag(int index, QPoint pos)
{
    // Fixes the resting rects and the identity order for this drag.
    reset();
    measure();
    m_dragIndex = index;
    m_dragPosition = index;
    // The drop target starts at the card's own place, so releasing without a reorder flies the
    // card back.
    m_dropTarget = m_measured[index].topLeft();
    m_grabOffset = pos - m_measured[index].topLeft();
    Card &card = m_cards[index];
    card.effect->setTurns(0);
    card.effect->setOpacity(1);
    // Setting the effect drops the old one, so the grab is neither turned nor faded; a new effect
    // is installed and stored in the Card so its pointer stays valid.
    card.widget->setGraphicsEffect(nullptr); // grab the card itself, unturned
    const QPixmap shot = card.widget->grab();
    card.effect = new TransformEffect(card.widget);
    card.widget->setGraphicsEffect(card.effect);
    card.effect->setOpacity(0.6); // the placeholder left in its cell
    // Shown exactly over the card, so it seems lifted in place.
    m_feedback->showCard(shot, m_measured[index].topLeft());
    placeDeleteButtons();
}

void SuperGrid::handleWill(int hovered)
{
    const int d = m_dragIndex;
    // Returns when no drag is running or nothing was measured.
    if (d < 0 || d > m_measured.size() - 1)
        return;
    // m_order maps positions to list indices; next is the hovered card's position and prev is the
    // dragged card's.
    const int next = int(m_order.indexOf(hovered));
    const int prev = m_dragPosition;
    if (next < 0 || next == prev)
        return;
    QList<int> order = m_order;
    order[next] = d;
    // The cards between the two positions shift by one toward the gap. With order [0,1,2,3], card
    // 0 dragged at position 0 and card 2 hovered at 2, the else branch gives [1,2,0,3].
    if (prev > next) {
        for (int i = next + 1; i <= prev; ++i)
            order[i] = m_order[i - 1];
    } else {
        for (int i = prev; i < next; ++i)
            order[i] = m_order[i + 1];
    }
    m_order = order;
    m_dragPosition = next;
    transform();
}

void SuperGrid::transform(std::function<void()> done)
{
    QList<QSizeF> sizes;
    // Sizes in the new order, so the packing gives one slot per position.
    for (int index : std::as_const(m_order))
        sizes.append(m_measured[index].size());
    // The origin matches the layout's top margin; the width and height lose the inset that the
    // margins take.
    const QPoint origin(0, kButtonInset);
    const QList<QPointF> targets = GridSkyline::pack(sizes, width() - kButtonInset, height() - kButtonInset,
                                                     m_crossAxisSpacing, m_mainAxisSpacing);
    for (int p = 0; p < m_order.size(); ++p) {
        const int a = m_order[p];
        // Starting from the current displacement lets an interrupted slide go on from where the
        // cards are.
        m_displacementFrom[a] = m_displacement[a];
        // The displacement stays relative to the measured place: the slot's top-left minus the
        // measured top-left.
        m_displacementTo[a] = origin + targets[p].toPoint() - m_measured[a].topLeft();
    }
    if (m_dragPosition >= 0)
        m_dropTarget = origin + targets[m_dragPosition].toPoint();
    m_transform.stop();
    // Only the newest done is connected; a done from an earlier slide is dropped and never runs.
    disconnect(&m_transform, &QVariantAnimation::finished, this, nullptr);
    if (done)
        connect(&m_transform, &QVariantAnimation::finished, this, std::move(done), Qt::SingleShotConnection);
    m_transform.start();
}

void SuperGrid::drop()
{
    // A reorder still pending must not run after release.
    debouncer().cancel(FunctionTag::handleWill);
    if (m_dragPosition < 0)
        return;
    QList<GridItem> reordered = m_items;
    // Matches m_order: items [A,B,C,D] with A dragged to position 2 give [B,C,A,D].
    reordered.insert(m_dragPosition, reordered.takeAt(m_dragIndex));
    m_items = reordered; // read back at once, also while the card flies
    const QPoint from = m_feedback->cardTopLeft();
    const QPoint to = m_dropTarget;
    m_dropping = true;
    // A new completer for each drop, so isTransformCompleter() waits for this flight.
    m_dropDone = Completer<bool>();
    m_cards[m_dragIndex].effect->setOpacity(0); // the cell is empty while the card flies
    placeDeleteButtons();
    const SpringSimulation spring = dropSpring();
    // Removes the previous drop's lambdas so that only this flight's endpoints drive the snapshot.
    disconnect(&m_flight, nullptr, this, nullptr);
    connect(&m_flight, &QVariantAnimation::valueChanged, this, [this, from, to, spring](const QVariant &v) {
        m_feedback->moveCard(lerp(from, to, spring.x(v.toDouble())));
    });
    connect(&m_flight, &QVariantAnimation::finished, this, [this] {
        // Cleared before setItems, so the relayout shows the buttons and the wobble resumes.
        m_dropping = false;
        m_feedback->hide();
        m_feedback->card = {};
        // A copy taken before setItems; it is completed only after the relayout and the onChanged
        // call. m_dropDone stays set afterwards.
        Completer<bool> done = *m_dropDone;
        setItems(m_items); // lays the grid out in the new order, resets and tells the host
        done.complete(true);
    });
    m_flight.start();
}

void SuperGrid::handleDelete(int index)
{
    Card &card = m_cards[index];
    // The button goes at once; the card shrinks to 40 % and fades to 0.
    card.remove->hide();
    TransformEffect *effect = card.effect;
    disconnect(&m_deleting, nullptr, this, nullptr);
    connect(&m_deleting, &QVariantAnimation::valueChanged, this, [effect](const QVariant &v) {
        effect->setScale(1.0 - 0.6 * v.toDouble());
        effect->setOpacity(1.0 - v.toDouble());
    });
    QWidget *widget = card.widget;
    connect(&m_deleting, &QVariantAnimation::finished, this, [this, widget] {
        // Found again by widget because the index may have changed while the card faded.
        const int i =
            int(std::find_if(m_cards.begin(), m_cards.end(), [&](const Card &c) { return c.widget == widget; }) -
                m_cards.begin());
        // Nothing happens if the card is no longer in the grid.
        if (i >= m_cards.size())
            return;
        measure();
        // measure() gives the identity order, so this removes the card's own position; the others
        // are packed without it.
        m_order.removeAt(m_order.indexOf(i));
        transform([this, widget] {
            QList<GridItem> rest;
            for (const GridItem &item : std::as_const(m_items))
                if (item.card != widget)
                    rest.append(item);
            // The relayout deletes the widget and its button and calls onChanged.
            setItems(rest);
        });
    });
    m_deleting.start();
}

QCoro::Task<bool> SuperGrid::isTransformCompleter()
{
    // Once any drop has started, this returns that drop's future.
    if (m_dropDone)
        return m_dropDone->future();
    Completer<bool> next;
    // Before any drop, completes on the next event-loop turn via a zero timer.
    QTimer::singleShot(0, [next]() mutable { next.complete(true); });
    return next.future();
}

void SuperGrid::handleAdd(GridItem item)
{
    // The new card gets its effect, button and layer in relayout, and the grid owns it from then
    // on.
    QList<GridItem> items = m_items;
    items.append(item);
    setItems(items);
}
