/*
 * Three animated containers around one child, each driven by a QVariantAnimation running from 0 to
 * 1. FadeScaleEnterBox plays once, on first show, through a TransformEffect on its laid-out child.
 * SwitchBox positions its child by hand and swaps children in setChild. It snapshots the leaving
 * child into a pixmap that it paints itself, and step drives the entering child's effect from
 * incoming(t). Subclasses supply only the incoming and outgoing frame curves. When an animation
 * finishes, the effect is removed so the child draws normally again.
 */
#include "widgets/animated_boxes.h"

#include "widgets/motion.h"
#include "widgets/transform_effect.h"

#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

FadeScaleEnterBox::FadeScaleEnterBox(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_animation.setDuration(int(Motion::kMedium.count()));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(Motion::easeInOut());
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Opacity reaches 1 by t = 0.3 (t = 0.15 gives 0.5), while scale eases from 0.7 at t = 0
        // to 1.0 at t = 1.
        const double t = value.toDouble();
        // Static, so the curve is built once and shared by every box.
        static const QEasingCurve decelerate = Motion::decelerate();
        m_effect->setOpacity(std::clamp(t / 0.3, 0.0, 1.0));
        m_effect->setScale(0.7 + 0.3 * decelerate.valueForProgress(t));
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_child->setGraphicsEffect(nullptr); // deletes the effect: nothing to pay for once in
        // Cleared so that nothing later reaches the deleted effect.
        m_effect = nullptr;
    });
}

void FadeScaleEnterBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show animates; hiding and showing again does not replay the entrance.
    if (m_played)
        return;
    m_played = true;
    // The effect is created only now, so the child draws plain until shown. It starts at the t = 0
    // frame: opacity 0, scale 0.7.
    m_effect = new TransformEffect;
    m_effect->setOpacity(0);
    m_effect->setScale(0.7);
    m_child->setGraphicsEffect(m_effect);
    m_animation.start();
}

SwitchBox::SwitchBox(QWidget *parent, Qt::Alignment alignment) : QWidget(parent), m_alignment(alignment)
{
    m_animation.setDuration(int(Motion::kFadeThrough.count()));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { step(v.toDouble()); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // Dropping the snapshot makes paintEvent draw nothing more.
        m_outgoing = QPixmap();
        // m_child is a QPointer, so it is null if the child was destroyed in the meantime.
        if (m_child)
            m_child->setGraphicsEffect(nullptr);
        m_effect = nullptr;
        update();
        // Emitted only after the snapshot is gone and the box has been asked to repaint.
        Q_EMIT settled();
    });
}

QRect SwitchBox::childRect(QSize size) const
{
    // A child of fixed size keeps it.
    size = size.expandedTo(m_child ? m_child->minimumSize() : QSize()).boundedTo(this->size());
    // For example, a hint of 50×20 with a minimum of 80×20 in a 60×40 box becomes 80×20, is capped
    // to 60×20, and is then aligned inside the box.
    return QStyle::alignedRect(layoutDirection(), m_alignment, size, rect());
}

void SwitchBox::setChild(QWidget *child)
{
    QWidget *previous = m_child;
    // Only replacing a visible child animates. A first child, or a swap in a hidden box, changes
    // without a transition.
    const bool animate = previous != nullptr && isVisible();
    m_animation.stop();
    if (previous) {
        if (animate) {
            // Removes any effect left by an interrupted switch, so the snapshot shows the child
            // untransformed.
            previous->setGraphicsEffect(nullptr);
            // The snapshot keeps the child's geometry so it is painted at the same place.
            m_outgoing = previous->grab();
            m_outgoingRect = previous->geometry();
        }
        previous->hide();
        // Deleted once control returns to the event loop, not immediately.
        previous->deleteLater();
    }
    m_child = child;
    if (child) {
        child->setParent(this);
        // The box has no layout, so the child is placed directly at childRect of its size hint.
        child->setGeometry(childRect(child->sizeHint()));
        if (animate) {
            m_effect = new TransformEffect;
            child->setGraphicsEffect(m_effect);
        }
        child->show();
    }
    // The box's size hint follows the new child.
    updateGeometry();
    if (animate) {
        // Applying the t = 0 frame before the animation starts keeps the new child from flashing
        // at full size.
        step(0.0);
        m_animation.start();
    } else {
        // A swap without animation also drops any snapshot left by an interrupted switch.
        m_outgoing = QPixmap();
    }
    update();
}

void SwitchBox::step(double t)
{
    // m_effect is null when no switch is running, so only repaints happen then.
    if (m_effect) {
        const Frame frame = incoming(t);
        m_effect->setOpacity(frame.opacity);
        m_effect->setScale(frame.scale);
        m_effect->setTurns(frame.turns);
    }
    update();
}

QSize SwitchBox::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QSize(0, 0);
}

QSize SwitchBox::minimumSizeHint() const
{
    return m_child ? m_child->minimumSizeHint() : QSize(0, 0);
}

void SwitchBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(childRect(m_child->sizeHint()));
}

void SwitchBox::paintEvent(QPaintEvent *)
{
    // With no switch running there is nothing to paint, because the child is a widget that paints
    // itself.
    if (m_outgoing.isNull())
        return;
    QPainter painter(this);
    const Frame frame = outgoing(m_animation.currentValue().toDouble());
    paintTransformed(painter, m_outgoing, m_outgoingRect.topLeft(), frame.opacity, frame.scale, frame.turns);
}

SwitchBox::Frame FadeThroughBox::incoming(double t) const
{
    return incomingAt(t);
}

SwitchBox::Frame FadeThroughBox::outgoing(double t) const
{
    return outgoingAt(t);
}

SwitchBox::Frame FadeThroughBox::incomingAt(double t)
{
    // The new child waits for the first 35 %, then fades in and grows from 92 %, decelerating.
    const double local = std::clamp((t - 0.35) / 0.65, 0.0, 1.0);
    static const QEasingCurve decelerate = Motion::decelerate();
    const double eased = decelerate.valueForProgress(local);
    return {eased, 0.92 + 0.08 * eased, 0};
}

SwitchBox::Frame FadeThroughBox::outgoingAt(double t)
{
    static const QEasingCurve accelerate = Motion::easeIn();
    // The old child fades out completely by t = 0.35 at full scale, just when the new one starts.
    // The two never show at once.
    return {1.0 - accelerate.valueForProgress(std::clamp(t / 0.35, 0.0, 1.0)), 1.0, 0};
}

SwitchBox::Frame FadeRotationScaleBox::incoming(double t) const
{
    return incomingAt(t);
}

SwitchBox::Frame FadeRotationScaleBox::outgoing(double t) const
{
    return outgoingAt(t);
}

SwitchBox::Frame FadeRotationScaleBox::incomingAt(double t)
{
    static const QEasingCurve curve = Motion::easeOutBack();
    // The fields are opacity, scale and turns. At t = 0 that gives 0.6, 0 and 0.8; at t = 1 it
    // gives 1, 1 and 1.
    const double a = curve.valueForProgress(t);
    return {0.6 + 0.4 * a, a, 0.8 + 0.2 * a};
}

SwitchBox::Frame FadeRotationScaleBox::outgoingAt(double t)
{
    static const QEasingCurve curve = Motion::easeInBack();
    // Evaluated at 1 − t, so the leaving child runs the same path backwards: from 1, 1, 1 at t = 0
    // to 0.6, 0, 0.8 at t = 1.
    const double a = curve.valueForProgress(1.0 - t);
    return {0.6 + 0.4 * a, a, 0.8 + 0.2 * a};
}
