/*
 * Builds the dashboard's central column: the power button, a status line with its icon, the
 * rule/global mode switch and the exit-address line. Each provider it listens to calls refresh.
 * refresh gathers a fresh CenterInputs through inputs, lets centerView turn it into m_view, and
 * pushes the result into the button, the icon, the status text and the switch. The status text is
 * cut to the section's width from m_view's full text, both on refresh and on each resize.
 */
#include "screens/dashboard/dashboard_center_section.h"

#include "app/core_lifecycle.h"
#include "app/guarded_zone.h"
#include "app/setup_controller_ext.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/group_providers.h"
#include "providers/loading_provider.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "screens/account/subscription_expiry.h"
#include "screens/common/themed_label.h"
#include "screens/dashboard/current_ip_inline.h"
#include "screens/dashboard/glow_power_button.h"
#include "screens/dashboard/primary_control_bar.h"
#include "widgets/common_tab_bar.h"
#include "widgets/plain_tool_tip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QColor toneColor(const ColorScheme &scheme, CenterTone tone)
{
    // The muted tone, and any value not matched by a case, falls through to onSurfaceVariant.
    switch (tone) {
    case CenterTone::primary:
        return scheme.primary;
    case CenterTone::error:
        return scheme.error;
    case CenterTone::muted:
        break;
    }
    return scheme.onSurfaceVariant;
}

// The icon left of the status text, or a small turning progress circle in its place while syncing.
class StatusIcon : public QWidget
{
public:
    explicit StatusIcon(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("centerStatusIcon"));
        setFixedSize(18, 18);
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(360.0);
        m_spin.setDuration(1000);
        // The spinner turns one full circle per second with no end (a loop count of -1),
        // repainting at each step.
        m_spin.setLoopCount(-1);
        QObject::connect(&m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        // The colour is read from the current scheme at paint time, so a theme change only needs a
        // repaint.
        QObject::connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

    void show(char16_t icon, CenterTone tone)
    {
        m_icon = icon;
        m_tone = tone;
        // Icon 0 means there is no glyph, so the spinner runs. It is started only when not already
        // running, so repeated refreshes do not reset its angle.
        if (icon == 0 && m_spin.state() != QAbstractAnimation::Running)
            m_spin.start();
        else if (icon != 0)
            m_spin.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = toneColor(Theme::current().scheme(), m_tone);
        if (m_icon != 0) {
            painter.setPen(color);
            painter.setFont(Theme::iconFont(16));
            painter.drawText(QRectF(rect()), Qt::AlignCenter, QString(QChar(m_icon)));
            return;
        }
        QPen pen(color, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Angles are in sixteenths of a degree: the arc starts at minus the spin angle and sweeps
        // 250 degrees clockwise. It is inset 3 pixels so the 2-pixel pen stays inside the 18-pixel
        // box.
        painter.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), int(-m_spin.currentValue().toDouble() * 16), -250 * 16);
    }

private:
    char16_t m_icon = 0;
    CenterTone m_tone = CenterTone::muted;
    QVariantAnimation m_spin;
};

// The rounded track behind the mode switch.
class SwitchTrack : public QWidget
{
public:
    explicit SwitchTrack(QWidget *parent) : QWidget(parent)
    {
        QObject::connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::current().scheme().surfaceContainerHighest);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
};

QColor thumbColor()
{
    const ColorScheme &scheme = Theme::current().scheme();
    return Theme::current().isDark() ? scheme.surfaceBright : scheme.surfaceContainerLowest;
}

} // namespace

