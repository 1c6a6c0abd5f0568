#pragma once

#include "common/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// One place where the operating system keeps the user's proxy setting: GNOME's settings, KDE's kioslaverc, a
// WinINet connection. A setting travels as the JSON the store reads, so that the channel can keep it in its
// journal and give it back exactly.
class SystemProxyStore
{
public:
    virtual ~SystemProxyStore() = default;

    // The store's key in the journal ("gnome", "kde", "wininet", "wininet:<dial-up entry>").
    virtual QString name() const = 0;
    // The setting as it is now; none when it cannot be read.
    virtual QCoro::Task<std::optional<Json>> read() = 0;
    // Whether `setting`, as read, sends the user's traffic to 127.0.0.1:port.
    virtual bool pointsAt(const Json &setting, int port) const = 0;
    // Points the setting at 127.0.0.1:port; `bypass` is complete (bypassWithLocalNetworks) and in the neutral
    // form the store translates. True when the setting now holds that.
    virtual QCoro::Task<bool> pointAt(int port, QStringList bypass) = 0;
    // Writes back a setting read earlier. True when the setting now holds it.
    virtual QCoro::Task<bool> write(Json setting) = 0;
};

using SystemProxyStores = std::vector<std::unique_ptr<SystemProxyStore>>;

// The stores of the running system (system_proxy_stores_linux.cpp / _windows.cpp).
SystemProxyStores makeSystemProxyStores();

} // namespace platform
