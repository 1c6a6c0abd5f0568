#pragma once

// A dashboard grid card that works only while it is shown: its cells are listened to (and its view brought up to
// date) when it is shown, and the subscriptions close when it, the grid or the window is hidden, so that a hidden
// card neither repaints nor keeps a cell alive.

#include "providers/subscription.h"

#include <QWidget>

#include <vector>

class ProviderContainer;

class LiveCard : public QWidget
{
    Q_OBJECT
public:
    explicit LiveCard(ProviderContainer &container, QWidget *parent = nullptr);

    bool isLive() const
    {
        return m_live;
    }

protected:
    // The subscriptions of one shown period; each shows its value at once (FireImmediately::yes).
    virtual std::vector<Subscription> watch() = 0;
    // Called when the card stops being shown, after its subscriptions closed: stop timers here.
    virtual void pause() {}

    ProviderContainer &container() const
    {
        return m_container;
    }
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ProviderContainer &m_container;
    std::vector<Subscription> m_subscriptions;
    bool m_live = false;
};
