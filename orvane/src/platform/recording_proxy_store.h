#pragma once

#include "platform/system_proxy_store.h"

#include <memory>

namespace platform {

// One operating-system proxy setting held in memory, for tests. Store objects over the same setting stand for
// the one system across application runs. The setting is {"mode": "none" | "manual", "server": "host:port",
// "bypass": [...]}; every write is recorded.
struct RecordedProxySetting
{
    Json setting = Json{{"mode", "none"}};
    // "point <port> <bypass entries joined by a comma>" or "write <setting as JSON text>", in order.
    QStringList writes;
    bool readable = true;
    bool writable = true;
};

class RecordingProxyStore final : public SystemProxyStore
{
public:
    RecordingProxyStore(QString name, std::shared_ptr<RecordedProxySetting> system);

    QString name() const override
    {
        return m_name;
    }
    QCoro::Task<std::optional<Json>> read() override;
    bool pointsAt(const Json &setting, int port) const override;
    QCoro::Task<bool> pointAt(int port, QStringList bypass) override;
    QCoro::Task<bool> write(Json setting) override;

    // The setting a user makes by hand.
    static Json manual(const QString &server, const QStringList &bypass);

private:
    QString m_name;
    std::shared_ptr<RecordedProxySetting> m_system;
};

} // namespace platform
