/*
 * Implements the proxy store over a RecordedProxySetting shared by every store given the same
 * pointer. Reads and writes obey its readable and writable flags. Every write attempt is logged
 * before that check.
 */
#include "platform/recording_proxy_store.h"

namespace platform {

RecordingProxyStore::RecordingProxyStore(QString name, std::shared_ptr<RecordedProxySetting> system)
    : m_name(std::move(name)), m_system(std::move(system))
{
}

QCoro::Task<std::optional<Json>> RecordingProxyStore::read()
{
    if (!m_system->readable)
        co_return std::nullopt;
    // A copy: co_return of an lvalue moves from it.
    co_return Json(m_system->setting);
}

bool RecordingProxyStore::pointsAt(const Json &setting, int port) const
{
    return setting.value("mode", "") == "manual" &&
           setting.value("server", "") == QStringLiteral("127.0.0.1:%1").arg(port).toStdString();
}

QCoro::Task<bool> RecordingProxyStore::pointAt(int port, QStringList bypass)
{
    // Logged before the writable check, so a refused write still shows in writes.
    m_system->writes << QStringLiteral("point %1 %2").arg(port).arg(bypass.join(QLatin1Char(',')));
    if (!m_system->writable)
        co_return false;
    // The setting stored is the same shape that manual() gives a setting made by hand.
    m_system->setting = manual(QStringLiteral("127.0.0.1:%1").arg(port), bypass);
    co_return true;
}

QCoro::Task<bool> RecordingProxyStore::write(Json setting)
{
    // Logged as the setting's JSON text before it is moved into the shared setting.
    m_system->writes << QStringLiteral("write ") + QString::fromStdString(setting.dump());
    if (!m_system->writable)
        co_return false;
    m_system->setting = std::move(setting);
    co_return true;
}

Json RecordingProxyStore::manual(const QString &server, const QStringList &bypass)
{
    // Bypass entries keep their given order.
    Json entries = Json::array();
    for (const QString &entry : bypass)
        entries.push_back(entry.toStdString());
    return Json{{"mode", "manual"}, {"server", server.toStdString()}, {"bypass", entries}};
}

} // namespace platform
