#pragma once

// The dashboard, the home shell's first page: in its page frame, the header chips (game mode, dark mode, sign-out)
// and a scrolling column of the account card, the subscription card, the centre section with the power button, and
// the lines section while the account has a plan. The card grid comes with its own screen; its place is the slot
// "dashboardGridSlot".

#include "enum/enum.h"
#include "providers/subscription.h"

#include <QCoroTask>
#include <QWidget>

#include <vector>

class CloudMark;
class CommonScaffold;
class DashboardCenterSection;
class DashboardHeaderChip;
class ProviderContainer;
class QScrollArea;
class ThemedLabel;

class DashboardView : public QWidget
{
    Q_OBJECT
public:
    // On the application's container.
    explicit DashboardView(QWidget *parent = nullptr);
    DashboardView(ProviderContainer &container, QWidget *parent);

    // The cards the grid shows, from the stored list (clamped to the cards this platform offers, each once).
    QList<DashboardWidget> effectiveCards() const;

    // The sign-out flow of the sign-out chip: asks, clears the operating system's proxy and the stored session.
    QCoro::Task<void> logout();

Q_SIGNALS:
    // The session is gone; the root shows the signed-out screen.
    void signedOut();

private:
    void refreshChips();
    void refreshLinesSlot();

    ProviderContainer &m_container;
    CommonScaffold *m_scaffold;
    ThemedLabel *m_mobileTitle;
    CloudMark *m_logo;
    DashboardHeaderChip *m_gameMode;
    DashboardHeaderChip *m_darkMode;
    DashboardHeaderChip *m_logout;
    QWidget *m_linesGap;
    QWidget *m_linesSection;
    std::vector<Subscription> m_subscriptions;
};
