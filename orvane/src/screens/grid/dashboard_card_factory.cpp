/*
 * Maps each DashboardWidget value to a newly built card widget owned by the caller. Every card
 * receives the provider container except the network-detection card, which takes none. The three
 * quick-setting buttons come from QuickSettingCard factory functions instead of constructors.
 */
#include "screens/grid/dashboard_card_factory.h"

#include "screens/grid/acceleration_mode_card.h"
#include "screens/grid/intranet_ip_card.h"
#include "screens/grid/memory_info_card.h"
#include "screens/grid/network_detection_card.h"
#include "screens/grid/network_speed_card.h"
#include "screens/grid/outbound_mode_cards.h"
#include "screens/grid/quick_setting_cards.h"
#include "screens/grid/traffic_usage_card.h"

QWidget *makeDashboardCard(ProviderContainer &container, DashboardWidget widget)
{
    switch (widget) {
    case DashboardWidget::networkSpeed:
        return new NetworkSpeedCard(container);
    case DashboardWidget::accelerationMode:
        return new AccelerationModeCard(container);
    case DashboardWidget::outboundModeV2:
        return new OutboundModeV2Card(container);
    case DashboardWidget::outboundMode:
        return new OutboundModeCard(container);
    case DashboardWidget::trafficUsage:
        return new TrafficUsageCard(container);
    case DashboardWidget::networkDetection:
        return new NetworkDetectionCard;
    case DashboardWidget::tunButton:
        return QuickSettingCard::tunButton(container);
    case DashboardWidget::vpnButton:
        return QuickSettingCard::vpnButton(container);
    case DashboardWidget::systemProxyButton:
        return QuickSettingCard::systemProxyButton(container);
    case DashboardWidget::intranetIp:
        return new IntranetIpCard(container);
    case DashboardWidget::memoryInfo:
        return new MemoryInfoCard(container);
    }
    // Reached only when the value matches none of the cases above; the caller then receives
    // nullptr.
    return nullptr;
}
