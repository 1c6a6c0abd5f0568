/*
 * Filters the stored card list down to what the grid shows, and inserts the acceleration-mode card
 * when it is absent but offered.
 */
#include "screens/grid/dashboard_cards.h"

#include "enum/enum_ext.h"

#include <algorithm>

QList<DashboardWidget> effectiveDashboardWidgets(const QList<DashboardWidget> &stored)
{
    const auto shown = [](DashboardWidget card) {
        return card != DashboardWidget::tunButton && card != DashboardWidget::outboundMode &&
               card != DashboardWidget::outboundModeV2 && card != DashboardWidget::systemProxyButton &&
               DashboardWidgetExt::isOffered(card);
    };
    QList<DashboardWidget> cards;
    for (const DashboardWidget card : stored) {
        // A duplicate is dropped, and the first occurrence keeps its place.
        if (shown(card) && !cards.contains(card))
            cards.append(card);
    }
    if (!cards.contains(DashboardWidget::accelerationMode) && shown(DashboardWidget::accelerationMode))
        cards.insert(std::min<qsizetype>(1, cards.size()), DashboardWidget::accelerationMode);
    return cards;
}
