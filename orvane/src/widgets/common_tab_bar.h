#pragma once

// The sliding segmented control: equal segments, one per value, with a rounded thumb behind the highlighted
// one. The thumb slides on a critically damped spring, shrinks to 95 % while held and can be dragged from
// segment to segment. The control never selects by itself: it reports the chosen value through `onChanged`
// and moves once the owner calls setSelected (except while the thumb is dragged, when it follows the pointer).
// It is one stop of the Tab chain; the left and right keys choose the neighbouring segment. Assistive technology
// reads it as a tab list of its segments (common_tab_bar_accessible.h).

#include <QColor>
#include <QList>
#include <QSet>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class CommonTabBar : public QWidget
{
    Q_OBJECT
public:
    struct Segment
    {
        QVariant value;
        QString label;
    };

    CommonTabBar(QList<Segment> segments, QVariant selected, QWidget *parent = nullptr);

    void setOnChanged(std::function<void(const QVariant &)> onChanged)
    {
        m_onChanged = std::move(onChanged);
    }
    void setSelected(const QVariant &value);
    void setDisabled(QSet<QString> disabledValues);
    void setThumbColor(const QColor &color);
    // The highlighted segment's label (on-surface when not given), to match a coloured thumb.
    void setHighlightedLabelColor(const QColor &color);
    void setPadding(int padding);

    QVariant selected() const
    {
        return m_selected;
    }
    QVariant highlighted() const
    {
        return m_highlighted;
    }
    std::optional<QVariant> pressed() const
    {
        return m_pressed;
    }
    bool isThumbDragging() const
    {
        return m_startedOnSelected.value_or(false) && !m_startedOnDisabled;
    }
    // The thumb as last painted (before scaling), and its scale.
    std::optional<QRectF> thumbRect() const
    {
        return m_currentThumb;
    }
    double thumbScale() const
    {
        return m_thumbScale;
    }
    bool isThumbMoving() const
    {
        return m_thumbMove.state() == QAbstractAnimation::Running;
    }
    // The box of segment `index` in map order.
    QRectF segmentRect(int index) const;
    const QList<Segment> &segments() const
    {
        return m_segments;
    }
    bool isSegmentDisabled(int index) const;
    // Assistive technology's press on segment `index`: its value is reported when it may be chosen, also when it
    // is the selected one.
    void tapSegment(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double kSeparatorWidth = 1.0;
    static constexpr double kMinHeight = 28.0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int count() const
    {
        return int(m_segments.size());
    }
    bool isDisabled(const QVariant &value) const;
    int indexOf(const QVariant &value) const;
    int visualIndex(int mapIndex) const;
    QVariant valueAt(double x) const;
    QRectF contentRect() const;
    double segmentWidth() const;
    bool tooFar(QPointF position) const;
    QFont labelFont(bool highlighted) const;

    void setPressed(std::optional<QVariant> value);
    void highlight(const QVariant &value);
    void startThumbMove();
    void animateThumbScale(double target);
    void animateSegmentOpacity(int index, double target);

    // Drag down / update / end / cancel and tap up, in the order the gestures report them.
    void dragDown(QPointF position);
    void dragUpdate(QPointF position);
    void dragEnd();
    void dragCancel();
    void tapUp(QPointF position);

    QList<Segment> m_segments;
    QSet<QString> m_disabled;
    QVariant m_selected;
    QVariant m_highlighted;
    std::optional<QVariant> m_pressed;
    std::optional<bool> m_startedOnSelected;
    bool m_startedOnDisabled = false;
    std::function<void(const QVariant &)> m_onChanged;
    QColor m_thumbColor;
    QColor m_highlightedLabelColor;
    int m_padding = 2;

    QVariantAnimation m_thumbMove;
    std::optional<QRectF> m_tweenFrom;
    std::optional<QRectF> m_tweenTo;
    double m_tweenStartProgress = 0.0;
    std::optional<QRectF> m_currentThumb;
    QVariantAnimation m_thumbScaleAnimation;
    double m_thumbScale = 1.0;
    QList<double> m_opacity;
    QList<QVariantAnimation *> m_opacityAnimations;
    QPointF m_pressPosition;
    bool m_dragging = false;
};
