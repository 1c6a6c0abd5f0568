#pragma once

// The grid's quick setting cards (one row each): a header, the word "选项" and a switch that writes its setting at
// once; a tap elsewhere on the card opens a sheet with the related setting items. TUN (虚拟网卡): switching it on
// asks for the helper service at once (the real request path) and, when that fails, switches back and says so
// on the card. System proxy (系统代理) and VPN write their switch only.

#include "screens/grid/live_card.h"

#include <QCoroTask>

#include <functional>

class CommonSwitch;
class ListItem;
class TooltipText;
class QLabel;

class QuickSettingCard : public LiveCard
{
    Q_OBJECT
public:
    struct Setting
    {
        QString title;
        char16_t icon = 0;
        // Subscribes `show` to the switched value (fired at once).
        std::function<Subscription(ProviderContainer &, std::function<void(bool)> show)> watch;
        std::function<void(ProviderContainer &, bool)> write;
        // The sheet's items, in order.
        std::function<QList<QWidget *>(ProviderContainer &)> items;
    };

    QuickSettingCard(ProviderContainer &container, Setting setting, const QString &name, QWidget *parent = nullptr);

    static QuickSettingCard *tunButton(ProviderContainer &container, QWidget *parent = nullptr);
    static QuickSettingCard *systemProxyButton(ProviderContainer &container, QWidget *parent = nullptr);
    static QuickSettingCard *vpnButton(ProviderContainer &container, QWidget *parent = nullptr);

    CommonSwitch *toggle() const
    {
        return m_switch;
    }
    // The card's failure line ("仅在管理员模式生效" after a refused TUN request), empty when none.
    QString failureText() const;
    QCoro::Task<QVariant> openSheet();
    // For the TUN card: what a switch-on runs after writing the setting; false when it was refused.
    void setGrant(std::function<QCoro::Task<bool>()> grant)
    {
        m_grant = std::move(grant);
    }

protected:
    std::vector<Subscription> watch() override;

private:
    QCoro::Task<void> switchTo(bool on);
    void showFailure(bool failed);

    Setting m_setting;
    CommonSwitch *m_switch;
    TooltipText *m_options;
    QLabel *m_failure;
    std::function<QCoro::Task<bool>()> m_grant;
};
