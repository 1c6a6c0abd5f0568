/*
 * Reads and writes one WinINet connection's proxy options with
 * INTERNET_OPTION_PER_CONNECTION_OPTION, and lists the connections. query fills a four-option list
 * and turns it into WinInetProxyOptions. apply writes the same four options, tells running
 * programs, then queries again to confirm the write. WinInetProxyStore wraps both for one
 * connection name, converting with the helpers of wininet_proxy_setting; pointAt keeps the current
 * auto-configuration address.
 */
#include "platform/wininet_proxy_store.h"

#include "platform/wininet_proxy_setting.h"

#include <windows.h>

#include <ras.h>
#include <raserror.h>
#include <wininet.h>

#include <string>
#include <vector>

namespace platform {

namespace {

// Text that WinINet allocated for us.
QString takeText(LPWSTR text)
{
    // A null pointer means WinINet returned no value for that option, which becomes empty text.
    if (!text)
        return {};
    const QString result = QString::fromWCharArray(text);
    // The copy is taken before the buffer is released with GlobalFree.
    GlobalFree(text);
    return result;
}

std::optional<WinInetProxyOptions> query(const QString &connection)
{
    // `name` must outlive the query calls, because `list.pszConnection` points into its buffer.
    std::wstring name = connection.toStdWString();
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    // The flags as the settings dialog shows them, automatic detection included (Windows 7 and later).
    options[0].dwOption = INTERNET_PER_CONN_FLAGS_UI;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof(list);
    // A null connection name selects the LAN settings.
    list.pszConnection = connection.isEmpty() ? nullptr : name.data();
    list.dwOptionCount = 4;
    list.pOptions = options;
    DWORD size = sizeof(list);
    // If the query with the dialog flags fails, it is retried once with the plain flags option.
    // The other three option slots are reused as they are.
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
        options[0].dwOption = INTERNET_PER_CONN_FLAGS;
        // The failed call may have written a different size, so the size is reset before the
        // retry.
        size = sizeof(list);
        if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size))
            return std::nullopt;
    }
    WinInetProxyOptions result;
    result.flags = options[0].Value.dwValue;
    result.proxyServer = takeText(options[1].Value.pszValue);
    result.proxyBypass = takeText(options[2].Value.pszValue);
    result.autoConfigUrl = takeText(options[3].Value.pszValue);
    return result;
}

bool apply(const QString &connection, const WinInetProxyOptions &wanted)
{
    std::wstring name = connection.toStdWString();
    // These wide strings stay alive until InternetSetOptionW returns, because the options hold
    // pointers into their buffers.
    std::wstring server = wanted.proxyServer.toStdWString();
    std::wstring bypass = wanted.proxyBypass.toStdWString();
    std::wstring autoConfigUrl = wanted.autoConfigUrl.toStdWString();
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    // The plain flags option is written here, while query reads the dialog flags first.
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = wanted.flags;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = server.data();
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = bypass.data();
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    options[3].Value.pszValue = autoConfigUrl.data();
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof(list);
    list.pszConnection = connection.isEmpty() ? nullptr : name.data();
    list.dwOptionCount = 4;
    list.pOptions = options;
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list)))
        return false;
    // Running programs read the setting again.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    // As an example, write Direct|Proxy and read back Direct|Proxy|AutoDetect. The proxy bits
    // still match, so with equal server and bypass the result is true.
    const std::optional<WinInetProxyOptions> now = query(connection);
    // The dialog's flags may carry bits the plain flags do not; the proxy and its server decide.
    return now && (now->flags & winInetProxy) == (wanted.flags & winInetProxy) &&
           now->proxyServer == wanted.proxyServer && now->proxyBypass == wanted.proxyBypass;
}

} // namespace

WinInetProxyStore::WinInetProxyStore(QString connection) : m_connection(std::move(connection)) {}

QString WinInetProxyStore::name() const
{
    // The LAN settings give "wininet"; an entry named "Work VPN" gives "wininet:Work VPN".
    return m_connection.isEmpty() ? QStringLiteral("wininet") : QStringLiteral("wininet:") + m_connection;
}

QCoro::Task<std::optional<Json>> WinInetProxyStore::read()
{
    const std::optional<WinInetProxyOptions> options = query(m_connection);
    if (!options)
        co_return std::nullopt;
    co_return winInetOptionsJson(*options);
}

bool WinInetProxyStore::pointsAt(const Json &setting, int port) const
{
    const std::optional<WinInetProxyOptions> options = winInetOptionsFromJson(setting);
    return options && winInetPointsAt(*options, port);
}

QCoro::Task<bool> WinInetProxyStore::pointAt(int port, QStringList bypass)
{
    // The current options are read only to keep their auto-configuration address. If they cannot
    // be read, nothing is written.
    const std::optional<WinInetProxyOptions> current = query(m_connection);
    if (!current)
        co_return false;
    co_return apply(m_connection, winInetOptionsPointingAt(port, bypass, current->autoConfigUrl));
}

QCoro::Task<bool> WinInetProxyStore::write(Json setting)
{
    const std::optional<WinInetProxyOptions> options = winInetOptionsFromJson(setting);
    // A setting that is not of the expected form writes nothing and yields false.
    co_return options &&apply(m_connection, *options);
}

QStringList winInetConnections()
{
    // The empty name for the LAN settings comes first, so it is returned even when enumeration
    // fails.
    QStringList connections{QString()};
    // A one-entry buffer is tried first. When there are more entries, RasEnumEntriesW reports
    // ERROR_BUFFER_TOO_SMALL and sets `size` to the bytes it needs.
    std::vector<RASENTRYNAMEW> entries(1);
    entries[0].dwSize = sizeof(RASENTRYNAMEW);
    DWORD size = sizeof(RASENTRYNAMEW);
    DWORD count = 0;
    DWORD result = RasEnumEntriesW(nullptr, nullptr, entries.data(), &size, &count);
    if (result == ERROR_BUFFER_TOO_SMALL) {
        // The division rounds down and one entry is added, so the buffer holds at least `size`
        // bytes. Every entry's dwSize must be set before the second call.
        entries.resize(size / sizeof(RASENTRYNAMEW) + 1);
        for (RASENTRYNAMEW &entry : entries)
            entry.dwSize = sizeof(RASENTRYNAMEW);
        size = DWORD(entries.size() * sizeof(RASENTRYNAMEW));
        result = RasEnumEntriesW(nullptr, nullptr, entries.data(), &size, &count);
    }
    // On any other result, only the LAN settings are returned.
    if (result == ERROR_SUCCESS) {
        for (DWORD i = 0; i < count; ++i)
            connections << QString::fromWCharArray(entries[i].szEntryName);
    }
    return connections;
}

} // namespace platform
