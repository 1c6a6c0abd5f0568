#pragma once

// The dashboard's first card: the signed-in account's plan (name, status chip, traffic bar with used and remaining
// gigabytes, expiry date, time left when short; name and chip only when there is a plan) with renewal buttons leading
// to the purchase page; for an account without a plan it takes no space, the subscription card telling it. It loads
// the account from the backend when created, on a tap and after each rise of the refresh trigger, and raises the
// snapshot trigger so that the rest of the dashboard sees the new snapshot. Later loads keep the data on screen and
// replace it only when what the card shows changed; their failures change nothing. Without a stored token it sends
// the user to the developer options, where a backend sign-in is offered.

#include "providers/subscription.h"
#include "services/bff_me_response.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <exception>
#include <optional>
#include <vector>

class CommonCard;
class QGraphicsOpacityEffect;
class QVBoxLayout;
class ProviderContainer;
class QLabel;
class ThemedLabel;

class TamskCloudStatusCard : public QWidget
{
    Q_OBJECT
public:
    explicit TamskCloudStatusCard(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<void> load();

    const std::optional<BffMeResponse> &snapshot() const
    {
        return m_snapshot;
    }
    bool isLoading() const
    {
        return m_loading;
    }
    std::optional<bool> tokenKnown() const
    {
        return m_tokenKnown;
    }
    bool isFading() const
    {
        return m_bodyFade.state() == QAbstractAnimation::Running;
    }
    // The body shown now: "notConnected", "error", "loading", "noPlan", "noData" or "subscription".
    QString bodyKind() const
    {
        return m_bodyKind;
    }
    // False for an account without a plan.
    bool takesSpace() const
    {
        return m_takesSpace;
    }

    // The text for a failed first load.
    static QString errorMessage(const std::exception_ptr &error);

Q_SIGNALS:
    // A load has ended (also when it changed nothing).
    void loaded();
    // The card has come to take space, or has given it up.
    void spaceTaken(bool taken);

private:
    void redraw();
    QWidget *buildBody();
    QWidget *buildSubscriptionContent(bool renewNow);
    QWidget *buildNotConnected();
    QWidget *buildMessage(const QString &text, bool error);

    ProviderContainer &m_container;
    std::optional<BffMeResponse> m_snapshot;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<bool> m_tokenKnown;
    QString m_bodyKind;
    bool m_takesSpace = true;
    CommonCard *m_card;
    ThemedLabel *m_planName;
    QLabel *m_chip;
    QWidget *m_progress;
    // The body fades in over 220 ms when it changes to another kind.
    QVBoxLayout *m_bodySlot;
    QPointer<QWidget> m_body;
    QVariantAnimation m_bodyFade;
    std::vector<Subscription> m_subscriptions;
};
