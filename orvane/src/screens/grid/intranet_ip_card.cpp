/*
 * Shows the local address from localIpProvider inside a FadeThroughBox. showAddress() turns the
 * provider's optional value into either text or a loading circle. It replaces the box's child only
 * when that result changes. A theme change forces a rebuild with the last text, because the
 * label's style is fixed when it is built.
 */
#include "screens/grid/intranet_ip_card.h"

#include "common/layout_constants.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/grid/grid_card_frame.h"
#include "widgets/animated_boxes.h"
#include "widgets/common_button.h"
#include "widgets/empty_states.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"

#include <QVBoxLayout>

namespace {
constexpr char16_t devicesIcon = 0xE1B1;
} // namespace

IntranetIpCard::IntranetIpCard(ProviderContainer &container, QWidget *parent)
    : LiveCard(container, parent), m_body(new FadeThroughBox(nullptr, Qt::AlignLeft | Qt::AlignVCenter))
{
    setObjectName(QStringLiteral("intranetIpCard"));
    m_body->setObjectName(QStringLiteral("intranetIpBody"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(gridCardContentMargins());
    column->addWidget(m_body);
    frameGridCard(this, content, Info{appLocalizations().intranetIP(), devicesIcon}, 1);
    // force is needed here because the text is unchanged; only the style differs.
    connect(&Theme::current(), &Theme::changed, this, [this] { showAddress(m_shown, true); });
}

std::vector<Subscription> IntranetIpCard::watch()
{
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(container().listen(
        localIpProvider, [this](const std::optional<QString> &address) { showAddress(address); },
        FireImmediately::yes));
    return subscriptions;
}

void IntranetIpCard::showAddress(const std::optional<QString> &address, bool force)
{
    const std::optional<QString> text =
        address ? std::optional(address->isEmpty() ? appLocalizations().noNetwork() : *address) : std::nullopt;
    // m_everShown makes the first call build a child even when the text is nullopt, which equals
    // the initial m_shown.
    if (m_everShown && !force && text == m_shown)
        return;
    m_everShown = true;
    m_shown = text;
    QWidget *child;
    if (text) {
        auto *label = new TooltipText(*text, gridValueStyle());
        label->setObjectName(QStringLiteral("intranetIpText"));
        child = label;
    } else {
        auto *loading = new CommonCircleLoading;
        loading->setObjectName(QStringLiteral("intranetIpLoading"));
        loading->setFixedSize(20, 20);
        child = loading;
    }
    m_body->setChild(child);
}
