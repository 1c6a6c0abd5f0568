/*
 * Builds list rows as a title and an optional trailing widget in a padded horizontal layout over a
 * painted rounded block. The row's Options decide its shape (rounded top when first, bottom when
 * last, square for a decorator), whether a divider sits under it, its colours, and what a click,
 * Enter, Return or Space calls. The selectable variant adds a check box, picks the row's onPressed
 * from the selection state once at construction, and wires the box's clicks to onSelected.
 */
#include "widgets/input_list_item.h"

#include "widgets/color_ext.h"
#include "widgets/common_card.h"
#include "widgets/list_controls.h"
#include "widgets/small_elements.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// top and bottom are how far along each edge a corner's curve reaches, with the control point at
// the corner itself; 0 on both gives a plain rectangle.
QPainterPath rowShape(const QRectF &r, double top, double bottom)
{
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + top));
    path.lineTo(r.right(), r.bottom() - bottom);
    path.quadTo(r.bottomRight(), QPointF(r.right() - bottom, r.bottom()));
    path.lineTo(r.left() + bottom, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bottom));
    path.lineTo(r.left(), r.top() + top);
    path.quadTo(r.topLeft(), QPointF(r.left() + top, r.top()));
    path.closeSubpath();
    return path;
}

} // namespace

CommonInputListItem::CommonInputListItem(QWidget *title, QWidget *trailing, Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("inputListItem"));
    setAttribute(Qt::WA_Hover);
    // Decorator rows never take focus, so they never receive keys or show the focus state layer.
    setFocusPolicy(m_options.isDecorator ? Qt::NoFocus : Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    // 14-pixel vertical and 16-pixel horizontal padding around the title and trailing widget.
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(16);
    row->addWidget(title, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // The divider is decided here only; setEnds later changes the painted corners but not whether
    // the divider exists.
    if (!m_options.isDecorator && !m_options.isLast)
        column->addWidget(new Divider(14));
    // Colours are read from the scheme at paint time, so a theme change only needs a repaint.
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CommonInputListItem::setEnds(bool isFirst, bool isLast)
{
    // Unchanged ends skip the repaint.
    if (m_options.isFirst == isFirst && m_options.isLast == isLast)
        return;
    m_options.isFirst = isFirst;
    m_options.isLast = isLast;
    update();
}

void CommonInputListItem::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Example: a row that is both first and last gets 24 at both ends, while a middle row gets 0
    // at both, a rectangle.
    const double top = !m_options.isDecorator && m_options.isFirst ? 24 : 0;
    const double bottom = !m_options.isDecorator && m_options.isLast ? 24 : 0;
    // A superellipse-like corner: the quadratic curve is flatter than a circle of the same radius.
    const QPainterPath shape = rowShape(QRectF(rect()), top, bottom);
    painter.setPen(Qt::NoPen);
    // Background first, then a state layer over the same path only for pressable rows, so rows
    // with no onPressed show no hover or press.
    painter.setBrush(CommonCard::backgroundColor(s, CommonCardType::filled, m_options.isSelected));
    painter.drawPath(shape);
    if (m_options.onPressed && !m_options.isDecorator) {
        painter.setBrush(
            ColorExtension::stateLayer(CommonCard::foregroundColor(s, CommonCardType::filled, m_options.isSelected),
                                       underMouse() || hasFocus(), m_pressed));
        painter.drawPath(shape);
    }
}

void CommonInputListItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Only a left press sets the flag, so a release with no press inside the row does nothing.
        m_pressed = true;
        update();
    }
}

void CommonInputListItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    // Fires only when the release lands inside the row, so dragging out before releasing cancels
    // the tap.
    if (rect().contains(event->position().toPoint()) && m_options.onPressed && !m_options.isDecorator)
        m_options.onPressed();
}

void CommonInputListItem::keyPressEvent(QKeyEvent *event)
{
    // Enter, Return or Space without modifiers activate the row; other keys, and these with
    // modifiers, go to the default handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        m_options.onPressed && event->modifiers() == Qt::NoModifier) {
        m_options.onPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Delegates to the private constructor so one new check box is both the trailing widget and
// m_check.
CommonSelectedInputListItem::CommonSelectedInputListItem(QWidget *title, Selection selection, QWidget *parent)
    : CommonSelectedInputListItem(title, new CommonCheckBox(selection.isSelected), selection, parent)
{
}

CommonSelectedInputListItem::CommonSelectedInputListItem(QWidget *title, CommonCheckBox *check,
                                                         const Selection &selection, QWidget *parent)
    : CommonInputListItem(title, check,
                          {.isDecorator = selection.isDecorator,
                           .isFirst = selection.isFirst,
                           .isLast = selection.isLast,
                           .isSelected = selection.isSelected,
                           .onPressed = selection.isDecorator   ? std::function<void()>()
                                        : selection.isSelecting ? selection.onSelected
                                                                : selection.onTap},
                          parent),
      m_check(check)
{
    m_check->setObjectName(QStringLiteral("selectBox"));
    m_check->setFixedSize(24, 24);
    // The callback is copied into the lambda, so the box calls onSelected whatever the row's mode
    // and does nothing when none is set.
    const auto onSelected = selection.onSelected;
    connect(m_check, &QAbstractButton::clicked, this, [onSelected] {
        if (onSelected)
            onSelected();
    });
}
