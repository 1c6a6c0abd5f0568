#include "widgets/reorderable_column.h"

#include "widgets/scroll_helpers.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The lifted row, over the other rows: its snapshot grown by the lift, with the block's corners and a shadow.
class ReorderableColumn::Lifted : public QWidget
{
public:
    static constexpr int kShadow = 8;

    explicit Lifted(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    QPixmap pixmap;
    double scale = 1.0;
    double radius = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        // The row's centre: the room for the shadow lies below it.
        painter.translate(QRectF(rect()).center().x(), (height() - kShadow) / 2.0);
        painter.scale(scale, scale);
        const QRectF box(QPointF(-size.width() / 2, -size.height() / 2), size);
        // A soft shadow below the row: rings of falling opacity, offset downwards.
        painter.setPen(Qt::NoPen);
        for (int ring = kShadow; ring > 0; --ring) {
            painter.setBrush(QColor(0, 0, 0, 6));
            const QRectF spread = box.adjusted(-ring / 2.0, -ring / 4.0, ring / 2.0, ring);
            painter.drawRoundedRect(spread, radius + ring / 2.0, radius + ring / 2.0);
        }
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        painter.setClipPath(shape);
        painter.drawPixmap(box, pixmap, pixmap.rect());
    }
};

ReorderableColumn::ReorderableColumn(std::function<void(int, int)> onReorder, std::function<QWidget *(int)> decorator,
                                     QWidget *parent)
    : QWidget(parent), m_onReorder(std::move(onReorder)), m_decorator(std::move(decorator))
{
    m_liftedView = new Lifted(this);
    setObjectName(QStringLiteral("reorderableColumn"));
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, &ReorderableColumn::startDrag);
    m_lift.setStartValue(0.0);
    m_lift.setEndValue(1.0);
    m_lift.setDuration(200);
    connect(&m_lift, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_liftedView->scale = proxyDecoratorScale(v.toDouble());
        m_liftedView->update();
    });
}

void ReorderableColumn::setRows(const QList<QWidget *> &rows)
{
    // Later, and out of the column at once: a row may be the sender of the change that replaced it.
    for (QWidget *row : std::as_const(m_rows)) {
        if (rows.contains(row))
            continue;
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_rows = rows;
    for (QWidget *row : m_rows) {
        row->setParent(this);
        row->installEventFilter(this);
        for (QWidget *child : row->findChildren<QWidget *>())
            child->installEventFilter(this);
        row->show();
    }
    updateGeometry();
    place();
}

void ReorderableColumn::setPadding(QMargins padding)
{
    m_padding = padding;
    updateGeometry();
    place();
}

void ReorderableColumn::setBlock(double radius, std::function<QColor()> colour, RowEnds rowEnds)
{
    m_blockRadius = radius;
    m_blockColour = std::move(colour);
    m_rowEnds = std::move(rowEnds);
    m_liftedView->radius = radius;
}

void ReorderableColumn::paintEvent(QPaintEvent *)
{
    // While a row is lifted the block stays whole: its colour shows in the empty slot.
    if (m_dragIndex < 0 || !m_blockColour || m_rows.isEmpty())
        return;
    QRect block;
    for (const QWidget *row : std::as_const(m_rows))
        block = block.united(row->geometry());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_blockColour());
    painter.drawRoundedRect(QRectF(block), m_blockRadius, m_blockRadius);
}

int ReorderableColumn::heightForWidth(int width) const
{
    const int inner = width - m_padding.left() - m_padding.right();
    int height = m_padding.top() + m_padding.bottom();
    for (const QWidget *row : m_rows)
        height += row->hasHeightForWidth() ? row->heightForWidth(inner) : row->sizeHint().height();
    return height;
}

QSize ReorderableColumn::sizeHint() const
{
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
}

void ReorderableColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Rows stand one below the other; while dragging, the lifted row's slot moves to the target index.
void ReorderableColumn::place()
{
    const int inner = width() - m_padding.left() - m_padding.right();
    auto heightOf = [inner](QWidget *row) {
        return row->hasHeightForWidth() ? row->heightForWidth(inner) : row->sizeHint().height();
    };
    QList<QWidget *> order = m_rows;
    if (m_dragIndex >= 0) {
        QWidget *lifted = order.takeAt(m_dragIndex);
        order.insert(std::min<int>(targetIndex(), int(order.size())), lifted);
    }
    int y = m_padding.top();
    for (qsizetype slot = 0; slot < order.size(); ++slot) {
        QWidget *row = order[slot];
        const int h = heightOf(row);
        row->setGeometry(m_padding.left(), y, inner, h);
        y += h;
        if (m_rowEnds)
            m_rowEnds(row, slot == 0, slot + 1 == order.size());
    }
    update();
}

// The index, among the rows without the lifted one, at which it would land: how many of the other rows have
// their middle, in the column as it was before the lift, above the lifted row's middle. Measured against the
// resting places, so that rows making room do not move the goal.
int ReorderableColumn::targetIndex() const
{
    const int centre = m_dragY + m_rows[m_dragIndex]->height() / 2;
    int index = 0;
    int y = m_padding.top();
    for (int i = 0; i < m_rows.size(); ++i) {
        const int h = m_rows[i]->height();
        if (i != m_dragIndex && centre > y + h / 2)
            ++index;
        y += h;
    }
    return index;
}

void ReorderableColumn::startDrag()
{
    const int index = int(m_rows.indexOf(m_pressed));
    if (index < 0)
        return;
    m_dragIndex = index;
    QWidget *row = m_rows[index];
    m_grabOffset = m_pressPos.y() - row->y();
    m_dragY = row->y();
    std::unique_ptr<QWidget> look(m_decorator ? m_decorator(index) : nullptr);
    if (look) {
        look->resize(row->size());
        if (look->layout())
            look->layout()->activate();
        m_liftedView->pixmap = look->grab();
    } else {
        m_liftedView->pixmap = row->grab();
    }
    // The row stays in place but unseen: hiding it would end the pointer grab that drives the drag.
    auto *unseen = new QGraphicsOpacityEffect(row);
    unseen->setOpacity(0);
    row->setGraphicsEffect(unseen);
    // Larger than the row, so that the grown picture and its shadow are not cut.
    m_liftedView->setGeometry(row->geometry().adjusted(-8, -4, 8, 4 + Lifted::kShadow));
    m_liftedView->scale = 1.0;
    m_liftedView->show();
    m_liftedView->raise();
    m_lift.start();
}

void ReorderableColumn::moveDrag(QPoint pos)
{
    m_dragY = std::clamp(pos.y() - m_grabOffset, 0, std::max(0, height() - m_rows[m_dragIndex]->height()));
    m_liftedView->move(m_liftedView->x(), m_dragY - 4);
    place();
}

void ReorderableColumn::endDrag()
{
    const int from = m_dragIndex;
    const int to = targetIndex();
    m_rows[from]->setGraphicsEffect(nullptr);
    m_dragIndex = -1;
    m_liftedView->hide();
    m_liftedView->pixmap = {};
    m_lift.stop();
    place();
    if (to != from && m_onReorder)
        m_onReorder(from, to > from ? to + 1 : to);
}

bool ReorderableColumn::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        for (QWidget *row : std::as_const(m_rows))
            if (row == widget || row->isAncestorOf(widget))
                m_pressed = row;
        m_pressPos = mapFromGlobal(mouse->globalPosition()).toPoint();
        m_longPress.start();
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // From the screen position: the row under the pointer moves while it is dragged.
        const QPoint pos = mapFromGlobal(mouse->globalPosition()).toPoint();
        if (m_dragIndex >= 0) {
            moveDrag(pos);
            return true;
        }
        // Moving before the long press ends is a scroll or a slip, not a drag.
        if ((pos - m_pressPos).manhattanLength() > 8)
            m_longPress.stop();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_longPress.stop();
        if (m_dragIndex >= 0) {
            endDrag();
            return true; // a drop is not a tap
        }
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const int index = int(m_rows.indexOf(widget));
        if (index < 0 || key->modifiers() != Qt::AltModifier)
            break;
        if (key->key() == Qt::Key_Up && index > 0) {
            m_onReorder(index, index - 1);
            return true;
        }
        if (key->key() == Qt::Key_Down && index + 1 < m_rows.size()) {
            m_onReorder(index, index + 2);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}
