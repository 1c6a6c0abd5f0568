#pragma once

// The setting items of the quick setting cards' sheets: list tiles that show one field of a settings cell and
// write a copy of the record with only that field changed. Each listens to its cell while it lives (the sheet's
// lifetime).

#include <QWidget>

class ListItem;
class ProviderContainer;

// Writers of the fields the items and the quick setting cards switch.
namespace NetworkSettingWrites {
void setTunEnable(ProviderContainer &container, bool enable);
void setSystemProxy(ProviderContainer &container, bool on);
void setVpnEnable(ProviderContainer &container, bool enable);
} // namespace NetworkSettingWrites

// "VPN": VPN on.
ListItem *makeVpnItem(ProviderContainer &container);
// TUN on ("仅在管理员模式生效").
ListItem *makeTunItem(ProviderContainer &container);
// The VPN's system proxy.
ListItem *makeVpnSystemProxyItem(ProviderContainer &container);
// The operating system's proxy switch.
ListItem *makeSystemProxyItem(ProviderContainer &container);
// The TUN stack, chosen in the options dialog.
ListItem *makeTunStackItem(ProviderContainer &container);
// The bypass list, edited on the list page.
ListItem *makeBypassDomainItem(ProviderContainer &container);
