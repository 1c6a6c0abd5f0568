/*
 * Registers a URL scheme for the current user under HKEY_CURRENT_USER. Each value goes through a
 * helper that creates one key, writes one value and closes the key, throwing std::runtime_error
 * with the Windows status code on failure.
 */
#include "platform/url_scheme_registry.h"

#include <QDir>

#include <windows.h>

#include <stdexcept>

namespace platform {

namespace {

void setStringValue(HKEY key, const wchar_t *name, const QString &value)
{
    const std::wstring data = value.toStdWString();
    const LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                                       DWORD((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("registry write failed: " + std::to_string(status));
}

HKEY createKey(const QString &path)
{
    HKEY key = nullptr;
    // Creates the key and any missing parent keys, opened only for setting values.
    const LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, path.toStdWString().c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                        nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("registry key " + path.toStdString() + " failed: " + std::to_string(status));
    return key;
}

void writeKey(const QString &path, const wchar_t *name, const QString &value)
{
    const HKEY key = createKey(path);
    try {
        setStringValue(key, name, value);
    } catch (...) {
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(key);
}

} // namespace

void registerUrlScheme(const QString &scheme, const QString &executablePath)
{
    const QString schemeKey = QStringLiteral("Software\\Classes\\") + scheme;
    writeKey(schemeKey, L"URL Protocol", QString());
    // A null name sets the key's default value; a path of C:/A/b.exe gives "C:\A\b.exe" "%1".
    writeKey(schemeKey + QStringLiteral("\\shell\\open\\command"), nullptr,
             QLatin1Char('"') + QDir::toNativeSeparators(executablePath) + QStringLiteral("\" \"%1\""));
}

void claimUrlSchemes(const QStringList &)
{
    // The registry keys written above are the handler already.
}

} // namespace platform
