/*
 * Builds the total-traffic grid card: a donut chart with a two-row legend, and under them an
 * upload row and a download row, each with an icon, a value and a unit, framed as a grid card. The
 * constructor lays out the widgets and shows an empty total. watch() feeds each total from the
 * traffic provider to showTotal, which remembers the last total shown in m_shown and skips a
 * repeat. retheme restyles every label from the current theme, and a theme change also redraws the
 * chart in the new colours. placeLegend runs on every resize and retheme: it sizes the chart to
 * the card's height and hides the legend when it does not fit.
 */
#include "screens/grid/traffic_usage_card.h"

#include "common/layout_constants.h"
#include "common/num_ext.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/grid/grid_card_frame.h"
#include "widgets/donut_chart.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr char16_t arrowUpwardIcon = 0xE5D8;
constexpr char16_t arrowDownwardIcon = 0xE5DB;
constexpr char16_t dataSaverIcon = 0xEFF2;
// The card's icon-and-label header: 16 above a 24 row.
constexpr int infoHeaderHeight = 40;

// Writes the colour as #AARRGGBB, so a translucent colour such as the 60% unit colour keeps its
// alpha in the style sheet.
QString colourSheet(const QColor &color)
{
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

} // namespace

TrafficUsageCard::TrafficUsageCard(ProviderContainer &container, QWidget *parent) : LiveCard(container, parent)
{
    setObjectName(QStringLiteral("trafficUsageCard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(gridCardContentMargins());
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    m_chart = new DonutChart;
    m_chart->setObjectName(QStringLiteral("trafficUsageChart"));
    top->addWidget(m_chart);
    m_legend = new QWidget;
    m_legend->setObjectName(QStringLiteral("trafficUsageLegend"));
    auto *legendColumn = new QVBoxLayout(m_legend);
    legendColumn->setContentsMargins(0, 0, 0, 0);
    legendColumn->setSpacing(6);
    // The stretches above and below the two rows keep the legend vertically centred beside the
    // chart.
    legendColumn->addStretch(1);
    // The order is upload, then download. retheme pairs index 0 of m_swatches and m_legendLabels
    // with the first chart colour and index 1 with the second, matching the order of the chart's
    // data in showTotal.
    for (const QString &name : {appLocalizations().upload(), appLocalizations().download()}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *swatch = new QLabel;
        swatch->setTextFormat(Qt::PlainText);
        swatch->setFixedSize(20, 8);
        m_swatches.append(swatch);
        auto *label = new QLabel(name);
        label->setTextFormat(Qt::PlainText);
        m_legendLabels.append(label);
        row->addWidget(swatch);
        row->addWidget(label, 1);
        legendColumn->addLayout(row);
    }
    legendColumn->addStretch(1);
    top->addWidget(m_legend, 1);
    column->addLayout(top, 1);
    // The last argument only builds the object names, such as "trafficUsageUploadValue"; it is
    // never shown.
    m_upload = addAmountRow(column, arrowUpwardIcon, QStringLiteral("Upload"));
    m_download = addAmountRow(column, arrowDownwardIcon, QStringLiteral("Download"));
    frameGridCard(this, content, Info{appLocalizations().trafficUsage(), dataSaverIcon}, 2);
    retheme();
    // m_shown is still empty here, so this call always draws. The card shows a default-constructed
    // total until the provider's first value arrives.
    showTotal(Traffic{});
    connect(&Theme::current(), &Theme::changed, this, [this] {
        retheme();
        // m_shown is cleared before the total is shown again; otherwise showTotal would see an
        // equal total, return early and keep the chart in the old theme's colours.
        if (m_shown) {
            const Traffic total = *m_shown;
            m_shown.reset();
            showTotal(total);
        }
    });
}

TrafficUsageCard::AmountRow TrafficUsageCard::addAmountRow(QVBoxLayout *column, char16_t icon, const QString &name)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The icon label's text is the single icon glyph. retheme later gives it the icon font.
    AmountRow parts{new QLabel(QString(QChar(icon))), new QLabel, new QLabel};
    for (QLabel *part : {parts.icon, parts.value, parts.unit})
        part->setTextFormat(Qt::PlainText);
    parts.value->setObjectName(QStringLiteral("trafficUsage%1Value").arg(name));
    parts.unit->setObjectName(QStringLiteral("trafficUsage%1Unit").arg(name));
    row->addWidget(parts.icon);
    row->addWidget(parts.value, 1);
    row->addWidget(parts.unit);
    column->addLayout(row);
    return parts;
}

QString TrafficUsageCard::uploadText() const
{
    return m_upload.value->text() + QLatin1Char(' ') + m_upload.unit->text();
}

QString TrafficUsageCard::downloadText() const
{
    return m_download.value->text() + QLatin1Char(' ') + m_download.unit->text();
}

bool TrafficUsageCard::isLegendShown() const
{
    return !m_legend->isHidden();
}

std::vector<Subscription> TrafficUsageCard::watch()
{
    std::vector<Subscription> subscriptions;
    // FireImmediately::yes puts the current total on the card as soon as watching starts, not at
    // the next tick.
    subscriptions.push_back(container().listen(
        totalTrafficProvider, [this](const Traffic &total) { showTotal(total); }, FireImmediately::yes));
    return subscriptions;
}

void TrafficUsageCard::resizeEvent(QResizeEvent *event)
{
    LiveCard::resizeEvent(event);
    // The chart side and the room for the legend depend on the new size, so both are worked out
    // again after the base class has handled the resize.
    placeLegend();
}

void TrafficUsageCard::showTotal(const Traffic &total)
{
    if (m_shown && m_shown->up == total.up && m_shown->down == total.down)
        return;
    m_shown = total;
    Theme &theme = Theme::current();
    // Adding 1 means no slice is ever zero. For example, 0 up and 3 down give slices of 1 and 4.
    m_chart->setData({{total.up.toDouble() + 1, theme.common().darken3PrimaryContainer()},
                      {total.down.toDouble() + 1, theme.common().darken2SecondaryContainer()}});
    for (auto [row, amount] :
         {std::pair{m_upload, total.up.toDouble()}, std::pair{m_download, total.down.toDouble()}}) {
        // NumExt::traffic splits the byte count into a display value and a unit. The two go to
        // separate labels so that they can be styled apart.
        const TrafficShow show = NumExt::traffic(amount);
        row.value->setText(show.value);
        row.unit->setText(show.unit);
    }
}

void TrafficUsageCard::retheme()
{
    Theme &theme = Theme::current();
    const QColor colors[] = {theme.common().darken3PrimaryContainer(), theme.common().darken2SecondaryContainer()};
    const TextStyle small = theme.text(TypeRole::bodySmall);
    for (int i = 0; i < 2; ++i) {
        // Unlike colourSheet, this uses name() without alpha, so a swatch is drawn fully opaque.
        m_swatches[i]->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(colors[i].name()));
        m_legendLabels[i]->setFont(small.font);
        m_legendLabels[i]->setStyleSheet(colourSheet(theme.scheme().onSurface));
    }
    const TextStyle value = gridValueStyle();
    // The unit colour is the value colour, or onSurface when the style has none, at 60% opacity.
    QColor lighter = value.colorOr(theme.scheme().onSurface);
    lighter.setAlphaF(0.6);
    const AmountRow rows[] = {m_upload, m_download};
    for (int i = 0; i < 2; ++i) {
        rows[i].icon->setFont(Theme::iconFont(14));
        rows[i].icon->setStyleSheet(colourSheet(colors[i]));
        rows[i].value->setFont(value.font);
        rows[i].value->setStyleSheet(colourSheet(value.colorOr(theme.scheme().onSurface)));
        rows[i].unit->setFont(theme.text(TypeRole::bodySmall).font);
        rows[i].unit->setStyleSheet(colourSheet(lighter));
    }
    // The small body font may change with the theme, and with it the label widths that decide
    // whether the legend fits.
    placeLegend();
}

void TrafficUsageCard::placeLegend()
{
    // A square chart as high as the row; the legend only where its wider label and 24 fit beside it.
    const int side = std::max(0, height() - infoHeaderHeight - 4 - 12 - 2 * 22 - 8);
    // For a card 220 high, the side is 220 − 40 − 4 − 12 − 44 − 8 = 112. Any height of 108 or less
    // gives 0.
    m_chart->setFixedSize(side, side);
    const QFontMetrics metrics(Theme::current().text(TypeRole::bodySmall).font);
    const int widest = std::max(metrics.horizontalAdvance(appLocalizations().upload()),
                                metrics.horizontalAdvance(appLocalizations().download()));
    const int room = width() - 32 - side - 12;
    // With width 300 and side 112, the room is 300 − 32 − 112 − 12 = 144. The legend is then shown
    // only while the wider of the two labels is at most 120 wide.
    m_legend->setVisible(widest + 24 <= room);
}
