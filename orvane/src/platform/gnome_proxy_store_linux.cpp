/*
 * Reads and changes GNOME's proxy setting by starting gsettings processes. listAll runs
 * list-recursively and parses each output line into a "schema key" to value entry; read keeps the
 * keys this store changes and fails when any of them is missing. pointAt builds localhost values
 * for every protocol, the bypass list and manual mode. write restores a saved setting with the
 * mode first, measured against the schemas' defaults. Both pass through apply, which runs one set
 * or reset per key through run and then reads everything back to check it. Every process is
 * bounded by gsettingsTimeoutMs.
 */
#include "platform/gnome_proxy_store.h"

#include "common/common_print.h"
#include "platform/system_proxy_bypass.h"

#include <QCoroProcess>
#include <QProcess>

namespace platform {

namespace {

constexpr int gsettingsTimeoutMs = 10'000;
const QString proxySchema = QStringLiteral("org.gnome.system.proxy");
const std::string modeKey = "org.gnome.system.proxy mode";
const std::string httpHostKey = "org.gnome.system.proxy.http host";
const std::string httpPortKey = "org.gnome.system.proxy.http port";

// The keys this store changes, in the order a pointing writes them: the mode last, so that the setting
// switches to manual only once every server is ours. Giving back writes the mode first.
const std::vector<std::string> &hostKeysThenMode()
{
    // Built once on first use: ignore-hosts, then a host and a port key for each of the four
    // protocols, then the mode, 10 keys in all.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> list{"org.gnome.system.proxy ignore-hosts"};
        for (const char *protocol : {"http", "https", "ftp", "socks"}) {
            list.push_back(std::string("org.gnome.system.proxy.") + protocol + " host");
            list.push_back(std::string("org.gnome.system.proxy.") + protocol + " port");
        }
        list.push_back(modeKey);
        return list;
    }();
    return keys;
}

// A string in GVariant text; the bypass entries are cleaned, the escapes only keep that from mattering.
QString gvariantString(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
    // Example: a'b becomes 'a\'b'.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString gvariantStringList(const QStringList &list)
{
    // An empty GVariant array literal has no element type, so the type annotation @as supplies it.
    if (list.isEmpty())
        return QStringLiteral("@as []");
    QStringList items;
    for (const QString &entry : list)
        items << gvariantString(entry);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// "org.gnome.system.proxy.http port" -> {"org.gnome.system.proxy.http", "port"}
QStringList schemaAndKey(const std::string &key)
{
    // A key with no space gives one part, which apply rejects.
    return QString::fromStdString(key).split(QLatin1Char(' '));
}

} // namespace

GnomeProxyStore::GnomeProxyStore(QString gsettingsPath) : m_gsettings(std::move(gsettingsPath)) {}

QCoro::Task<std::optional<Json>> GnomeProxyStore::read()
{
    const std::optional<Json> all = co_await listAll(false);
    if (!all)
        co_return std::nullopt;
    Json setting = Json::object();
    for (const std::string &key : hostKeysThenMode()) {
        // A missing key means gsettings lacks part of the schema; a partial setting is not
        // returned.
        if (!all->contains(key))
            co_return std::nullopt;
        setting[key] = all->at(key);
    }
    co_return setting;
}

bool GnomeProxyStore::pointsAt(const Json &setting, int port) const
{
    const std::string host = setting.value(httpHostKey, "");
    // Values are compared as GVariant text: strings carry their quotes, and the port is a bare
    // integer such as "3128".
    return setting.value(modeKey, "") == "'manual'" && (host == "'127.0.0.1'" || host == "'localhost'") &&
           setting.value(httpPortKey, "") == std::to_string(port);
}

QCoro::Task<bool> GnomeProxyStore::pointAt(int port, QStringList bypass)
{
    Json values = Json::object();
    for (const std::string &key : hostKeysThenMode()) {
        if (key.ends_with(" host"))
            values[key] = "'127.0.0.1'";
        else if (key.ends_with(" port"))
            values[key] = std::to_string(port);
    }
    // "ignore-hosts" does not end with " host", so the loop above left this key and the mode to be
    // set here.
    values["org.gnome.system.proxy ignore-hosts"] = gvariantStringList(bypassAsCidr(bypass)).toStdString();
    values[modeKey] = "'manual'";
    // With no defaults, apply writes every value with set.
    Json noDefaults = Json::object();
    co_return co_await apply(std::move(values), std::move(noDefaults));
}

QCoro::Task<bool> GnomeProxyStore::write(Json setting)
{
    // Without the defaults a value could not be told apart from its default, so nothing is written
    // when they cannot be read.
    std::optional<Json> defaults = co_await listAll(true);
    if (!defaults)
        co_return false;
    // The mode first: off before the servers change back.
    Json ordered = Json::object();
    // A key absent from the saved setting becomes an empty value, and apply stops with false when
    // it reaches that key.
    ordered[modeKey] = setting.value(modeKey, "");
    for (const std::string &key : hostKeysThenMode())
        ordered[key] = setting.value(key, "");
    co_return co_await apply(std::move(ordered), std::move(*defaults));
}

QCoro::Task<bool> GnomeProxyStore::apply(Json values, Json defaults)
{
    for (const auto &[key, value] : values.items()) {
        const QStringList target = schemaAndKey(key);
        const QString text = QString::fromStdString(value.get<std::string>());
        // A malformed key or an empty value ends the run; keys written before it stay written.
        if (target.size() != 2 || text.isEmpty())
            co_return false;
        QStringList arguments;
        // A value equal to the default is reset rather than set, so the key follows the default
        // again.
        if (defaults.value(key, "") == value.get<std::string>())
            arguments << QStringLiteral("reset") << target;
        else
            arguments << QStringLiteral("set") << target << text;
        if (!co_await run(std::move(arguments)))
            co_return false;
    }
    // gsettings reports success even when the settings daemon could not store the change: read it back.
    const std::optional<Json> now = co_await read();
    if (!now)
        co_return false;
    for (const auto &[key, value] : values.items()) {
        if (now->value(key, "") != value.get<std::string>()) {
            commonPrint().log(QStringLiteral("system proxy: gnome: %1 holds %2, not %3")
                                  .arg(QString::fromStdString(key), QString::fromStdString(now->value(key, "")),
                                       QString::fromStdString(value.get<std::string>())),
                              LogLevel::warning);
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<std::optional<Json>> GnomeProxyStore::listAll(bool defaults)
{
    QProcess process;
    if (defaults) {
        // GSETTINGS_BACKEND=memory makes gsettings use a fresh in-memory backend, so
        // list-recursively prints the defaults instead of the stored values.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        process.setProcessEnvironment(environment);
    }
    process.start(m_gsettings, {QStringLiteral("list-recursively"), proxySchema});
    const bool finished = co_await qCoro(process).waitForFinished(gsettingsTimeoutMs);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Kills a process that did not finish in time, so it cannot outlive this call.
        process.kill();
        co_return std::nullopt;
    }
    // Lines "<schema> <key> <value>"; the value is GVariant text without line breaks.
    Json all = Json::object();
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3)
            continue;
        // The value is the rest of the line after the schema, the key and the two spaces, so
        // values that contain spaces stay whole. Example: "org.gnome.system.proxy ignore-hosts
        // ['localhost', '::1']" gives "['localhost', '::1']".
        const QByteArray value = line.mid(parts[0].size() + parts[1].size() + 2);
        all[(parts[0] + ' ' + parts[1]).toStdString()] = value.toStdString();
    }
    co_return all;
}

QCoro::Task<bool> GnomeProxyStore::run(QStringList arguments)
{
    QProcess process;
    process.start(m_gsettings, arguments);
    const bool finished = co_await qCoro(process).waitForFinished(gsettingsTimeoutMs);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return true;
    // Kills the process when it timed out, then logs the arguments and its error output.
    process.kill();
    commonPrint().log(
        QStringLiteral("system proxy: gsettings %1 failed: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromUtf8(process.readAllStandardError()).trimmed()),
        LogLevel::warning);
    co_return false;
}

} // namespace platform
