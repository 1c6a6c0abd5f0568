/*
 * Keeps the start-at-login entry on Windows in two values of the current user's registry: the
 * quoted executable path under the Run key, and a binary approval value whose first byte tells
 * whether the user disabled it. enable and disable each touch both values and report success only
 * when both calls succeed. isEnabled needs the Run value to match and the approval value not to
 * mark a disable.
 */
#include "platform/auto_launch_store.h"

#include <QDir>

#include <windows.h>

#include <array>

namespace platform {

namespace {

const wchar_t *const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t *const approvedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value holds the path in double quotes: unquoted, a path with blanks ("C:\Program Files\...") could start
// another program that lies at its first blank.
class RegistryAutoLaunchStore final : public AutoLaunchStore
{
public:
    RegistryAutoLaunchStore(const QString &name, const QString &executablePath)
        : m_name(name.toStdWString()),
          m_command((QLatin1Char('"') + QDir::toNativeSeparators(executablePath) + QLatin1Char('"')).toStdWString())
    {
    }

    bool isEnabled() const override
    {
        // A value longer than this buffer makes the read fail, which counts as not enabled.
        wchar_t value[2048] = {};
        DWORD size = sizeof value;
        // The Run value must equal the quoted path exactly; a missing value or another path gives
        // false.
        if (RegGetValueW(HKEY_CURRENT_USER, runKey, m_name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
                ERROR_SUCCESS ||
            m_command != value)
            return false;
        std::array<BYTE, 64> approved = {};
        DWORD approvedSize = DWORD(approved.size());
        if (RegGetValueW(HKEY_CURRENT_USER, approvedKey, m_name.c_str(), RRF_RT_REG_BINARY, nullptr, approved.data(),
                         &approvedSize) != ERROR_SUCCESS)
            return true; // no entry: not disabled
        // An odd first byte marks an entry the user disabled in the task manager.
        return approvedSize < 2 || approved[0] % 2 == 0;
    }

    bool enable() override
    {
        // The size counts the terminating null, in bytes: a 20-character command writes 42.
        const bool run = RegSetKeyValueW(HKEY_CURRENT_USER, runKey, m_name.c_str(), REG_SZ, m_command.c_str(),
                                         DWORD((m_command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        // Overwriting the approval value clears a disable the user set earlier.
        const std::array<BYTE, 12> approved = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const bool approve = RegSetKeyValueW(HKEY_CURRENT_USER, approvedKey, m_name.c_str(), REG_BINARY,
                                             approved.data(), DWORD(approved.size())) == ERROR_SUCCESS;
        // Both writes run even if the first one fails.
        return run && approve;
    }

    bool disable() override
    {
        const LONG run = RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, m_name.c_str());
        const LONG approve = RegDeleteKeyValueW(HKEY_CURRENT_USER, approvedKey, m_name.c_str());
        // A value already absent counts as removed, so disabling twice still succeeds.
        const auto gone = [](LONG status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; };
        return gone(run) && gone(approve);
    }

private:
    std::wstring m_name;
    std::wstring m_command;
};

} // namespace

std::unique_ptr<AutoLaunchStore> makeAutoLaunchStore(const QString &name, const QString &executablePath)
{
    return std::make_unique<RegistryAutoLaunchStore>(name, executablePath);
}

} // namespace platform
