#pragma once

// The grid's total traffic card ("流量统计", two rows): a donut of upload and download (each plus 1, so that no
// traffic shows two equal halves) with its legend where there is room, and under it the two amounts with their
// units. A tick that leaves the totals as they were changes nothing.

#include "models/traffic.h"
#include "screens/grid/live_card.h"

#include <optional>

class DonutChart;
class QLabel;

class TrafficUsageCard : public LiveCard
{
    Q_OBJECT
public:
    explicit TrafficUsageCard(ProviderContainer &container, QWidget *parent = nullptr);

    DonutChart *chart() const
    {
        return m_chart;
    }
    // "12.5 MB" as the rows show it.
    QString uploadText() const;
    QString downloadText() const;
    bool isLegendShown() const;

protected:
    std::vector<Subscription> watch() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct AmountRow
    {
        QLabel *icon;
        QLabel *value;
        QLabel *unit;
    };

    AmountRow addAmountRow(class QVBoxLayout *column, char16_t icon, const QString &name);
    void showTotal(const Traffic &total);
    void retheme();
    void placeLegend();

    DonutChart *m_chart;
    QWidget *m_legend;
    QList<QLabel *> m_swatches;
    QList<QLabel *> m_legendLabels;
    AmountRow m_upload;
    AmountRow m_download;
    std::optional<Traffic> m_shown;
};
