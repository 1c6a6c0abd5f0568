#pragma once

// The heart of the dashboard: the power button, the one-line status under it, the switch between rule and global
// mode, and the slot of the exit-address line. Rebuilt from the state cells whenever one of them changes.

#include "providers/subscription.h"
#include "screens/dashboard/power_button_status.h"

#include <QWidget>

#include <vector>

class CommonTabBar;
class GlowPowerButton;
class ProviderContainer;
class ThemedLabel;

class DashboardCenterSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kButtonSize = 138;
    static constexpr int kModeSwitchWidth = 260;
    // The group of the service's lines.
    static inline const QString serviceGroupName = QStringLiteral("Velmora");

    explicit DashboardCenterSection(ProviderContainer &container, QWidget *parent = nullptr);

    // The inputs read from the cells now.
    CenterInputs inputs() const;
    const CenterView &view() const
    {
        return m_view;
    }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kStatusSpacing = 6;

    void refresh();
    void elideStatusText();

    ProviderContainer &m_container;
    CenterView m_view;
    GlowPowerButton *m_button;
    QWidget *m_statusIcon;
    ThemedLabel *m_statusText;
    CommonTabBar *m_modeSwitch;
    std::vector<Subscription> m_subscriptions;
};
