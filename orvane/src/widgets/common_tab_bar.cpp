/*
 * Draws and drives a segmented control in which the owner's value (`m_selected`) and the value the
 * thumb shows (`m_highlighted`) can differ while the user interacts. Mouse events feed the gesture
 * methods `dragDown`, `dragUpdate`, `dragEnd`, `dragCancel` and `tapUp`. These set the pressed
 * value, which fades the pressed segment through per-segment opacity animations, and the
 * highlighted value, which restarts `m_thumbMove`. Chosen values go out through `m_onChanged`.
 * `paintEvent` turns the move's 0→1 progress into a rectangle by interpolating from the last
 * painted thumb to the highlighted segment's box, then applies the separately animated scale.
 * `visualIndex` mirrors the order in right-to-left layouts.
 */
#include "widgets/common_tab_bar.h"

#include "widgets/accessible_factory.h"
#include "widgets/common_tab_bar_accessible.h"
#include "widgets/focus_ring.h"
#include "widgets/motion.h"
#include "widgets/spring.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Disabled values are keyed by their string form, so two values with the same text share one
// disabled state.
QString keyOf(const QVariant &value)
{
    return value.toString();
}

// Each of left, top, width and height moves linearly. Example: a left of 0 and b left of 20 give a
// left of 10 at t = 0.5. A t above 1 carries on past b, which paintEvent allows up to 1.2.
QRectF lerpRect(const QRectF &a, const QRectF &b, double t)
{
    return {a.left() + (b.left() - a.left()) * t, a.top() + (b.top() - a.top()) * t,
            a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t};
}

} // namespace

// The highlight starts on the selection and no move is running, so the first paint puts the thumb
// straight on its target.
CommonTabBar::CommonTabBar(QList<Segment> segments, QVariant selected, QWidget *parent)
    : QWidget(parent), m_segments(std::move(segments)), m_selected(selected), m_highlighted(selected)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::track(this);
    registerAccessibleInterface<CommonTabBar, CommonTabBarAccessible>();
    // Both lists hold one entry per segment in map order; animateSegmentOpacity indexes them
    // directly.
    m_opacity = QList<double>(count(), 1.0);
    for (int i = 0; i < count(); ++i)
        m_opacityAnimations.append(nullptr);
    // The move animation only supplies 0→1 progress along the spring curve; paintEvent turns that
    // progress into a rectangle. The scale animation uses the same duration and curve.
    const int settle = int(thumbSpring().settleTime().count());
    m_thumbMove.setStartValue(0.0);
    m_thumbMove.setEndValue(1.0);
    m_thumbMove.setDuration(settle);
    m_thumbMove.setEasingCurve(thumbSpringCurve());
    // The repaint on finish lets the final frame take paintEvent's not-moving branch, which drops
    // the tween and snaps the thumb to its target.
    connect(&m_thumbMove, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_thumbMove, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
    m_thumbScaleAnimation.setDuration(settle);
    m_thumbScaleAnimation.setEasingCurve(thumbSpringCurve());
    connect(&m_thumbScaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_thumbScale = v.toDouble();
        update();
    });
    // Theme text scale feeds labelFont, so both the size hint and the painted labels must follow a
    // theme change.
    connect(&Theme::current(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void CommonTabBar::setSelected(const QVariant &value)
{
    // The accessibility selection event is sent only when the owner's value really changes.
    if (value != m_selected) {
        QAccessibleEvent changed(this, QAccessible::SelectionWithin);
        m_selected = value;
        QAccessible::updateAccessibility(&changed);
    }
    // A new selection from the owner moves the thumb, unless the user is dragging it.
    if (isThumbDragging() || value == m_highlighted)
        return;
    // When the owner confirms the value a drag or tap already highlighted, the check above returns
    // first, so the thumb does not restart its move.
    m_highlighted = value;
    startThumbMove();
}

void CommonTabBar::setDisabled(QSet<QString> disabledValues)
{
    // The new set is read at the next paint and gesture. Opacity animations already running are
    // left to finish.
    m_disabled = std::move(disabledValues);
    update();
}

void CommonTabBar::setHighlightedLabelColor(const QColor &color)
{
    m_highlightedLabelColor = color;
    update();
}

void CommonTabBar::setThumbColor(const QColor &color)
{
    m_thumbColor = color;
    update();
}

void CommonTabBar::setPadding(int padding)
{
    m_padding = padding;
    updateGeometry();
    update();
}

bool CommonTabBar::isDisabled(const QVariant &value) const
{
    return m_disabled.contains(keyOf(value));
}

bool CommonTabBar::isSegmentDisabled(int index) const
{
    return isDisabled(m_segments.at(index).value);
}

// This differs from tapUp in two ways: the selected value is reported too, and neither selected
// nor highlighted changes until the owner answers.
void CommonTabBar::tapSegment(int index)
{
    if (index < 0 || index >= count() || isSegmentDisabled(index) || !isEnabled())
        return;
    if (m_onChanged)
        m_onChanged(m_segments.at(index).value);
}

// Returns the first equal value, or −1. When the highlighted value is not among the segments,
// paintEvent draws no thumb.
int CommonTabBar::indexOf(const QVariant &value) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_segments[i].value == value)
            return i;
    }
    return -1;
}

