/*
 * Builds the list items that show and edit single network settings. Each item is tied to one field
 * of a provider through showField, which listens to that field immediately and for as long as the
 * item lives. On each new value, showField swaps in a delegate carrying that value and a callback.
 * The callback writes a copy of the record in which only that field differs. The three public
 * writers are also used by the quick setting cards. The VPN system-proxy writer is local to this
 * file.
 */
#include "screens/grid/network_setting_items.h"

#include "l10n/app_localizations.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/list_input_page.h"
#include "widgets/list_item.h"

#include <QLabel>

namespace {

// Shows `field` of `provider` on `item` through `delegateFor` for as long as the item lives.
template <class P, class F, class D>
void showField(ProviderContainer &container, ListItem *item, const P &provider, F field, D delegateFor)
{
    // select narrows the listener to one field. FireImmediately gives the item its real delegate
    // at creation, and bindTo(item) ties the subscription to the item.
    container
        .listen(
            select(provider, field), [item, delegateFor](const auto &value) { item->setDelegate(delegateFor(value)); },
            FireImmediately::yes)
        .bindTo(item);
}

// The item starts with a default SwitchDelegate; showField replaces it at once with one that
// carries the current value.
template <class P, class F>
ListItem *switchItem(ProviderContainer &container, const QString &title, const QString &subtitle, const P &provider,
                     F field, std::function<void(ProviderContainer &, bool)> write, const char *name)
{
    auto *item = new ListItem(title, {.subtitle = subtitle, .delegate = SwitchDelegate{}});
    item->setObjectName(QString::fromLatin1(name));
    // The container is captured by reference, so it must outlive the item. Flipping the switch
    // only calls write; the value shown is whatever the provider emits next.
    showField(container, item, provider, field, [&container, write](bool value) {
        return SwitchDelegate{.value = value, .onChanged = [&container, write](bool next) { write(container, next); }};
    });
    return item;
}

// This writer is local, unlike the ones in NetworkSettingWrites, so only the VPN system-proxy item
// uses it.
void setVpnSystemProxy(ProviderContainer &container, bool on)
{
    container.notifier(vpnSettingProvider).update([on](const VpnProps &props) {
        return props.copyWith([on](VpnProps &next) { next.systemProxy = on; });
    });
}

} // namespace

namespace NetworkSettingWrites {

void setTunEnable(ProviderContainer &container, bool enable)
{
    // copyWith changes only tun.enable in the patch config; every other field of the record is
    // carried over.
    container.notifier(patchKelvoConfigProvider).update([enable](const KelvoConfig &patch) {
        return patch.copyWith([enable](KelvoConfig &next) { next.tun.enable = enable; });
    });
}

void setSystemProxy(ProviderContainer &container, bool on)
{
    container.notifier(networkSettingProvider).update([on](const NetworkProps &props) {
        return props.copyWith([on](NetworkProps &next) { next.systemProxy = on; });
    });
}

void setVpnEnable(ProviderContainer &container, bool enable)
{
    container.notifier(vpnSettingProvider).update([enable](const VpnProps &props) {
        return props.copyWith([enable](VpnProps &next) { next.enable = enable; });
    });
}

} // namespace NetworkSettingWrites

ListItem *makeVpnItem(ProviderContainer &container)
{
    // A member pointer is enough for a top-level field of VpnProps.
    return switchItem(container, QStringLiteral("VPN"), appLocalizations().vpnEnableDesc(), vpnSettingProvider,
                      &VpnProps::enable, &NetworkSettingWrites::setVpnEnable, "vpnItem");
}

ListItem *makeTunItem(ProviderContainer &container)
{
    // The TUN flag is nested inside tun, so it is read through a lambda rather than a member
    // pointer.
    return switchItem(
        container, appLocalizations().tun(), appLocalizations().tunDesc(), patchKelvoConfigProvider,
        [](const KelvoConfig &patch) { return patch.tun.enable; }, &NetworkSettingWrites::setTunEnable, "tunItem");
}

ListItem *makeVpnSystemProxyItem(ProviderContainer &container)
{
    return switchItem(container, appLocalizations().systemProxy(), appLocalizations().systemProxyDesc(),
                      vpnSettingProvider, &VpnProps::systemProxy, &setVpnSystemProxy, "vpnSystemProxyItem");
}

ListItem *makeSystemProxyItem(ProviderContainer &container)
{
    return switchItem(container, appLocalizations().systemProxy(), appLocalizations().systemProxyDesc(),
                      networkSettingProvider, &NetworkProps::systemProxy, &NetworkSettingWrites::setSystemProxy,
                      "systemProxyItem");
}

ListItem *makeTunStackItem(ProviderContainer &container)
{
    // The subtitle names the current stack; it is set before the first delegate.
    auto *item = new ListItem(appLocalizations().stackMode(), {.subtitle = QStringLiteral(" ")});
    // The subtitle starts as a single space so that a subtitle label exists for the delegate
    // builder to overwrite.
    item->setObjectName(QStringLiteral("tunStackItem"));
    showField(
        container, item, patchKelvoConfigProvider, [](const KelvoConfig &patch) { return patch.tun.stack; },
        [item, &container](TunStack stack) {
            // The subtitle label is found by its object name. If no child has that name, the
            // subtitle keeps its old text and only the delegate changes.
            if (auto *subtitle = item->findChild<QLabel *>(QStringLiteral("itemSubtitle")))
                subtitle->setText(enumName(stack));
            // The options are the enum values as ints, in the order gvisor, system, mixed.
            // textBuilder turns each one back into the enum's name for display.
            return OptionsDelegate{
                .options = {int(TunStack::gvisor), int(TunStack::system), int(TunStack::mixed)},
                .title = appLocalizations().stackMode(),
                .value = int(stack),
                .textBuilder = [](const QVariant &value) { return enumName(TunStack(value.toInt())); },
                .onChanged =
                    [&container](const QVariant &chosen) {
                        // An invalid choice leaves the config untouched.
                        if (!chosen.isValid())
                            return;
                        // The chosen int is cast back to TunStack; only tun.stack changes in the
                        // patch.
                        const TunStack next = TunStack(chosen.toInt());
                        container.notifier(patchKelvoConfigProvider).update([next](const KelvoConfig &patch) {
                            return patch.copyWith([next](KelvoConfig &changed) { changed.tun.stack = next; });
                        });
                    },
            };
        });
    return item;
}

ListItem *makeBypassDomainItem(ProviderContainer &container)
{
    auto *item = new ListItem(appLocalizations().bypassDomain(), {.subtitle = appLocalizations().bypassDomainDesc()});
    item->setObjectName(QStringLiteral("bypassDomainItem"));
    showField(
        container, item, networkSettingProvider, &NetworkProps::bypassDomain,
        [&container](const QList<QString> &domains) {
            // The page captures the domain list as it was when this delegate was built. Each new
            // list rebuilds the delegate, so the page opens with the current list.
            return OpenDelegate{
                .page = [&container,
                         domains] { return new ListInputPage(container, appLocalizations().bypassDomain(), domains); },
                .onChanged =
                    [&container](const QVariant &result) {
                        // An invalid result writes nothing. A valid one replaces the whole bypass
                        // list with the returned strings.
                        if (!result.isValid())
                            return;
                        const QList<QString> next = result.toStringList();
                        container.notifier(networkSettingProvider).update([next](const NetworkProps &props) {
                            return props.copyWith([next](NetworkProps &changed) { changed.bypassDomain = next; });
                        });
                    },
            };
        });
    return item;
}
