#pragma once

// Animated boxes around one child:
// - FadeScaleEnterBox: a one-time entrance (300 ms): fades in over the first 30 % and grows from 70 %.
// - FadeThroughBox: each new child replaces the previous one with a fade-through (300 ms): the old one fades
//   out, then the new one fades in while growing from 92 %.
// - FadeRotationScaleBox: each new child turns, fades and grows in (300 ms, ease-out-back) over the old one,
//   which turns, fades and shrinks away (ease-in-back).
// The leaving child is a painted snapshot; the entering one is drawn through a TransformEffect, removed again
// when the animation ends. The first child shows without animation.

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class TransformEffect;

class FadeScaleEnterBox : public QWidget
{
    Q_OBJECT
public:
    explicit FadeScaleEnterBox(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const
    {
        return m_child;
    }
    bool isAnimating() const
    {
        return m_animation.state() == QAbstractAnimation::Running;
    }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_child;
    TransformEffect *m_effect = nullptr;
    QVariantAnimation m_animation;
    bool m_played = false;
};

class SwitchBox : public QWidget
{
    Q_OBJECT
public:
    explicit SwitchBox(QWidget *parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

    // Shows `child` (the box takes it); the previous child leaves with the box's transition.
    void setChild(QWidget *child);
    QWidget *child() const
    {
        return m_child;
    }
    bool isAnimating() const
    {
        return m_animation.state() == QAbstractAnimation::Running;
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    struct Frame
    {
        double opacity = 1;
        double scale = 1;
        double turns = 0;
    };

Q_SIGNALS:
    // A switch has finished: the leaving child is gone from the screen.
    void settled();

protected:
    // Progress t runs from 0 to 1 linearly over 300 ms.
    virtual Frame incoming(double t) const = 0;
    virtual Frame outgoing(double t) const = 0;
    // Whether the leaving snapshot is drawn over the entering child (else under it).
    virtual bool outgoingOnTop() const
    {
        return false;
    }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void step(double t);
    QRect childRect(QSize size) const;

    Qt::Alignment m_alignment;
    QPointer<QWidget> m_child;
    TransformEffect *m_effect = nullptr;
    QPixmap m_outgoing;
    QRect m_outgoingRect;
    QVariantAnimation m_animation;
};

class FadeThroughBox : public SwitchBox
{
    Q_OBJECT
public:
    using SwitchBox::SwitchBox;

    static constexpr int durationMs = 300;
    // The frames at progress t (0 to 1 over 300 ms), for painted elements that switch the same way.
    static Frame incomingAt(double t);
    static Frame outgoingAt(double t);

protected:
    Frame incoming(double t) const override;
    Frame outgoing(double t) const override;
};

class FadeRotationScaleBox : public SwitchBox
{
    Q_OBJECT
public:
    explicit FadeRotationScaleBox(QWidget *parent = nullptr) : SwitchBox(parent, Qt::AlignCenter) {}

    // The frames at progress t (0 to 1 over 300 ms), for painted elements that switch the same way.
    static Frame incomingAt(double t);
    static Frame outgoingAt(double t);

protected:
    Frame incoming(double t) const override;
    Frame outgoing(double t) const override;
};
