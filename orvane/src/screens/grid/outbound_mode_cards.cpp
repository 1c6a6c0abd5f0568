/*
 * Two grid cards for choosing the outbound mode. Both subscribe to the mode field of
 * patchKelvoConfigProvider, and both write through changeModeTo, which runs
 * SetupControllerExt::changeMode under runGuarded. The radio card keeps one row per mode in the
 * order of modes, and showMode rebuilds each row's radio delegate. The segmented card's tab
 * changes request a new mode. Its showMode recolours the tab thumb and label, selects the segment
 * and repaints the strip. A theme change replays the stored mode.
 */
#include "screens/grid/outbound_mode_cards.h"

#include "app/guarded_zone.h"
#include "app/setup_controller_ext.h"
#include "common/num_ext.h"
#include "l10n/app_localizations.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/grid/grid_card_frame.h"
#include "widgets/common_tab_bar.h"
#include "widgets/list_item.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr char16_t callSplitIcon = 0xE0B6;
// This order sets the row indices, the segment order and the lookup in row().
const QList<Mode> modes{Mode::rule, Mode::global, Mode::direct};

void changeModeTo(Mode mode)
{
    // runGuarded runs the mode-change task without waiting for it.
    runGuarded(SetupControllerExt::changeMode(mode));
}

// The strip under the segmented control, in the mode's colour at half opacity.
class ModeStrip : public QWidget
{
public:
    // The colour is asked for on every paint, so the strip follows whatever mode the owner
    // currently holds.
    std::function<QColor()> color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor fill = color();
        // Half opacity is applied to the colour, whatever it is.
        fill.setAlphaF(0.5);
        painter.fillRect(rect(), fill);
    }
};

} // namespace

QString outboundModeName(Mode mode)
{
    // Direct uses its own localized string. The other modes are looked up by their enum name.
    return mode == Mode::direct ? appLocalizations().direct() : appLocalizations().lookupByName(enumName(mode));
}

OutboundModeCard::OutboundModeCard(ProviderContainer &container, QWidget *parent) : LiveCard(container, parent)
{
    setObjectName(QStringLiteral("outboundModeCard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    for (const Mode mode : modes) {
        auto *row = new ListItem(outboundModeName(mode), {.delegate = RadioDelegate{}});
        row->setObjectName(QStringLiteral("outboundMode_") + enumName(mode));
        // NoFocus keeps the rows out of keyboard focus.
        row->setFocusPolicy(Qt::NoFocus);
        m_rows.append(row);
        column->addWidget(row);
    }
    column->addStretch(1);
    // The card has a header with title and icon, and spans 2 rows.
    frameGridCard(this, content, Info{appLocalizations().outboundMode(), callSplitIcon}, 2);
}

ListItem *OutboundModeCard::row(Mode mode) const
{
    // A mode missing from modes gives index -1, and QList::value then returns nullptr instead of
    // failing.
    return m_rows.value(modes.indexOf(mode));
}

std::vector<Subscription> OutboundModeCard::watch()
{
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(container().listen(
        select(patchKelvoConfigProvider, &KelvoConfig::mode), [this](Mode mode) { showMode(mode); },
        FireImmediately::yes));
    return subscriptions;
}

void OutboundModeCard::resizeEvent(QResizeEvent *event)
{
    LiveCard::resizeEvent(event);
    // Each row at least min(a third of the room, a body line and 16).
    const int line = QFontMetrics(Theme::current().text(TypeRole::bodyMedium).font).height() + 16;
    // For example, a height of 130 gives room (130 - 40) / 3 = 30. With a 20-pixel body line, line
    // is 36, so each row gets a minimum height of 30.
    const int room = (height() - 40) / 3;
    for (ListItem *row : m_rows)
        row->setMinimumHeight(std::min(room, line));
}

void OutboundModeCard::showMode(Mode selected)
{
    for (int i = 0; i < modes.size(); ++i) {
        const Mode mode = modes[i];
        // Every update replaces each row's delegate. groupValue marks the selected row, and each
        // tap callback captures its own mode by value.
        m_rows[i]->setDelegate(
            RadioDelegate{.value = int(mode), .groupValue = int(selected), .onTap = [mode] { changeModeTo(mode); }});
    }
}

OutboundModeV2Card::OutboundModeV2Card(ProviderContainer &container, QWidget *parent) : LiveCard(container, parent)
{
    setObjectName(QStringLiteral("outboundModeV2Card"));
    QList<CommonTabBar::Segment> segments;
    for (const Mode mode : modes)
        segments.append({int(mode), outboundModeName(mode)});
    // The initial selection is rule, matching the default of m_mode.
    m_tabs = new CommonTabBar(segments, int(Mode::rule));
    m_tabs->setObjectName(QStringLiteral("outboundModeTabs"));
    // A tab change only requests the mode. The colours and selection follow when the subscription
    // calls showMode.
    m_tabs->setOnChanged([](const QVariant &value) { changeModeTo(Mode(value.toInt())); });
    auto *strip = new ModeStrip;
    strip->color = [this] { return modeColor(m_mode); };
    m_strip = strip;
    m_strip->setObjectName(QStringLiteral("outboundModeStrip"));
    // The scaled height is truncated to an int.
    m_strip->setFixedHeight(int(NumExt::ap(8)));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *tabsBox = new QVBoxLayout;
    tabsBox->setContentsMargins(12, 12, 12, 12);
    tabsBox->addWidget(m_tabs, 1);
    column->addLayout(tabsBox, 1);
    column->addWidget(m_strip);
    // The card has no header and spans a single row.
    frameGridCard(this, content, std::nullopt, 1);
    // Colours come from the current theme, so a theme change reapplies them for the stored mode.
    connect(&Theme::current(), &Theme::changed, this, [this] { showMode(m_mode); });
}

QColor OutboundModeV2Card::modeColor(Mode mode)
{
    Theme &theme = Theme::current();
    switch (mode) {
    case Mode::global:
        return theme.common().darken3PrimaryContainer();
    case Mode::direct:
        return theme.scheme().tertiaryContainer;
    case Mode::rule:
        break;
    }
    // Rule, like any value not matched above, uses secondaryContainer.
    return theme.scheme().secondaryContainer;
}

QColor OutboundModeV2Card::modeLabelColor(Mode mode)
{
    const ColorScheme &scheme = Theme::current().scheme();
    switch (mode) {
    case Mode::global:
        return scheme.onPrimaryContainer;
    case Mode::direct:
        return scheme.onTertiaryContainer;
    case Mode::rule:
        break;
    }
    return scheme.onSecondaryContainer;
}

std::vector<Subscription> OutboundModeV2Card::watch()
{
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(container().listen(
        select(patchKelvoConfigProvider, &KelvoConfig::mode), [this](Mode mode) { showMode(mode); },
        FireImmediately::yes));
    return subscriptions;
}

void OutboundModeV2Card::showMode(Mode mode)
{
    // The mode is stored before the strip repaints, because the strip's colour callback reads
    // m_mode.
    m_mode = mode;
    m_tabs->setThumbColor(modeColor(mode));
    m_tabs->setHighlightedLabelColor(modeLabelColor(mode));
    m_tabs->setSelected(int(mode));
    m_strip->update();
}
