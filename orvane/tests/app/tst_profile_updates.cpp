// Storing, updating and automatically updating profiles, over the real profile cells and database; the download
// is the test's own.

#include "app/profile_updates.h"
#include "common/common_print.h"
#include "database/profiles_dao.h"
#include "database_test_support.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "services/profile_files.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QCoroTimer>
#include <QTest>

#include <stdexcept>

#include <memory>

using namespace database_test;
using namespace std::chrono_literals;

namespace {

// Installs process-wide hooks (download, debounced apply, log sink) and the database override in
// the constructor, and removes them in the destructor. Only one Fixture may exist at a time.
class Fixture
{
public:
    Fixture()
    {
        setDatabaseOverride(&m_database.database());
        // Records each download's id and how many run at once. The 20 ms sleep makes overlapping
        // downloads show in maxRunning. Ids in `failing` throw after `running` is decremented; the
        // others come back dated now, with " (new)" added to their label.
        ProfileUpdates::setDownload([this](Profile profile) -> QCoro::Task<Profile> {
            downloads.append(profile.id);
            ++running;
            maxRunning = std::max(maxRunning, running);
            co_await QCoro::sleepFor(20ms);
            --running;
            if (failing.contains(profile.id))
                throw std::runtime_error("download of " + std::to_string(profile.id) + " failed");
            profile.lastUpdateDate = QDateTime::currentDateTime();
            profile.label += QStringLiteral(" (new)");
            co_return profile;
        });
        // Counts the applies that updating the current profile triggers.
        ProfileUpdates::setApplyProfileDebounce([this] { ++applied; });
        // Only warning payloads are kept.
        commonPrint().setSink([this](LogLevel level, const QString &payload, const QString &) {
            if (level == LogLevel::warning)
                warnings.append(payload);
        });
        commonPrint().setAttached(true);
        // The application keeps the current profile id alive through its settings; the test through a listener.
        m_currentId = container.listen(currentProfileIdProvider, [](const std::optional<qint64> &) {});
    }

    // Undoes the constructor, so the next test's Fixture starts from unset hooks.
    ~Fixture()
    {
        commonPrint().setAttached(false);
        commonPrint().setSink({});
        ProfileUpdates::setDownload({});
        ProfileUpdates::setApplyProfileDebounce({});
        setDatabaseOverride(nullptr);
    }

    void store(const QList<Profile> &profiles)
    {
        QVERIFY(outcomeOf(container.notifier(profilesProvider).setAndReorder(profiles)).ok());
    }

    DatabaseFixture m_database;
    ProviderContainer container;
    QList<qint64> downloads;
    // Ids whose download throws.
    QSet<qint64> failing;
    QStringList warnings;
    int applied = 0;
    // Downloads in progress at this moment; maxRunning keeps the highest value it reached.
    int running = 0;
    int maxRunning = 0;

private:
    Subscription m_currentId;
};

// With an age, the date is set that many hours back, e.g. 25 h gives addSecs(-90000). With none,
// the date is left as profile() made it.
Profile updatedAgo(qint64 id, std::optional<std::chrono::hours> ago)
{
    Profile result = profile(id, QStringLiteral("p%1").arg(id));
    if (ago)
        result.lastUpdateDate = QDateTime::currentDateTime().addSecs(-std::chrono::seconds(*ago).count());
    return result;
}

} // namespace

class ProfileUpdatesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dueProfilesAreUpdatedOneAfterTheOtherAndFailuresLogged()
    {
        Fixture fixture;
        Profile fileProfile = updatedAgo(4, std::nullopt);
        // An empty url: the test expects this profile not to be downloaded.
        fileProfile.url = QStringLiteral("");
        Profile manual = updatedAgo(5, std::nullopt);
        manual.autoUpdate = false;
        // Profile 1 (23 h ago) is not downloaded, but 2 (25 h ago) is. So are 3, 6 and 7, which
        // have no date. Profiles 4 and 5 are skipped.
        fixture.store({updatedAgo(1, 23h), updatedAgo(2, 25h), updatedAgo(3, std::nullopt), fileProfile, manual,
                       updatedAgo(6, std::nullopt), updatedAgo(7, std::nullopt)});
        fixture.failing = {6};
        fixture.container.notifier(currentProfileIdProvider).setState(2);

        QVERIFY(outcomeOf(ProfileUpdates::autoUpdateProfiles(fixture.container)).ok());
        // Downloads run in id order, and maxRunning of 1 shows each waits for the previous one.
        QCOMPARE(fixture.downloads, QList<qint64>({2, 3, 6, 7}));
        QCOMPARE(fixture.maxRunning, 1);
        // The failure is logged with the [APP] prefix, and profile 7 is still downloaded after 6
        // fails.
        QCOMPARE(fixture.warnings, QStringList({"[APP] download of 6 failed"}));
        // Only the current profile is applied again.
        QCOMPARE(fixture.applied, 1);
        const QList<Profile> stored = resultOf(fixture.m_database.database().profilesDao().all());
        // Failed and skipped profiles keep their stored labels.
        QCOMPARE(labels(stored), QStringList({"p1", "p2 (new)", "p3 (new)", "p4", "p5", "p6", "p7 (new)"}));
        // No profile is left marked as updating after the run.
        for (const Profile &profile : stored)
            QCOMPARE(fixture.container.read(isUpdatingProvider(ProfileExtension::updatingKey(profile))), false);
    }

    void aFailedUpdateReachesTheCallerAndKeepsTheProfile()
    {
        Fixture fixture;
        const Profile kept = updatedAgo(1, 25h);
        fixture.store({kept});
        const QList<Profile> before = resultOf(fixture.m_database.database().profilesDao().all());
        fixture.failing = {1};
        // Set beforehand, to show the failure path clears it.
        fixture.container.notifier(isUpdatingProvider(ProfileExtension::updatingKey(kept))).setState(true);
        const TaskOutcome<void> outcome = outcomeOf(ProfileUpdates::updateProfile(fixture.container, kept));
        // The exception's message becomes the outcome's error text.
        QCOMPARE(outcome.errorText(), QStringLiteral("download of 1 failed"));
        QCOMPARE(fixture.container.read(isUpdatingProvider(ProfileExtension::updatingKey(kept))), false);
        // The database is unchanged and nothing is applied.
        QCOMPARE(resultOf(fixture.m_database.database().profilesDao().all()), before);
        QCOMPARE(fixture.applied, 0);
    }

    void aPutProfileBecomesCurrentOnlyWhenNoneIs()
    {
        Fixture fixture;
        QVERIFY(outcomeOf(ProfileUpdates::putProfile(fixture.container, profile(1, "first"))).ok());
        QCOMPARE(fixture.container.read(currentProfileIdProvider), std::optional<qint64>(1));
        // A second profile is stored, but the current id stays 1.
        QVERIFY(outcomeOf(ProfileUpdates::putProfile(fixture.container, profile(2, "second"))).ok());
        QCOMPARE(fixture.container.read(currentProfileIdProvider), std::optional<qint64>(1));
        QCOMPARE(profileIds(resultOf(fixture.m_database.database().profilesDao().all())), QList<qint64>({1, 2}));
    }

    void anImportedProfileBecomesCurrentOnlyWhenNoneIs()
    {
        Fixture fixture;
        // Importing switches the page to profiles, stores the url and makes the first import
        // current.
        QVERIFY(outcomeOf(ProfileUpdates::addProfileFormURL(fixture.container, "http://127.0.0.1:1/a")).ok());
        QCOMPARE(fixture.container.read(currentPageLabelProvider), PageLabel::profiles);
        const QList<Profile> first = resultOf(fixture.m_database.database().profilesDao().all());
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].url, QStringLiteral("http://127.0.0.1:1/a"));
        QCOMPARE(fixture.container.read(currentProfileIdProvider), std::optional<qint64>(first[0].id));

        // A second import is stored but does not take over as current. Neither import triggers an
        // apply.
        QVERIFY(outcomeOf(ProfileUpdates::addProfileFormURL(fixture.container, "http://127.0.0.1:1/b")).ok());
        QCOMPARE(resultOf(fixture.m_database.database().profilesDao().all()).size(), 2);
        QCOMPARE(fixture.container.read(currentProfileIdProvider), std::optional<qint64>(first[0].id));
        QCOMPARE(fixture.applied, 0);
    }

    // The next run starts an interval after the previous one finished: runs never overlap.
    void theTimerRearmsAfterEachRun()
    {
        Fixture fixture;
        fixture.store({updatedAgo(1, std::nullopt)});
        fixture.failing = {1}; // stays due
        // A 10 ms interval. The failing profile stays due, so every run downloads it again, and
        // three downloads mean three runs.
        auto timer = std::make_unique<ProfileUpdates::AutoUpdateTimer>(fixture.container, 10ms);
        QVERIFY(QTest::qWaitFor([&] { return fixture.downloads.size() >= 3; }, 5000));
        QCOMPARE(fixture.maxRunning, 1);
        // No run is left going into the fixture as it goes.
        timer.reset();
        // Resetting the timer leaves no download running once the fixture is destroyed.
        QTRY_COMPARE(fixture.running, 0);
    }
};

// Builds the test's main() without a GUI application.
ORVANE_QTEST_GUILESS_MAIN(tst_profile_updates, ProfileUpdatesTest)
#include "tst_profile_updates.moc"
