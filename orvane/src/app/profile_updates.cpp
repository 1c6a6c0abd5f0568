/*
 * Downloads and auto-updates profiles. The download and the re-apply step can be replaced through
 * setters that fill function-local statics; when no download is installed,
 * ProfileExtension::update is used. updateProfile stores the downloaded profile and re-applies it
 * when it is the current one. A guard lowers the profile's updating flag on every exit.
 * AutoUpdateTimer is single-shot and re-arms only after a whole pass has finished, so passes never
 * overlap.
 */
#include "app/profile_updates.h"

#include "app/guarded_zone.h"
#include "app/safe_run.h"
#include "common/common_print.h"
#include "common/error_text.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "services/profile_files.h"

namespace {

ProfileUpdates::Download &installedDownload()
{
    static ProfileUpdates::Download download;
    return download;
}

ProfileUpdates::ApplyProfileDebounce &installedApply()
{
    static ProfileUpdates::ApplyProfileDebounce apply;
    return apply;
}

QCoro::Task<Profile> download(Profile profile)
{
    if (installedDownload())
        return installedDownload()(std::move(profile));
    return ProfileExtension::update(std::move(profile));
}

// Lowers the profile's updating flag however the update ends.
struct UpdatingFlagDown
{
    ProviderContainer &container;
    QString key;

    // Runs when the coroutine frame ends, on a normal return as well as when the download or the
    // store throws.
    ~UpdatingFlagDown()
    {
        container.notifier(isUpdatingProvider(key)).setState(false);
    }
};

} // namespace

namespace ProfileUpdates {

void setDownload(Download download)
{
    installedDownload() = std::move(download);
}

void setApplyProfileDebounce(ApplyProfileDebounce apply)
{
    installedApply() = std::move(apply);
}

QCoro::Task<void> putProfile(ProviderContainer &container, Profile profile)
{
    co_await container.notifier(profilesProvider).put(profile);
    auto &current = container.notifier(currentProfileIdProvider);
    // The first stored profile becomes current when none is.
    if (!current.state())
        current.setState(profile.id);
}

QCoro::Task<void> updateProfile(ProviderContainer &container, Profile profile)
{
    UpdatingFlagDown flag{container, ProfileExtension::updatingKey(profile)};
    const Profile updated = co_await download(profile);
    co_await container.notifier(profilesProvider).put(updated);
    // Re-applies only for the current profile, and only when an apply hook has been installed.
    if (updated.id == container.read(currentProfileIdProvider) && installedApply())
        installedApply()();
}

bool isDue(const Profile &profile, const QDateTime &now)
{
    if (!profile.autoUpdate || profile.url.isEmpty())
        return false;
    // A profile never updated is due at once.
    if (!profile.lastUpdateDate)
        return true;
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration);
    // Strictly later: with the last update at 10:00 and a one-hour interval, 11:00 is not due but
    // 11:00:01 is.
    return profile.lastUpdateDate->addMSecs(interval.count()) < now;
}

QCoro::Task<void> autoUpdateProfiles(ProviderContainer &container)
{
    // Iterates over a copy, so the puts made by the updates do not alter the loop.
    const QList<Profile> profiles = container.read(profilesProvider);
    for (const Profile &profile : profiles) {
        if (!isDue(profile, QDateTime::currentDateTime()))
            continue;
        try {
            co_await updateProfile(container, profile);
        } catch (...) {
            // One profile's failure is logged, and the remaining profiles are still tried.
            commonPrint().log(errorText(std::current_exception()), LogLevel::warning);
        }
    }
}

QCoro::Task<void> addProfileFormURL(ProviderContainer &container, QString url)
{
    // The profiles page is shown before the download starts.
    container.notifier(currentPageLabelProvider).setState(PageLabel::profiles);
    // Built apart from the co_await: this compiler mishandles temporaries in its operands.
    std::function<QCoro::Task<Profile>()> add = [url]() { return download(Profile::normal(url)); };
    LoadingRunOptions options{.silence = false, .title = appLocalizations().addProfile()};
    QCoro::Task<std::optional<Profile>> run =
        loadingRun<Profile>(container, std::move(add), LoadingTag::profiles, std::move(options));
    const std::optional<Profile> added = co_await std::move(run);
    // Stored only when loadingRun yields a profile; a failed download stores nothing.
    if (added)
        co_await putProfile(container, *added);
}

AutoUpdateTimer::AutoUpdateTimer(ProviderContainer &container, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), m_container(container)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] { runGuarded(runAndRearm()); });
    m_timer.start();
}

QCoro::Task<void> AutoUpdateTimer::runAndRearm()
{
    // The timer object may be destroyed during the pass; the pointer check keeps the restart from
    // touching it then.
    QPointer<AutoUpdateTimer> self(this);
    co_await autoUpdateProfiles(m_container);
    // Re-armed after the pass ends, so the interval counts from the end of each pass.
    if (self)
        m_timer.start();
}

} // namespace ProfileUpdates
