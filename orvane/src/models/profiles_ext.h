#pragma once

#include "models/profile.h"

#include <QList>

#include <optional>

// The profile list after a put, and the profile as it was stored in it.
struct ProfilesPut
{
    QList<Profile> profiles;
    Profile profile;
};

// Operations on a list of profiles; the list itself is never changed.
namespace ProfilesExt {
// The first profile with the id; none for none or an unknown id.
std::optional<Profile> getProfile(const QList<Profile> &profiles, std::optional<qint64> profileId);

// A copy of the list in which `profile` replaces the profile of the same id at its position, or is appended. Its
// label is first made unique among the other profiles: a label taken by another profile gets "(1)", "(2)", ...
// behind it; a blank label stands for the id.
ProfilesPut copyAndAddProfile(const QList<Profile> &profiles, const Profile &profile);
} // namespace ProfilesExt
