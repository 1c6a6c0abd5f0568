#pragma once

// Subscription profiles over time: storing a profile, updating it from its address, the periodic update of the
// due profiles, and adding a profile from an import link.
//
// An update replaces a profile only with content that was downloaded and passed the checks of
// ProfileExtension::update; a failed or rejected download leaves the stored profile and its file as they were.

#include "models/profile.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class ProviderContainer;

namespace ProfileUpdates {
// Downloads and checks a profile again; ProfileExtension::update unless a test installs another.
using Download = std::function<QCoro::Task<Profile>(Profile)>;
// Brings the running core the new version of the current profile, debounced: the profile application's entry
// point, installed by whoever owns it (nothing happens until then).
using ApplyProfileDebounce = std::function<void()>;

void setDownload(Download download);
void setApplyProfileDebounce(ApplyProfileDebounce apply);

// Stores the profile; makes it current when no profile is.
QCoro::Task<void> putProfile(ProviderContainer &container, Profile profile);
// Downloads and stores the profile again; the current one is applied again. Its updating flag is down when this
// ends; failures reach the caller.
QCoro::Task<void> updateProfile(ProviderContainer &container, Profile profile);
// Whether the profile is due for an automatic update at `now`.
bool isDue(const Profile &profile, const QDateTime &now);
// Updates the due profiles one after the other, in list order; a failure is logged and the next goes on. Never
// fails.
QCoro::Task<void> autoUpdateProfiles(ProviderContainer &container);
// Adds a new subscription profile from an import link: the profiles page shows while it downloads; a failure is
// shown as a message. The new profile becomes current only when there was none.
QCoro::Task<void> addProfileFormURL(ProviderContainer &container, QString url);

// Runs autoUpdateProfiles every `interval` after the previous run has finished, so runs never overlap; the first
// run comes one interval after construction.
class AutoUpdateTimer : public QObject
{
public:
    static constexpr std::chrono::seconds defaultInterval{1200};

    explicit AutoUpdateTimer(ProviderContainer &container, std::chrono::milliseconds interval = defaultInterval,
                             QObject *parent = nullptr);

    // Waiting for its next run (not while a run is under way).
    bool isArmed() const
    {
        return m_timer.isActive();
    }

private:
    QCoro::Task<void> runAndRearm();

    ProviderContainer &m_container;
    QTimer m_timer;
};
} // namespace ProfileUpdates
