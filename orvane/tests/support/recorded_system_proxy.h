#pragma once

// The operating system's proxy setting held in memory for a run of the application, as the application's proxy
// client. It starts as the user's own setting: a manual proxy elsewhere, which the application must give back.

#include "app/proxy_client.h"
#include "platform/recording_proxy_store.h"
#include "platform/system_proxy_channel.h"

#include <memory>

struct RecordedSystemProxy
{
    const Json usersOwnSetting = platform::RecordingProxyStore::manual(QStringLiteral("proxy.corp.example:3128"), {});
    const std::shared_ptr<platform::RecordedProxySetting> recorded = std::make_shared<platform::RecordedProxySetting>();

    // Becomes the proxy client, journalled where the application journals (under its home: set that first).
    void install()
    {
        recorded->setting = usersOwnSetting;
        platform::SystemProxyStores stores;
        stores.push_back(std::make_unique<platform::RecordingProxyStore>(QStringLiteral("desktop"), recorded));
        setProxyClient(std::make_unique<platform::SystemProxyChannel>(std::move(stores), journal()));
    }

    static QString journal()
    {
        return platform::systemProxyJournalPath();
    }

    bool holdsUsersOwn() const
    {
        return recorded->setting == usersOwnSetting;
    }

    // Whether the system's proxy is the core's mixed port.
    bool pointsAt(quint16 mixedPort) const
    {
        return recorded->setting.value("mode", "") == "manual" &&
               recorded->setting.value("server", "") == QStringLiteral("127.0.0.1:%1").arg(mixedPort).toStdString();
    }
};
