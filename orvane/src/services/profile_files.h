#pragma once

#include "models/profile.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The file operations of a profile. Its file "<id>.yaml" in the profiles directory is only ever replaced whole and
// atomically, and only by content that passed the checks: not empty, accepted by the core, or, when the core gives
// no verdict in time, at least a YAML mapping. The content waits for the verdict in an exclusive, user-only scratch
// file that is removed however the save ends. A failed operation changes neither the profile nor its file.
namespace ProfileExtension {
// Downloads `url`; takes the label (the profile's own, else the offered file name, else the id) and the quota
// from the answer's headers, then saveFile. Throws DownloadError or ProfileError.
QCoro::Task<Profile> update(Profile profile);

// Saves `bytes` as the profile's file after the core's check; the profile with lastUpdateDate now. Throws
// ProfileError with the core's message when the core rejects the content, FileError when writing fails.
QCoro::Task<Profile> saveFile(Profile profile, QByteArray bytes);

// The same without asking the core (the backend's own configuration); content that is empty or not a YAML
// mapping is still refused.
QCoro::Task<Profile> saveFileUnchecked(Profile profile, QByteArray bytes);

// The path of the profile's file, created empty with its directories when missing unless `create` is false.
QString file(const Profile &profile, bool create = true);

// When the profile has no file yet but a download address: update() and its result; otherwise none.
QCoro::Task<std::optional<Profile>> checkAndUpdateAndCopy(Profile profile);

// "profile_<id>": the key of the profile's updating flag.
QString updatingKey(const Profile &profile);
} // namespace ProfileExtension
