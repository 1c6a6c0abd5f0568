#pragma once

#include "platform/system_proxy_store.h"

namespace platform {

// GNOME's proxy setting (org.gnome.system.proxy and its http, https, ftp and socks children), read and written
// through the `gsettings` program, one argument vector per call and never a shell. The setting is the keys
// this store changes, each with its value in GVariant text as gsettings prints it:
//     {"org.gnome.system.proxy mode": "'manual'", "org.gnome.system.proxy.http port": "3128", ...}
// A value equal to the key's default is given back by resetting the key, so that it follows the default again.
class GnomeProxyStore final : public SystemProxyStore
{
public:
    explicit GnomeProxyStore(QString gsettingsPath);

    QString name() const override
    {
        return QStringLiteral("gnome");
    }
    QCoro::Task<std::optional<Json>> read() override;
    bool pointsAt(const Json &setting, int port) const override;
    QCoro::Task<bool> pointAt(int port, QStringList bypass) override;
    QCoro::Task<bool> write(Json setting) override;

private:
    // Every key of the schema and its children as `gsettings list-recursively` prints them; with `defaults`
    // the schemas' defaults (read through the in-memory backend). None when gsettings fails.
    QCoro::Task<std::optional<Json>> listAll(bool defaults);
    QCoro::Task<bool> run(QStringList arguments);
    // Writes the values in order (the key's default reset instead), then checks that they hold.
    QCoro::Task<bool> apply(Json values, Json defaults);

    QString m_gsettings;
};

} // namespace platform
