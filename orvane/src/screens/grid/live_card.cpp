#include "screens/grid/live_card.h"

#include <utility>

LiveCard::LiveCard(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {}

void LiveCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_live, true))
        return;
    m_subscriptions = watch();
}

void LiveCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its widgets spontaneously as well; they show again on restore.
    if (!std::exchange(m_live, false))
        return;
    m_subscriptions.clear();
    pause();
}
