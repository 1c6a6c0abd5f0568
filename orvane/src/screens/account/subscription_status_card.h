#pragma once

// The dashboard's call to the purchase page when the account has no plan, an expired one or no traffic left: a
// title, a line of text and a button; a plan in force (also one ending soon) takes no space. Follows the account
// snapshot.

#include "providers/subscription.h"
#include "services/bff_subscription.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class ProviderContainer;
class QLabel;
class CommonButton;

// How the card classes the account's plan.
enum class SubState
{
    expired,
    outOfData,
    soonExpire,
    notSubscribed,
    normal
};

class SubscriptionStatusCard : public QWidget
{
    Q_OBJECT
public:
    explicit SubscriptionStatusCard(ProviderContainer &container, QWidget *parent = nullptr);

    static SubState computeState(const std::optional<BffSubscription> &subscription, const QDateTime &now);

    SubState state() const
    {
        return m_state;
    }

private:
    void refresh();

    ProviderContainer &m_container;
    SubState m_state = SubState::normal;
    QLabel *m_title;
    QLabel *m_text;
    CommonButton *m_button;
    Subscription m_snapshot;
};