DashboardCenterSection::DashboardCenterSection(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("dashboardCenterSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(6);

    m_button = new GlowPowerButton(this);
    m_button->setDiameter(kButtonSize);
    m_button->setOnTap([this] {
        // The target is read at tap time: the toggle asks for the opposite of the current
        // system-proxy setting.
        PrimaryControlBar::handleMainToggle(m_container, !m_container.read(networkSettingProvider).systemProxy);
    });
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    auto *status = new QHBoxLayout;
    status->setSpacing(kStatusSpacing);
    // Stretches on both sides keep the icon and the text centred as a pair.
    status->addStretch();
    m_statusIcon = new StatusIcon(this);
    status->addWidget(m_statusIcon);
    m_statusText = new ThemedLabel(
        QString(), TypeRole::bodySmall, [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; }, this);
    m_statusText->setObjectName(QStringLiteral("centerStatusText"));
    m_statusText->setWeight(QFont::Medium);
    m_statusText->setTextFormat(Qt::PlainText);
    // Cut to the width the section has (elideStatusText), never widening it.
    m_statusText->setMinimumWidth(1);
    status->addWidget(m_statusText);
    status->addStretch();
    column->addLayout(status);

    auto *track = new SwitchTrack(this);
    track->setFixedWidth(kModeSwitchWidth);
    auto *trackLayout = new QVBoxLayout(track);
    trackLayout->setContentsMargins(2, 2, 2, 2);
    m_modeSwitch = new CommonTabBar({{0, QStringLiteral("智能分流")}, {1, QStringLiteral("全域加速")}}, 0, track);
    m_modeSwitch->setObjectName(QStringLiteral("modeSwitch"));
    m_modeSwitch->setThumbColor(thumbColor());
    m_modeSwitch->setOnChanged([](const QVariant &value) {
        if (!value.isValid())
            return;
        // Value 1 selects global mode and any other valid value selects rule mode; an invalid
        // value is ignored above.
        runGuarded(SetupControllerExt::changeMode(value.toInt() == 1 ? Mode::global : Mode::rule));
    });
    // The thumb colour is set as a fixed value, so each theme change sets it again.
    connect(&Theme::current(), &Theme::changed, m_modeSwitch, [this] { m_modeSwitch->setThumbColor(thumbColor()); });
    // The status text's font follows the text scale.
    connect(&Theme::current(), &Theme::changed, m_statusText, [this] { elideStatusText(); });
    trackLayout->addWidget(m_modeSwitch);
    column->addSpacing(4);
    column->addWidget(track, 0, Qt::AlignHCenter);

    column->addWidget(new CurrentIpInline(this));

    // One generic handler serves every provider: whatever changed, refresh reads every input
    // again.
    const auto refreshOnChange = [this](const auto &...) { refresh(); };
    m_subscriptions.push_back(
        container.listen(select(networkSettingProvider, &NetworkProps::systemProxy), refreshOnChange));
    m_subscriptions.push_back(container.listen(isStartProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(initProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(loadingProvider(LoadingTag::proxies), refreshOnChange));
    m_subscriptions.push_back(container.listen(bffConfigFetchingProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(coreUnavailableProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(bffMeCacheProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(bffMeLoadFailureProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(patchKelvoConfigProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(getProxyNameProvider(serviceGroupName), refreshOnChange));
    m_subscriptions.push_back(container.listen(getSelectedProxyNameProvider(serviceGroupName), refreshOnChange));
    m_subscriptions.push_back(container.listen(groupsProvider, refreshOnChange));
    m_subscriptions.push_back(container.listen(networkDetectionProvider, refreshOnChange));
    refresh();
}

CenterInputs DashboardCenterSection::inputs() const
{
    CenterInputs in;
    in.systemProxy = m_container.read(networkSettingProvider).systemProxy;
    in.running = m_container.read(isStartProvider);
    in.initialized = m_container.read(initProvider);
    in.proxiesLoading = m_container.read(loadingProvider(LoadingTag::proxies));
    in.configFetching = m_container.read(bffConfigFetchingProvider);
    in.coreUnavailable = m_container.read(coreUnavailableProvider);
    const std::optional<BffMeResponse> account = m_container.read(bffMeCacheProvider);
    in.planCurrent = !isSubscriptionExpired(account);
    in.accountKnown = account.has_value();
    in.accountFailure = m_container.read(bffMeLoadFailureProvider);
    const KelvoConfig patch = m_container.read(patchKelvoConfigProvider);
    // Direct mode counts as the rule view, just as the switch shows 0 for every mode except
    // global.
    in.ruleView = patch.mode == Mode::rule || patch.mode == Mode::direct;
    in.tunOn = patch.tun.enable;
    in.chosenLine = m_container.read(getProxyNameProvider(serviceGroupName));
    const std::optional<QString> member = m_container.read(getSelectedProxyNameProvider(serviceGroupName));
    const QString chosen = in.chosenLine.value_or(QString());
    // The line in use is the group's chosen line when it is not blank, or else its selected
    // member, resolved through realSelectedProxyStateProvider (a blank name asks with an empty
    // one); a blank resolution falls back to the member. With chosen "" and member "HK 01" and an
    // empty resolution, lineInUse is "HK 01".
    const QString first = !chosen.trimmed().isEmpty() ? chosen : member.value_or(QString());
    const QString resolved =
        m_container.read(realSelectedProxyStateProvider(first.trimmed().isEmpty() ? QString() : first)).proxyName;
    in.lineInUse = (!resolved.trimmed().isEmpty() ? resolved : member.value_or(QString())).trimmed();
    const NetworkDetectionState detection = m_container.read(networkDetectionProvider);
    in.isCheckingLine = detection.isCheckingLine;
    in.isReachable = detection.isReachable;
    return in;
}

void DashboardCenterSection::resizeEvent(QResizeEvent *event)
{
    // A new width needs a new cut of the status text.
    QWidget::resizeEvent(event);
    elideStatusText();
}

// One line in the width the section leaves beside the icon, cut at the end.
void DashboardCenterSection::elideStatusText()
{
    // Negative room, as in a very narrow section, is clamped to 0. The cut always starts from
    // m_view's full text, never from the text already shown.
    const int available = contentsRect().width() - m_statusIcon->width() - kStatusSpacing;
    m_statusText->setText(m_statusText->fontMetrics().elidedText(m_view.text, Qt::ElideRight, std::max(0, available)));
}

void DashboardCenterSection::refresh()
{
    // centerView decides the status, enablement, syncing, icon, tone and text from the inputs
    // alone; this method only applies them.
    m_view = centerView(inputs());
    m_button->setStatus(m_view.status);
    m_button->setEnabledState(m_view.enabled);
    m_button->setEnhanced(m_view.enhanced);
    m_button->setDimmed(m_view.syncing);
    static_cast<StatusIcon *>(m_statusIcon)->show(m_view.icon, m_view.tone);
    const CenterTone tone = m_view.tone;
    // The tone is captured by value, so the label's colour follows theme changes without reading
    // m_view again.
    m_statusText->setColorRole([tone](const ColorScheme &scheme) { return toneColor(scheme, tone); });
    elideStatusText();
    // The tool tip carries the full text, which the label may show cut.
    setPlainToolTip(m_statusText, m_view.text);
    const KelvoConfig patch = m_container.read(patchKelvoConfigProvider);
    // The switch follows the configured mode, so a mode change made elsewhere shows here too.
    m_modeSwitch->setSelected(patch.mode == Mode::global ? 1 : 0);
}
