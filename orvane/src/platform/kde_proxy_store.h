#pragma once

#include "platform/system_proxy_store.h"

namespace platform {

// KDE's proxy setting: the [Proxy Settings] group of kioslaverc, edited in place (the lines of other keys
// and groups stay as they are) and written atomically; running KDE programs are told to read it again
// through the session bus's "reparseSlaveConfiguration" signal. The setting is each key's whole line (none
// when the key is absent) and whether the file and the group existed:
//     {"file": true, "group": true, "lines": {"ProxyType": "ProxyType=1", "httpProxy": null, ...}}
class KdeProxyStore final : public SystemProxyStore
{
public:
    explicit KdeProxyStore(QString kioslavercPath);

    QString name() const override
    {
        return QStringLiteral("kde");
    }
    QCoro::Task<std::optional<Json>> read() override;
    bool pointsAt(const Json &setting, int port) const override;
    QCoro::Task<bool> pointAt(int port, QStringList bypass) override;
    QCoro::Task<bool> write(Json setting) override;

private:
    std::optional<Json> readNow() const;
    bool writeNow(const Json &setting) const;

    QString m_path;
};

} // namespace platform
