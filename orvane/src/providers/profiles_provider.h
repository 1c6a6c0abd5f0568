#pragma once

// The profile list: the one place through which the application changes profiles and from which every part reads
// them. The database's profile table is the authority: after every committed write the watched profile query
// puts the table's list into the cell.

#include "models/profile.h"
#include "providers/notifier.h"
#include "providers/notifier_provider.h"
#include "providers/stream_provider.h"
#include "providers/subscription.h"

#include <QCoroTask>
#include <QList>

#include <memory>

// The watched profile query: every profile by order (those without one last), then by id.
extern const StreamProvider<QList<Profile>> profilesStreamProvider;

class Profiles final : public AutoDisposeNotifierMixin<QList<Profile>>
{
public:
    Profiles();
    ~Profiles() override;

    // Shows the profile at once, its label made unique among the other profiles (in place of the profile with
    // its id, or appended), and stores it. The returned task completes once the row has committed and the list
    // has been read back from the table; a caller that needs the profile stored awaits it, any other may drop
    // it. A failed write is logged, the list is read again from the table (so the profile does not stay shown
    // unstored), and the task fails with the error.
    QCoro::Task<void> put(const Profile &profile);

    // Makes the list the profile list at once and the table's exact content, numbered 0, 1, 2, ... by position;
    // the task completes like put's.
    QCoro::Task<void> setAndReorder(const QList<Profile> &profiles);

    // Reads the list again from the table: the watched profile query starts afresh.
    void reloadFromTable();

    // True unless both lists have the same profiles, by value, at every position.
    bool updateShouldNotify(const QList<Profile> &previous, const QList<Profile> &next) const override;

protected:
    // The table's current list, kept up to date by listening to profilesStreamProvider; empty until it answers.
    QList<Profile> build() override;

private:
    Subscription m_stream;
    // Lets a write that finishes after this notifier is gone find that out.
    std::shared_ptr<Profiles *> m_self;
};

extern const NotifierProvider<Profiles> profilesProvider;
