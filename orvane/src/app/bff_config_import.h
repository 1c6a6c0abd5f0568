#pragma once

// The account's core configuration from the backend brought onto the core: stored as the service's profile
// (labelled "Velmora"), made current, the core restarted and the groups awaited. Imports run one after the other;
// a caller that arrives while one runs waits for it and then runs its own. User-interface thread only.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <stdexcept>

// The controller's steps for the core's life (core_lifecycle.h), here the account's import.
namespace CoreControllerExt {
inline const QString bffProfileLabel = QStringLiteral("Velmora");
inline constexpr std::chrono::seconds importRestartTimeout{30};
inline constexpr std::chrono::seconds importGroupsTimeout{20};
inline constexpr std::chrono::milliseconds importPollInterval{500};

// Stores `text` as the service's profile, selects it, restarts the core and waits up to 20 s for its groups.
// True when the groups came; false when the restart failed twice or no group came in time (then, with
// `showUserError`, the import error overlay shows; with a retry after a failed restart). Fails when the
// controller did not come up within 45 s or the profile could not be stored; the previous profile stays current
// then.
QCoro::Task<bool> importBffConfigInBackground(QString text, bool showUserError = true);
// Restarts the core for an import: two tries, each bounded to 30 s and 500 ms apart, succeeding when the core is
// initialised and connected; fails with the last try's error.
QCoro::Task<void> restartCoreForBffImport();
// Reconnects, initialises and silently re-applies the profile when the core link is disconnected; nothing
// otherwise.
QCoro::Task<void> reconnectCoreIfDisconnected();
} // namespace CoreControllerExt

// A step of the import that did not finish in time.
class ImportTimeoutError : public std::runtime_error
{
public:
    ImportTimeoutError(const QString &message, std::chrono::seconds duration)
        : std::runtime_error(message.toStdString()), m_duration(duration)
    {
    }
    std::chrono::seconds duration() const
    {
        return m_duration;
    }

private:
    std::chrono::seconds m_duration;
};
