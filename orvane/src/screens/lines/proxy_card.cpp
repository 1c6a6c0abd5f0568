/*
 * Implements the line-card rules used by the dashboard's list and painted cards. These are pure
 * functions for card height, column count, delay look, name text and tap outcome. changeProxy and
 * the two delay tests act on them through ProxiesControllerExt.
 */
#include "screens/lines/proxy_card.h"

#include "app/delay_test.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "app/proxy_choice.h"
#include "enum/enum_ext.h"
#include "l10n/app_localizations.h"
#include "widgets/country_emoji.h"
#include "widgets/theme.h"

#include <QStringList>

#include <cmath>

double ProxyCard::getItemHeight(ProxyCardType cardType)
{
    Measure &measure = Theme::current().measure();
    const double bm = measure.bodyMediumHeight();
    switch (cardType) {
    case ProxyCardType::expand:
        return 2 * bm + 20 + measure.bodySmallHeight() + 8 + 4 + measure.labelSmallHeight() + 6;
    case ProxyCardType::shrink:
        return 2 * bm + 24;
    case ProxyCardType::min:
        break;
    }
    // The min type, and any value outside the listed types, gets a single line of body text plus
    // 24.
    return bm + 24;
}

int ProxyCard::columnCount(double width, ProxiesLayout layout)
{
    // At width 900, ceil(3.6) gives 4 columns: 3 when loose, 5 when tight. At width 400 the base
    // is 2, which becomes 1; tight gives 3, and loose also gives 1.
    const int base = std::max(int(std::ceil(width / 250)), 2);
    int count = base;
    if (layout == ProxiesLayout::loose)
        count = base - 1;
    else if (layout == ProxiesLayout::tight)
        count = base + 1;
    return count == 2 ? 1 : count;
}

ProxyCard::DelayLook ProxyCard::delayLook(std::optional<qint64> delay, const QString &proxyName)
{
    // A missing delay means untested, 0 means a test is running (the place is then not tappable),
    // a negative value is a failure, and anything else is measured. For example, 250 gives "250
    // ms" in the fast colour.
    if (!delay)
        return {.kind = DelayLook::Kind::untested};
    if (*delay == 0)
        return {.kind = DelayLook::Kind::running, .tappable = false};
    if (*delay < 0) {
        // A failure on the automatic card shows the bolt alone, without the "Timeout" text.
        if (proxyName == ProxiesControllerExt::brandDefaultProxy)
            return {.kind = DelayLook::Kind::boltOnly};
        return {.kind = DelayLook::Kind::timeout, .text = QStringLiteral("Timeout"), .color = failedDelayColor};
    }
    return {.kind = DelayLook::Kind::measured,
            .text = QStringLiteral("%1 ms").arg(*delay),
            .color = *delay < slowDelay ? fastDelayColor : slowDelayColor};
}

QString ProxyCard::nameText(const QString &proxyName, const std::optional<QString> &autoLineInUse)
{
    QString text = proxyName;
    QString shown = proxyName;
    // The line in use is added only when it is present, not empty and not the automatic card
    // itself. The country flag is then looked up from the line in use, not from the automatic
    // card's name.
    if (proxyName == ProxiesControllerExt::brandDefaultProxy && autoLineInUse && !autoLineInUse->isEmpty() &&
        *autoLineInUse != ProxiesControllerExt::brandDefaultProxy) {
        text = proxyName + QStringLiteral(" · ") + *autoLineInUse;
        shown = *autoLineInUse;
    }
    if (const std::optional<QString> country = proxyNameToCountryCode(shown))
        return countryCodeToEmoji(*country) + QLatin1Char(' ') + text;
    return text;
}

ProxyCard::TapChoice ProxyCard::choiceOnTap(GroupType groupType, const std::optional<QString> &chosen,
                                            const QString &proxyName)
{
    const bool computed = GroupTypeExtension::isComputedSelected(groupType);
    // Only selector groups and groups with a computed selection take a choice; every other type
    // gets the notice.
    if (groupType != GroupType::Selector && !computed)
        return {.outcome = TapChoice::Outcome::notSelectable};
    const bool alreadyChosen = chosen == proxyName;
    if (!computed)
        return alreadyChosen ? TapChoice{} : TapChoice{.outcome = TapChoice::Outcome::choose, .name = proxyName};
    // Tapping the pinned member of a computed group removes the pin: the core chooses again.
    return {.outcome = TapChoice::Outcome::choose, .name = alreadyChosen ? QString() : proxyName};
}

void ProxyCard::changeProxy(const Group &group, const std::optional<QString> &chosen, const QString &proxyName)
{
    const TapChoice choice = choiceOnTap(group.type, chosen, proxyName);
    switch (choice.outcome) {
    case TapChoice::Outcome::notSelectable:
        globalState().showNotifier(appLocalizations().notSelectedTip());
        return;
    case TapChoice::Outcome::unchanged:
        return;
    case TapChoice::Outcome::choose:
        break;
    }
    // The choice is stored for the group first, then handed on through the debounce, so the stored
    // choice changes at once while the call to the core may be delayed.
    ProxiesControllerExt::updateCurrentSelectedMap(group.name, choice.name);
    ProxiesControllerExt::changeProxyDebounce(group.name, choice.name);
}

QCoro::Task<void> ProxyCard::delayTest(QList<Proxy> proxies, std::optional<QString> testUrl)
{
    QStringList names;
    // The names are collected in list order and the whole list goes to the controller as one test.
    names.reserve(proxies.size());
    for (const Proxy &proxy : proxies)
        names.append(proxy.name);
    co_await ProxiesControllerExt::delayTest(std::move(names), std::move(testUrl));
}

QCoro::Task<void> ProxyCard::proxyDelayTest(Proxy proxy, std::optional<QString> testUrl)
{
    co_await ProxiesControllerExt::proxyDelayTest(proxy.name, std::move(testUrl));
}
