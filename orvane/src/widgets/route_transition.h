#pragma once

// What a page transition paints over the navigator while it runs, from snapshots of the two pages:
// - sharedAxis: the entering page slides 30 in from the right (from the left when going back) while the
//   leaving one slides 30 the other way; the leaving page fades out over the first 30 %, the entering one in
//   over the rest, on the surface colour (300 ms, standard easing);
// - fade: the upper page's opacity follows the animation (200 ms);
// - containerTransform: a surface-coloured box grows from the tile's rectangle to the whole navigator
//   (curve (0.4, 0) (0.2, 1)), showing the tile scaled to the box's width and, over it, the page: hidden for
//   the first 20 % of the animation, fading in over the next 20 %; closing runs it backwards with the
//   sequence's weights flipped (the page stays for the first 20 % of the closing time, fades over the next).

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class RouteTransitionView : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        sharedAxis,
        fade,
        containerTransform
    };

    explicit RouteTransitionView(QWidget *parent);

    // `lower` is the page below, `upper` the pushed or popped page; `forward` is a push. `tile` is the tile's
    // rectangle in this widget's coordinates (container transform only).
    void start(Kind kind, bool forward, QPixmap lower, QPixmap upper, QRect tile = {}, QPixmap tileShot = {},
               std::function<void()> done = {});
    bool isRunning() const
    {
        return m_animation.state() == QAbstractAnimation::Running;
    }
    Kind kind() const
    {
        return m_kind;
    }
    int durationMs() const
    {
        return m_animation.duration();
    }

    // The container transform's page opacity at animation value t: forward weights 20/20/60, flipped 60/20/20.
    static double containerPageOpacity(double t, bool flipped);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind = Kind::fade;
    bool m_forward = true;
    QPixmap m_lower, m_upper, m_tileShot;
    QRect m_tile;
    double m_value = 0;
    QVariantAnimation m_animation;
    std::function<void()> m_done;
};