// Turns map order into left-to-right position: with 3 segments in right-to-left layout, map 0 is
// drawn third. The mapping is its own inverse, so valueAt uses it the other way.
int CommonTabBar::visualIndex(int mapIndex) const
{
    return layoutDirection() == Qt::RightToLeft ? count() - 1 - mapIndex : mapIndex;
}

QFont CommonTabBar::labelFont(bool highlighted) const
{
    QFont font = Theme::current().text(TypeRole::labelLarge).font;
    // Example: a text scale of 1.25 gives lround(16.25) = 16 px.
    font.setPixelSize(int(std::lround(13 * Theme::current().textScale())));
    font.setWeight(highlighted ? QFont::DemiBold : QFont::Medium);
    return font;
}

QSize CommonTabBar::sizeHint() const
{
    // The widest label at the bold weight, so that the size does not change with the highlight.
    const QFontMetrics metrics(labelFont(true));
    int widest = 0;
    for (const Segment &segment : m_segments)
        widest = std::max(widest, metrics.horizontalAdvance(segment.label));
    const int height = std::max(int(kMinHeight), metrics.height() + 8);
    // Example: widest label 40 px, 3 segments and padding 2 give (40+20)·3 + 2·1 + 4 = 186 px
    // wide.
    return {(widest + 20) * count() + (count() - 1) * int(kSeparatorWidth) + 2 * m_padding, height + 2 * m_padding};
}

QSize CommonTabBar::minimumSizeHint() const
{
    // 8 px per segment; labels elide to fit whatever width remains.
    return {count() * 8, sizeHint().height()};
}

QRectF CommonTabBar::contentRect() const
{
    return QRectF(rect()).adjusted(m_padding, m_padding, -m_padding, -m_padding);
}

double CommonTabBar::segmentWidth() const
{
    // Example: width 186 and padding 2 leave 182, minus 2 separators is 180, so each segment is
    // 60. Too narrow a bar clamps the width to 0.
    return std::max(0.0, (contentRect().width() - (count() - 1) * kSeparatorWidth) / count());
}

QRectF CommonTabBar::segmentRect(int index) const
{
    const QRectF content = contentRect();
    const double w = segmentWidth();
    // Each segment is followed by a 1 px separator. Continuing the example, visual position 1
    // starts at 2 + 61 = 63.
    return {content.left() + visualIndex(index) * (w + kSeparatorWidth), content.top(), w, content.height()};
}

QVariant CommonTabBar::valueAt(double x) const
{
    // The first segment (in visual order) whose right edge is at or beyond x.
    int visual = count() - 1;
    // With the example widths, the first right edge is 62, so x = 62.5 on the separator resolves
    // to the next segment. Points left of the bar give the first segment; points right of all
    // segments keep the last.
    for (int v = 0; v < count(); ++v) {
        const double right = contentRect().left() + v * (segmentWidth() + kSeparatorWidth) + segmentWidth();
        if (right >= x) {
            visual = v;
            break;
        }
    }
    return m_segments[visualIndex(visual)].value;
}

