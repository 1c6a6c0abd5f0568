/*
 * Holds the profile list in a keep-alive notifier cell that follows the watched profile query and
 * applies changes at once. put and setAndReorder set the new list in the cell first, then hand the
 * table write to finishWrite. On success, the query's next result reaches the cell through the
 * listener that build installs. On failure, finishWrite logs the error, invalidates the stream
 * cell through reloadFromTable so the table's list comes back, and rethrows. Each pending write
 * holds only a weak reference to m_self, so a write that ends after the notifier is destroyed
 * skips the reload.
 */
#include "providers/profiles_provider.h"

#include "common/common_print.h"
#include "common/error_text.h"
#include "database/converters.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/row_mapping.h"
#include "database/table_info_ext.h"
#include "models/profiles_ext.h"
#include "providers/provider_container.h"

namespace {
// A profile as it reads back from the table: its time to the stored second.
Profile asStored(const Profile &profile)
{
    // Truncating before the profile is shown keeps the shown time equal to what the table returns.
    // The read-back list then compares equal, and updateShouldNotify reports no second change.
    return profile.copyWith([](Profile &p) { p.lastUpdateDate = StoredTime::truncated(p.lastUpdateDate); });
}

// Awaits the write; a failure is logged and the list read back from the table before the error passes on.
QCoro::Task<void> finishWrite(QCoro::Task<void> write, std::weak_ptr<Profiles *> weakProfiles, QString title)
{
    // The error is kept outside the handler so that logging and the reload run after the catch
    // block, and the caller's task still fails with the original exception.
    std::exception_ptr failure;
    try {
        co_await write;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    commonPrint().log(QStringLiteral("%1 ===> %2").arg(title, errorText(failure)), LogLevel::warning);
    // The lock fails once the Profiles object is gone, because its m_self member owns this
    // pointer; the reload is then skipped.
    if (const std::shared_ptr<Profiles *> profiles = weakProfiles.lock())
        (*profiles)->reloadFromTable();
    std::rethrow_exception(failure);
}
} // namespace

// Auto-disposed: it lives while something uses it, here the Profiles notifier's subscription. The
// DAO's results and errors go into the sink.
const StreamProvider<QList<Profile>> profilesStreamProvider{
    "profilesStreamProvider", Lifetime::autoDispose, [](StreamSink<QList<Profile>> sink) {
        return StreamFeed(
            database().profilesDao().watchAll([sink](const QList<Profile> &profiles) { sink.add(profiles); },
                                              [sink](std::exception_ptr error) { sink.addError(error); }));
    }};

// Keep-alive, so the list shown after a put is not dropped while nothing watches it.
const NotifierProvider<Profiles> profilesProvider{"profilesProvider", Lifetime::keepAlive};

Profiles::Profiles() : m_self(std::make_shared<Profiles *>(this)) {}

Profiles::~Profiles() = default;

QList<Profile> Profiles::build()
{
    // Listening before reading matters: read alone does not keep an auto-disposed cell. When next
    // carries no list, the state becomes an empty list.
    m_stream = container().listen(profilesStreamProvider, [this](const AsyncValue<QList<Profile>> &next) {
        setState(next.value().value_or(QList<Profile>()));
    });
    return container().read(profilesStreamProvider).value().value_or(QList<Profile>());
}

QCoro::Task<void> Profiles::put(const Profile &profile)
{
    // Returns both the new list and the profile with its unique label. The row is built from that
    // profile, so the table stores the label that is shown.
    const ProfilesPut put = ProfilesExt::copyAndAddProfile(state(), asStored(profile));
    setState(put.profiles);
    const ProfilesCompanion row = ProfilesCompanionExt::toCompanion(put.profile);
    return finishWrite(TableInfoExt::put(database(), row), m_self,
                       QStringLiteral("put profile %1").arg(put.profile.id));
}

QCoro::Task<void> Profiles::setAndReorder(const QList<Profile> &profiles)
{
    QList<Profile> list;
    list.reserve(profiles.size());
    // Each profile is truncated like put's, so the read-back list compares equal to this one.
    for (const Profile &profile : profiles)
        list.append(asStored(profile));
    setState(list);
    return finishWrite(database().profilesDao().setAll(list), m_self, QStringLiteral("set profiles"));
}

bool Profiles::updateShouldNotify(const QList<Profile> &previous, const QList<Profile> &next) const
{
    return previous != next;
}

void Profiles::reloadFromTable()
{
    // Nothing happens if the stream cell does not exist at that moment.
    container().invalidate(profilesStreamProvider);
}
