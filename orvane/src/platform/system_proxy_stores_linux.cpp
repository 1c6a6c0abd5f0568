#include "platform/gnome_proxy_store.h"
#include "platform/kde_proxy_store.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

// GNOME's settings wherever gsettings is installed: GNOME, Cinnamon, MATE, Budgie and the browsers on other
// desktops read them (a system without the proxy schema fails the store's reads, and the channel leaves it
// alone). KDE's kioslaverc in a KDE session, or where the file already exists.
SystemProxyStores makeSystemProxyStores()
{
    SystemProxyStores stores;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (!gsettings.isEmpty())
        stores.push_back(std::make_unique<GnomeProxyStore>(gsettings));
    const QString kioslaverc =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kioslaverc");
    const bool kdeSession = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                .split(QLatin1Char(':'))
                                .contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
    if (kdeSession || QFileInfo::exists(kioslaverc))
        stores.push_back(std::make_unique<KdeProxyStore>(kioslaverc));
    return stores;
}

} // namespace platform