bool CommonTabBar::tooFar(QPointF position) const
{
    // Measures from the widget's rectangle, which is zero inside it, and compares the squared
    // distance with 50². Example: 30 px right and 40 px below gives 900+1600 = 2500, which is not
    // too far.
    const QPointF offset = position - QRectF(rect()).center();
    const double dx = std::max(std::abs(offset.x()) - width() / 2.0, 0.0);
    const double dy = std::max(std::abs(offset.y()) - height() / 2.0, 0.0);
    return dx * dx + dy * dy > 2500.0;
}

void CommonTabBar::setPressed(std::optional<QVariant> value)
{
    // The early return keeps repeated moves over the same segment from touching the animations.
    if (value == m_pressed)
        return;
    m_pressed = std::move(value);
    for (int i = 0; i < count(); ++i) {
        const QVariant &v = m_segments[i].value;
        // Only a pressed segment that is neither highlighted nor disabled fades to 0.2. Every
        // other segment heads back to full opacity.
        const bool dimmed = m_pressed && *m_pressed == v && v != m_highlighted && !isDisabled(v);
        animateSegmentOpacity(i, dimmed ? 0.2 : 1.0);
    }
    update();
}

void CommonTabBar::animateSegmentOpacity(int index, double target)
{
    QVariantAnimation *&animation = m_opacityAnimations[index];
    if (!animation) {
        // Made on first use and owned by the widget. Its slot writes straight into m_opacity at
        // the captured index.
        animation = new QVariantAnimation(this);
        animation->setDuration(470);
        animation->setEasingCurve(Motion::ease());
        connect(animation, &QVariantAnimation::valueChanged, this, [this, index](const QVariant &v) {
            m_opacity[index] = v.toDouble();
            update();
        });
    }
    // A running or finished animation that already ends at the target is left alone, so repeated
    // calls do not restart the fade.
    if (animation->endValue().isValid() && animation->endValue().toDouble() == target)
        return;
    animation->stop();
    // Starting from the current opacity lets a fade reverse midway without a jump.
    animation->setStartValue(m_opacity[index]);
    animation->setEndValue(target);
    animation->start();
}

void CommonTabBar::highlight(const QVariant &value)
{
    if (value == m_highlighted)
        return;
    m_highlighted = value;
    startThumbMove();
}

void CommonTabBar::startThumbMove()
{
    // Clearing the tween makes the next paint take the thumb's last painted rectangle as the start
    // of the new move.
    m_tweenFrom.reset();
    m_tweenTo.reset();
    m_thumbMove.stop();
    m_thumbMove.start();
    update();
}

void CommonTabBar::animateThumbScale(double target)
{
    m_thumbScaleAnimation.stop();
    // Starts from the current scale so a release during the shrink reverses smoothly.
    m_thumbScaleAnimation.setStartValue(m_thumbScale);
    m_thumbScaleAnimation.setEndValue(target);
    m_thumbScaleAnimation.start();
}

void CommonTabBar::dragDown(QPointF position)
{
    const QVariant v = valueAt(position.x());
    // A press on the highlighted segment makes the whole gesture a thumb drag (see
    // isThumbDragging) until dragEnd or dragCancel resets this.
    m_startedOnSelected = v == m_highlighted;
    m_startedOnDisabled = isDisabled(v);
    // A press on a disabled segment ignores the gesture: dragUpdate checks the same flag, and
    // nothing is pressed.
    if (m_startedOnDisabled)
        return;
    setPressed(v);
    if (isThumbDragging())
        animateThumbScale(0.95);
}

void CommonTabBar::dragUpdate(QPointF position)
{
    if (m_startedOnDisabled)
        return;
    const QVariant v = valueAt(position.x());
    // Moving over a disabled segment leaves pressed and highlighted where they were.
    if (isDisabled(v))
        return;
    // A dragged thumb follows the pointer without reporting anything. Otherwise only the pressed
    // segment follows, and it clears beyond 50 px outside the bar, so a release there chooses
    // nothing.
    if (isThumbDragging()) {
        setPressed(v);
        highlight(v);
    } else {
        setPressed(tooFar(position) ? std::nullopt : std::optional<QVariant>(v));
    }
}

