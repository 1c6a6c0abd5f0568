// A stand-in for the application that points the system proxy at a port and then waits to be killed:
//     system_proxy_probe <journal> <port> gnome
//     system_proxy_probe <journal> <port> kde <kioslaverc>
// It prints "pointed" once the channel has finished.
#include "platform/gnome_proxy_store.h"
#include "platform/kde_proxy_store.h"
#include "platform/system_proxy_channel.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4)
        return 2;
    platform::SystemProxyStores stores;
    if (arguments[3] == QStringLiteral("gnome"))
        stores.push_back(
            std::make_unique<platform::GnomeProxyStore>(QStandardPaths::findExecutable(QStringLiteral("gsettings"))));
    else if (arguments.size() > 4)
        stores.push_back(std::make_unique<platform::KdeProxyStore>(arguments[4]));
    platform::SystemProxyChannel channel(std::move(stores), arguments[1]);
    QStringList bypass{QStringLiteral("*.example.com")};
    const bool pointed = QCoro::waitFor(channel.startProxy(arguments[2].toInt(), bypass));
    std::printf("%s\n", pointed ? "pointed" : "failed");
    std::fflush(stdout);
    return app.exec();
}
