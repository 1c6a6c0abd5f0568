#pragma once

#include "platform/system_proxy_store.h"

namespace platform {

// One WinINet connection's proxy setting through the per-connection options (wininet_proxy_store_windows.cpp):
// the LAN settings, or a dial-up or VPN entry of the phone book, each with a setting of its own. Changes are
// announced to running programs (INTERNET_OPTION_SETTINGS_CHANGED, INTERNET_OPTION_REFRESH).
class WinInetProxyStore final : public SystemProxyStore
{
public:
    // `connection`: empty for the LAN settings, else the entry's name.
    explicit WinInetProxyStore(QString connection);

    QString name() const override;
    QCoro::Task<std::optional<Json>> read() override;
    bool pointsAt(const Json &setting, int port) const override;
    QCoro::Task<bool> pointAt(int port, QStringList bypass) override;
    QCoro::Task<bool> write(Json setting) override;

private:
    QString m_connection;
};

// The LAN settings (an empty name) and every dial-up and VPN entry.
QStringList winInetConnections();

} // namespace platform
