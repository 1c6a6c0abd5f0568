/*
 * Counts left-button releases inside the widget as taps. Each tap below tapsToEnable replaces the
 * pending one-shot timer with a new one of tapWindow, and its expiry resets the count. The tap
 * that reaches tapsToEnable runs onEnable and resets the count. m_resetTimer holds the id of the
 * pending timer from NoticeTimers, so every reset can cancel it.
 */
#include "screens/about/developer_mode_detector.h"

#include <QMouseEvent>
#include <QVBoxLayout>

DeveloperModeDetector::DeveloperModeDetector(QWidget *child, std::function<void()> onEnable,
                                             std::unique_ptr<NoticeTimers> timers, QWidget *parent)
    : QWidget(parent), m_onEnable(std::move(onEnable)), m_timers(std::move(timers))
{
    setObjectName(QStringLiteral("developerModeDetector"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Every tap on the child counts, also on its labels.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

DeveloperModeDetector::~DeveloperModeDetector()
{
    // Cancels any pending timer, since its callback captures this.
    resetCounter();
}

void DeveloperModeDetector::tap()
{
    ++m_count;
    if (m_count < tapsToEnable) {
        // The window runs from the latest tap: taps at 0, 0.8 and 1.6 s still reach a count of 3.
        if (m_resetTimer)
            m_timers->cancel(*m_resetTimer);
        m_resetTimer = m_timers->start(tapWindow, [this] {
            // Cleared before resetCounter runs, so it does not cancel the timer that is firing.
            m_resetTimer.reset();
            resetCounter();
        });
        return;
    }
    // onEnable may be empty; the count resets all the same.
    if (m_onEnable)
        m_onEnable();
    resetCounter();
}

void DeveloperModeDetector::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void DeveloperModeDetector::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the widget before release is not counted as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

void DeveloperModeDetector::resetCounter()
{
    m_count = 0;
    if (m_resetTimer)
        m_timers->cancel(*m_resetTimer);
    m_resetTimer.reset();
}
