#include "models/profiles_ext.h"

#include "common/string_ext.h"
#include "common/utils.h"

#include <algorithm>

namespace {
bool labelTakenByOther(const QList<Profile> &profiles, const QString &label, qint64 id)
{
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const Profile &other) { return other.id != id && other.label == label; });
}

// The label stays as given when no other profile has the base (the trimmed label, or the id for a blank one);
// otherwise the base is numbered up until it is free.
QString uniqueLabel(const QList<Profile> &profiles, QString label, qint64 id)
{
    while (true) {
        const QString base = StringNullExt::takeFirstValid(label, {QString::number(id)});
        if (!labelTakenByOther(profiles, base, id))
            return label;
        label = utils().getOverwriteLabel(base);
    }
}
} // namespace

namespace ProfilesExt {
std::optional<Profile> getProfile(const QList<Profile> &profiles, std::optional<qint64> profileId)
{
    if (!profileId)
        return std::nullopt;
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const Profile &profile) { return profile.id == *profileId; });
    if (found == profiles.end())
        return std::nullopt;
    return *found;
}

ProfilesPut copyAndAddProfile(const QList<Profile> &profiles, const Profile &profile)
{
    const Profile stored =
        profile.copyWith([&](Profile &p) { p.label = uniqueLabel(profiles, profile.label, profile.id); });
    QList<Profile> list = profiles;
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Profile &other) { return other.id == profile.id; });
    if (found == list.end())
        list.append(stored);
    else
        *found = stored;
    return {list, stored};
}
} // namespace ProfilesExt
