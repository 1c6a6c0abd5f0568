#pragma once

// The dashboard's exit-address card ("当前IP地址"): the flag of the exit address's country (or a network-check
// icon), the title with an information button that explains where the address comes from, and at the right the
// address, a progress circle while it is being checked, or nothing. Not the detection cell's notifier, whose
// state it shows.

#include "models/view_state.h"
#include "providers/subscription.h"

#include <QWidget>

#include <vector>

class FadeThroughBox;
class QLabel;

class NetworkDetectionCard : public QWidget
{
    Q_OBJECT

public:
    static constexpr int cardHeight = 92;

    explicit NetworkDetectionCard(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // What the state shows on the right: the address, a check running, or nothing.
    enum class Trailing
    {
        none,
        checking,
        address
    };

    void showState(const NetworkDetectionState &state);
    void retheme();

    QLabel *m_leading;
    FadeThroughBox *m_trailing;
    std::optional<Trailing> m_shownTrailing;
    QString m_shownAddress;
    NetworkDetectionState m_state;
    bool m_started = false;
    std::vector<Subscription> m_subscriptions;
};
