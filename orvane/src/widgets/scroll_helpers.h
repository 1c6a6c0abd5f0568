#pragma once

// Scrolling helpers:
// - ScrollToEndBox keeps a growing list at its end while following is on: after new data it animates to the
//   end (200 ms, ease-out) on the next turn of the event loop; a scroll by the user (not by the box) calls
//   onUserScroll, which lets the owner switch following off.
// - BaseScrollBehavior: lists can be dragged with the mouse too, stop hard at both ends (Qt's scroll areas do
//   not overscroll: the clamping physics is theirs), no horizontal bar; the thin rounded bar of the style sheet
//   shows while scrolling or hovered. `hiddenBar` hides the bar (the side bar's rail).
// - proxyDecoratorScale: the lifted row of a reorderable list grows to 102 % (ease-in-out).

#include "enum/enum_table.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

class QAbstractScrollArea;

ORVANE_ENUM(ContainerTransitionType, fade, fadeThrough)

class ScrollToEndBox : public QObject
{
    Q_OBJECT
public:
    explicit ScrollToEndBox(QAbstractScrollArea *area, std::function<void()> onUserScroll = {});

    // Following on after off scrolls to the end at once, even with unchanged data.
    void setFollow(bool follow);
    bool follow() const
    {
        return m_follow;
    }
    // New data: while following, when it differs element by element, scroll to the end.
    template <class List>
    void setData(const List &data)
    {
        const bool changed = !m_hasData || !(data == m_lastData.value<List>());
        m_lastData = QVariant::fromValue(data);
        m_hasData = true;
        if (m_follow && changed)
            scrollToEnd(false);
    }
    bool isAnimating() const
    {
        return m_animation.state() == QAbstractAnimation::Running;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollToEnd(bool own);
    // At once, its rows laid out first.
    void jumpToEnd();

    QPointer<QAbstractScrollArea> m_area;
    std::function<void()> m_onUserScroll;
    bool m_follow = false;
    bool m_selfScrolling = false;
    bool m_hasData = false;
    QVariant m_lastData;
    QVariantAnimation m_animation;
    int m_startValue = 0;
};

namespace BaseScrollBehavior {
void install(QAbstractScrollArea *area, bool hiddenBar = false);
}

double proxyDecoratorScale(double animationValue);
