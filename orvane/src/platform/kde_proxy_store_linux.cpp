/*
 * Reads and writes KDE's proxy setting in kioslaverc. ConfigLines splits the file into lines,
 * finds the first [Proxy Settings] group in them and edits single keys there. readNow turns the
 * seven proxy keys into a Json setting. writeNow writes such a setting back, drops the group or
 * the file when the setting says they did not exist and nothing remains, then tells KDE programs
 * and rereads the file to check the result.
 */
#include "platform/kde_proxy_store.h"

#include "common/common_print.h"
#include "common/file_error.h"
#include "common/file_ext.h"
#include "platform/system_proxy_bypass.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QUrl>

namespace platform {

namespace {

const QString groupHeader = QStringLiteral("[Proxy Settings]");
const QStringList proxyKeys = {
    QStringLiteral("ProxyType"),         QStringLiteral("httpProxy"),  QStringLiteral("httpsProxy"),
    QStringLiteral("ftpProxy"),          QStringLiteral("socksProxy"), QStringLiteral("NoProxyFor"),
    QStringLiteral("ReversedException"),
};
// ProxyType 1: the servers are given by hand.
const QString manualProxyType = QStringLiteral("1");

// The file's lines and where the first [Proxy Settings] group lies in them.
struct ConfigLines
{
    QStringList lines;
    qsizetype header = -1; // the group's header line, -1 when there is none
    qsizetype end = -1;    // one past the group's last line

    explicit ConfigLines(const QString &text)
    {
        // A final newline leaves an empty last element, which is dropped so that text() gives back
        // the same file. For example, "a\nb\n" becomes ["a","b"].
        lines = text.split(QLatin1Char('\n'));
        if (lines.last().isEmpty())
            lines.removeLast();
        locate();
    }

    // Only the first [Proxy Settings] group counts. The next line starting with '[' ends it;
    // otherwise it runs to the last line.
    void locate()
    {
        header = -1;
        end = lines.size();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString trimmed = lines[i].trimmed();
            if (!trimmed.startsWith(QLatin1Char('[')))
                continue;
            if (header >= 0) {
                end = i;
                return;
            }
            if (trimmed == groupHeader)
                header = i;
        }
    }

    static QString keyOf(const QString &line)
    {
        // The key is the text before the first '=', trimmed, so "httpProxy = x" has the key
        // "httpProxy".
        return line.section(QLatin1Char('='), 0, 0).trimmed();
    }

    qsizetype find(const QString &key) const
    {
        // Gives -1 when there is no group, because the header >= 0 test fails at once.
        for (qsizetype i = header + 1; header >= 0 && i < end; ++i) {
            if (lines[i].contains(QLatin1Char('=')) && keyOf(lines[i]) == key)
                return i;
        }
        return -1;
    }

    // Replaces the key's line, adds it at the group's end (creating the group), or removes it.
    void set(const QString &key, const std::optional<QString> &line)
    {
        const qsizetype at = find(key);
        if (at >= 0 && line)
            lines[at] = *line;
        else if (at >= 0)
            lines.removeAt(at);
        else if (line) {
            if (header < 0)
                lines << groupHeader;
            // The new line goes before the group's trailing blank lines. For example, with the
            // header at 3, "ProxyType=1" at 4, a blank at 5 and the next group at 6, insertAt
            // moves from 6 to 5. A group just created gets its line right after the new header.
            qsizetype insertAt = header < 0 ? lines.size() : end;
            while (header >= 0 && insertAt > header + 1 && lines[insertAt - 1].trimmed().isEmpty())
                --insertAt;
            lines.insert(insertAt, *line);
        }
        // Every change shifts indices, so header and end are found again before the next call.
        locate();
    }

    bool groupHasEntries() const
    {
        for (qsizetype i = header + 1; header >= 0 && i < end; ++i) {
            if (!lines[i].trimmed().isEmpty())
                return true;
        }
        return false;
    }

    void removeGroup()
    {
        // Removes the header and every line up to end, blank lines included.
        if (header >= 0)
            lines.remove(header, end - header);
        locate();
    }

