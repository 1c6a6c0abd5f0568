#pragma once

// The grid's live network speed card (two rows): "实时网络速度" with the newest sample's rate at the end of its
// header row, over a line chart of the recent traffic samples (upload plus download), which the core's traffic
// tick feeds. A tick repaints the rate only when its text changed, and the chart.

#include "models/traffic.h"
#include "screens/grid/live_card.h"

#include <QList>
#include <QPointF>

class LineChart;
class ThemedLabel;

class NetworkSpeedCard : public LiveCard
{
    Q_OBJECT
public:
    explicit NetworkSpeedCard(ProviderContainer &container, QWidget *parent = nullptr);

    // (0, 0), (1, 0), then (i + 2, up + down) of sample i.
    static QList<QPointF> chartPoints(const std::vector<Traffic> &samples);
    // The newest sample, or a zero sample while there is none.
    static Traffic lastTraffic(const std::vector<Traffic> &samples);

    QString rateText() const;
    LineChart *chart() const
    {
        return m_chart;
    }

protected:
    std::vector<Subscription> watch() override;

private:
    void showSamples(const std::vector<Traffic> &samples);

    ThemedLabel *m_rate;
    LineChart *m_chart;
};