void CommonTabBar::dragEnd()
{
    // The owner hears only a value that differs from its own, and m_selected stays put until it
    // calls setSelected.
    if (isThumbDragging()) {
        animateThumbScale(1.0);
        if (m_highlighted != m_selected && m_onChanged)
            m_onChanged(m_highlighted);
    } else if (m_pressed) {
        // On a plain drag the thumb heads for the segment held at release before the owner
        // confirms it.
        highlight(*m_pressed);
        if (m_highlighted != m_selected && m_onChanged)
            m_onChanged(m_highlighted);
    }
    setPressed(std::nullopt);
    // Clearing this ends isThumbDragging for the next gesture.
    m_startedOnSelected.reset();
}

void CommonTabBar::dragCancel()
{
    if (isThumbDragging())
        animateThumbScale(1.0);
    setPressed(std::nullopt);
    m_startedOnSelected.reset();
}

void CommonTabBar::tapUp(QPointF position)
{
    // A press on the thumb that ends as a tap chooses nothing; the release handler's dragCancel
    // restores the scale.
    if (isThumbDragging())
        return;
    const QVariant v = valueAt(position.x());
    setPressed(std::nullopt);
    // The value under the release point is reported, not the one pressed. Nothing is highlighted
    // here, so the thumb waits for setSelected.
    if (v == m_selected || isDisabled(v))
        return;
    if (m_onChanged)
        m_onChanged(v);
}

void CommonTabBar::mousePressEvent(QMouseEvent *event)
{
    // A new press is refused while a thumb drag is still marked as running.
    if (event->button() != Qt::LeftButton || isThumbDragging())
        return;
    m_pressPosition = event->position();
    m_dragging = false;
    dragDown(event->position());
}

void CommonTabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // A horizontal move past the drag distance makes the press a drag (the tap is then out of the game).
    if (!m_dragging && std::abs(event->position().x() - m_pressPosition.x()) >= QApplication::startDragDistance())
        m_dragging = true;
    if (m_dragging)
        dragUpdate(event->position());
}

void CommonTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dragging) {
        dragEnd();
    } else {
        tapUp(event->position());
        // After a tap, this clears pressed state and, if the press landed on the thumb, grows it
        // back to full size.
        dragCancel();
    }
    m_dragging = false;
}

void CommonTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 9, 9);
    painter.setClipPath(clip);

    const int highlightedIndex = indexOf(m_highlighted);
    if (highlightedIndex < 0) {
        // Forgetting the painted thumb makes the next move start on its target instead of at a
        // stale rectangle.
        m_currentThumb.reset();
    } else {
        // Widened 1 px each side so the thumb also covers the neighbouring separators.
        const QRectF target = segmentRect(highlightedIndex).adjusted(-1, 0, 1, 0);
        // Keeps a start rectangle within the content width (±1 px) and gives it the segments' top
        // and bottom, for example after a resize.
        const auto inBounds = [this](QRectF r) {
            const QRectF first = segmentRect(visualIndex(0) == 0 ? 0 : count() - 1);
            const double left = contentRect().left() - 1;
            const double right = contentRect().right() + 1;
            return QRectF(QPointF(std::max(r.left(), left), first.top()),
                          QPointF(std::min(r.right(), right), first.bottom()));
        };
        const bool moving = m_thumbMove.state() == QAbstractAnimation::Running;
        const double progress = m_thumbMove.currentValue().toDouble();
        if (!moving) {
            m_tweenFrom.reset();
            m_tweenTo.reset();
        } else if (!m_tweenTo || *m_tweenTo != target) {
            // A new target while moving: start from where the thumb is and run over the rest of the spring.
            m_tweenFrom = m_currentThumb ? inBounds(*m_currentThumb) : target;
            m_tweenTo = target;
            // m_tweenTo is set just above, so this records the current progress whenever a thumb
            // was painted before. The 0.999 cap keeps the divisor below non-zero.
            m_tweenStartProgress = m_tweenTo && m_currentThumb ? std::min(progress, 0.999) : 0.0;
        }
        QRectF thumb = target;
        if (m_tweenFrom && m_tweenTo) {
            // The remaining progress is stretched to 0..1. Example: with a start at 0.6, progress
            // 0.8 gives local 0.5. Values up to 1.2 let the spring curve's overshoot carry the
            // thumb past its target.
            const double local = (progress - m_tweenStartProgress) / (1.0 - m_tweenStartProgress);
            thumb = lerpRect(*m_tweenFrom, *m_tweenTo, std::clamp(local, 0.0, 1.2));
        }
        // Kept for thumbRect and as the start of any later move.
        m_currentThumb = thumb;
        // Scaled about its left edge on the first segment, its right edge on the last, else its centre.
        const int visual = visualIndex(highlightedIndex);
        const double anchorX = visual == 0 ? thumb.left() : visual == count() - 1 ? thumb.right() : thumb.center().x();
        QRectF scaled(0, 0, thumb.width() * m_thumbScale, thumb.height() * m_thumbScale);
        scaled.moveCenter(thumb.center());
        // Example: left 10, width 60, scale 0.95. On the first segment the anchor is 10, so the
        // left edge stays and the right edge moves in 3. In the middle the anchor is 40, giving a
        // left of 11.5, so each side moves in 1.5. moveCenter above only fixes the vertical
        // position.
        scaled.moveLeft(anchorX - (anchorX - thumb.left()) * m_thumbScale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0x0A000000));
        // A rectangle half a pixel larger in a fixed colour is painted first, so its rim shows
        // around the thumb.
        painter.drawRoundedRect(scaled.adjusted(-0.5, -0.5, 0.5, 0.5), 8.5, 8.5);
        painter.setBrush(m_thumbColor.isValid() ? m_thumbColor : Theme::current().scheme().surfaceContainerLowest);
        painter.drawRoundedRect(scaled, 8, 8);
    }

    const QColor inherited = Theme::current().scheme().onSurface;
    for (int i = 0; i < count(); ++i) {
        const Segment &segment = m_segments[i];
        const bool highlighted = segment.value == m_highlighted;
        // While the thumb is held, its label shrinks with it about the same anchor.
        const bool pressScaled =
            m_pressed && *m_pressed == segment.value && highlighted && isThumbDragging() && !isDisabled(segment.value);
        const QRectF box = segmentRect(i);
        painter.save();
        painter.setOpacity(m_opacity[i]);
        if (pressScaled) {
            const int visual = visualIndex(i);
            const QPointF anchor = visual == 0             ? QPointF(box.left(), box.center().y())
                                   : visual == count() - 1 ? QPointF(box.right(), box.center().y())
                                                           : box.center();
            painter.translate(anchor);
            painter.scale(m_thumbScale, m_thumbScale);
            painter.translate(-anchor);
        }
        painter.setFont(labelFont(highlighted));
        const QColor label = highlighted && m_highlightedLabelColor.isValid() ? m_highlightedLabelColor : inherited;
        // Disabled segments use a fixed colour over any highlight colour.
        painter.setPen(isDisabled(segment.value) ? QColor::fromRgba(0x737A7A7A) : label);
        painter.drawText(box, Qt::AlignCenter,
                         QFontMetrics(painter.font()).elidedText(segment.label, Qt::ElideRight, int(box.width())));
        painter.restore();
    }
    // Painted last so the ring lies over the thumb and labels, with the same corner radius as the
    // clip.
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), 9);
}

void CommonTabBar::keyPressEvent(QKeyEvent *event)
{
    // Left and right choose the neighbouring segment on screen that is not disabled.
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Right means +1 in left-to-right layout and −1 in right-to-left.
    const int step = (key == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight) ? 1 : -1;
    // Steps from the owner's value, not the highlighted one, and skips disabled segments. It stops
    // at either end without wrapping. If the value is not among the segments, the index starts
    // from −1: the first enabled segment is chosen going forward, and nothing going back.
    for (int index = indexOf(m_selected) + step; index >= 0 && index < count(); index += step) {
        const QVariant &value = m_segments[index].value;
        if (isDisabled(value))
            continue;
        if (m_onChanged)
            m_onChanged(value);
        break;
    }
}