    QString text() const
    {
        // No lines give an empty text; otherwise each line, the last included, ends with a
        // newline.
        return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
};

QString valueOf(const Json &setting, const QString &key)
{
    const Json &line = setting.at("lines").at(key.toStdString());
    // The value is the text after the first '=', trimmed. An absent key, stored as null, gives an
    // empty string.
    return line.is_string() ? QString::fromStdString(line.get<std::string>()).section(QLatin1Char('='), 1).trimmed()
                            : QString();
}

void tellKdePrograms()
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
                                   QStringLiteral("reparseSlaveConfiguration"));
    // The signal carries one empty string argument. send does not wait for any reply.
    signal << QString();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace

KdeProxyStore::KdeProxyStore(QString kioslavercPath) : m_path(std::move(kioslavercPath)) {}

QCoro::Task<std::optional<Json>> KdeProxyStore::read()
{
    co_return readNow();
}

bool KdeProxyStore::pointsAt(const Json &setting, int port) const
{
    if (valueOf(setting, QStringLiteral("ProxyType")) != manualProxyType)
        return false;
    // KDE writes "http://host port"; "http://host:port" is read as well.
    QString server = valueOf(setting, QStringLiteral("httpProxy"));
    const qsizetype blank = server.lastIndexOf(QLatin1Char(' '));
    if (blank >= 0)
        server[blank] = QLatin1Char(':');
    const QUrl url(server);
    return (url.host() == QStringLiteral("127.0.0.1") || url.host() == QStringLiteral("localhost")) &&
           url.port() == port;
}

QCoro::Task<bool> KdeProxyStore::pointAt(int port, QStringList bypass)
{
    // The current setting is read first so that its file and group flags are kept. Then all seven
    // keys get new lines.
    std::optional<Json> setting = readNow();
    if (!setting)
        co_return false;
    const QString httpServer = QStringLiteral("http://127.0.0.1 %1").arg(port);
    const std::map<QString, QString> values = {
        {QStringLiteral("ProxyType"), manualProxyType},
        {QStringLiteral("httpProxy"), httpServer},
        {QStringLiteral("httpsProxy"), httpServer},
        {QStringLiteral("ftpProxy"), httpServer},
        {QStringLiteral("socksProxy"), QStringLiteral("socks://127.0.0.1 %1").arg(port)},
        {QStringLiteral("NoProxyFor"), bypassAsCidr(bypass).join(QLatin1Char(','))},
        {QStringLiteral("ReversedException"), QStringLiteral("false")},
    };
    for (const auto &[key, value] : values)
        (*setting)["lines"][key.toStdString()] = (key + QLatin1Char('=') + value).toStdString();
    co_return writeNow(*setting);
}

QCoro::Task<bool> KdeProxyStore::write(Json setting)
{
    co_return writeNow(setting);
}

std::optional<Json> KdeProxyStore::readNow() const
{
    QFile file(m_path);
    const bool exists = file.exists();
    if (exists && !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const ConfigLines config(exists ? QString::fromUtf8(file.readAll()) : QString());
    Json lines = Json::object();
    for (const QString &key : proxyKeys) {
        const qsizetype at = config.find(key);
        // Each key holds its whole line as found, or null when the group lacks it.
        lines[key.toStdString()] = at >= 0 ? Json(config.lines[at].toStdString()) : Json();
    }
    return Json{{"file", exists}, {"group", config.header >= 0}, {"lines", lines}};
}

bool KdeProxyStore::writeNow(const Json &setting) const
{
    QFile file(m_path);
    if (file.exists() && !file.open(QIODevice::ReadOnly))
        return false;
    // A missing file is edited as empty. The file is closed before writing, since writing goes
    // through the path.
    ConfigLines config(file.isOpen() ? QString::fromUtf8(file.readAll()) : QString());
    file.close();
    try {
        for (const QString &key : proxyKeys) {
            const Json &line = setting.at("lines").at(key.toStdString());
            config.set(key, line.is_string() ? std::optional(QString::fromStdString(line.get<std::string>()))
                                             : std::nullopt);
        }
        // The group goes only when the setting had none and no nonblank line is left. Lines of
        // other keys keep it.
        if (!setting.at("group").get<bool>() && !config.groupHasEntries())
            config.removeGroup();
        // The file is deleted only when the setting had none and the text is blank; otherwise it
        // is rewritten whole.
        if (!setting.at("file").get<bool>() && config.text().trimmed().isEmpty())
            FileSystemEntityExt::safeDelete(m_path);
        else
            FileExt::safeWriteAsString(m_path, config.text());
    } catch (const FileError &error) {
        commonPrint().log(QStringLiteral("system proxy: kde: cannot write %1: %2").arg(error.path(), error.reason()),
                          LogLevel::warning);
        return false;
    }
    tellKdePrograms();
    // Success means the reread lines equal the asked lines key for key. The file and group flags
    // are not compared.
    const std::optional<Json> now = readNow();
    return now && now->at("lines") == setting.at("lines");
}

} // namespace platform
