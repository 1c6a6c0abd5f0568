#include "widgets/scroll_helpers.h"

#include "widgets/motion.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QTimer>

ScrollToEndBox::ScrollToEndBox(QAbstractScrollArea *area, std::function<void()> onUserScroll)
    : QObject(area), m_area(area), m_onUserScroll(std::move(onUserScroll))
{
    m_animation.setDuration(200);
    m_animation.setEasingCurve(Motion::easeOut());
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    // Towards the end as it is at each step: rows laid out meanwhile still count.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (!m_area)
            return;
        QScrollBar *bar = m_area->verticalScrollBar();
        bar->setValue(int(std::lround(m_startValue + (bar->maximum() - m_startValue) * v.toDouble())));
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] { m_selfScrolling = false; });
    area->installEventFilter(this);
    // Actions are what the user does to the bar, wheel and keys; programmatic setValue does not trigger them.
    connect(area->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        if (!m_selfScrolling && m_onUserScroll)
            m_onUserScroll();
    });
}

void ScrollToEndBox::setFollow(bool follow)
{
    const bool turnedOn = follow && !m_follow;
    m_follow = follow;
    if (!follow) {
        m_animation.stop();
        m_selfScrolling = false;
    }
    if (turnedOn)
        scrollToEnd(true);
}

void ScrollToEndBox::scrollToEnd(bool own)
{
    if (own)
        m_selfScrolling = true;
    // After the list has laid out its new rows.
    QTimer::singleShot(0, this, [this] {
        QScrollBar *bar = m_area ? m_area->verticalScrollBar() : nullptr;
        // Following may have stopped since (the user scrolled away): the pending scroll is dropped.
        if (!bar || !m_follow || bar->value() == bar->maximum()) {
            m_selfScrolling = false;
            return;
        }
        m_selfScrolling = true;
        m_animation.stop();
        m_startValue = bar->value();
        m_animation.start();
    });
}

bool ScrollToEndBox::eventFilter(QObject *watched, QEvent *event)
{
    // A list that changed while hidden (its page left) lays its rows out only when shown again, after any scroll to
    // its end was judged against the old rows: following, it comes back at its end.
    if (watched == m_area && event->type() == QEvent::Show && m_follow)
        jumpToEnd();
    return QObject::eventFilter(watched, event);
}

void ScrollToEndBox::jumpToEnd()
{
    m_animation.stop();
    m_selfScrolling = false;
    if (auto *view = qobject_cast<QAbstractItemView *>(m_area.data()))
        view->doItemsLayout();
    QScrollBar *bar = m_area->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void BaseScrollBehavior::install(QAbstractScrollArea *area, bool hiddenBar)
{
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(hiddenBar ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScrollerProperties properties = QScroller::scroller(area->viewport())->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    QScroller::scroller(area->viewport())->setScrollerProperties(properties);
}

double proxyDecoratorScale(double animationValue)
{
    static const QEasingCurve curve = Motion::easeInOut();
    return 1.0 + 0.02 * curve.valueForProgress(animationValue);
}
