/*
 * Card showing live network speed from trafficsProvider. watch subscribes, and each update passes
 * the sample list to showSamples. showSamples sets the rate from the newest sample and redraws the
 * chart from all samples. The constructor shows an empty sample list so the card starts at zero
 * before any subscription exists.
 */
#include "screens/grid/network_speed_card.h"

#include "common/fixed_list.h"
#include "common/layout_constants.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/common/themed_label.h"
#include "screens/grid/grid_card_frame.h"
#include "widgets/common_button.h"
#include "widgets/line_chart.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

NetworkSpeedCard::NetworkSpeedCard(ProviderContainer &container, QWidget *parent) : LiveCard(container, parent)
{
    setObjectName(QStringLiteral("networkSpeedCard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(baseInfoEdgeInsets().toMargins());
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new InfoHeader(Info{QStringLiteral("实时网络速度"), Icons::speed}), 1);
    // ThemedLabel recomputes the colour per scheme: onSurfaceVariant at 80% opacity.
    m_rate = new ThemedLabel(TrafficExt::speedText(Traffic{}), TypeRole::bodySmall, [](const ColorScheme &scheme) {
        QColor color = scheme.onSurfaceVariant;
        color.setAlphaF(0.8);
        return color;
    });
    m_rate->setObjectName(QStringLiteral("networkSpeedRate"));
    header->addWidget(m_rate);
    column->addLayout(header);
    m_chart = new LineChart;
    m_chart->setObjectName(QStringLiteral("networkSpeedChart"));
    // A zero duration makes each new point set appear at once, without animation.
    m_chart->setDuration(std::chrono::milliseconds(0));
    column->addWidget(m_chart, 1);
    // The card has no frame header, because the content draws its own; it spans 2 rows.
    frameGridCard(this, content, std::nullopt, 2);
    showSamples({});
}

QList<QPointF> NetworkSpeedCard::chartPoints(const std::vector<Traffic> &samples)
{
    // Two zero points lead the series. For example, three samples give five points with x from 0
    // to 4 and y as each sample's speed.
    QList<QPointF> points{{0, 0}, {1, 0}};
    for (std::size_t i = 0; i < samples.size(); ++i)
        points.append(QPointF(double(i + 2), TrafficExt::speed(samples[i]).toDouble()));
    return points;
}

Traffic NetworkSpeedCard::lastTraffic(const std::vector<Traffic> &samples)
{
    // With no samples, a default Traffic is used, so the rate text shows zero speed.
    return samples.empty() ? Traffic{} : samples.back();
}

QString NetworkSpeedCard::rateText() const
{
    return m_rate->text();
}

std::vector<Subscription> NetworkSpeedCard::watch()
{
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(container().listen(
        trafficsProvider, [this](const FixedList<Traffic> &traffics) { showSamples(traffics.list()); },
        FireImmediately::yes));
    return subscriptions;
}

void NetworkSpeedCard::showSamples(const std::vector<Traffic> &samples)
{
    const QString rate = TrafficExt::speedText(lastTraffic(samples));
    // The label is set only when its text changes. The chart is reset on every tick.
    if (rate != m_rate->text())
        m_rate->setText(rate);
    m_chart->setPoints(chartPoints(samples));
}
