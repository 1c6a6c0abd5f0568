#include "services/profile_files.h"

#include "common/app_path.h"
#include "common/file_error.h"
#include "common/file_ext.h"
#include "common/string_ext.h"
#include "common/utils.h"
#include "common/with_timeout.h"
#include "l10n/app_localizations.h"
#include "models/profile_error.h"
#include "models/profile_validator.h"
#include "services/profile_download.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <yaml-cpp/yaml.h>

namespace {
void rejectEmpty(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        throw ProfileError(appLocalizations().emptyTip(appLocalizations().profile()));
}

// Content the core did not judge must at least have the shape of every configuration: a YAML mapping.
void requireMapping(const QByteArray &bytes)
{
    const QString invalid = QStringLiteral("The profile is not a valid configuration");
    try {
        if (YAML::Load(bytes.toStdString()).IsMap())
            return;
    } catch (const YAML::Exception &error) {
        throw ProfileError(invalid + QStringLiteral(": ") + QString::fromStdString(error.msg));
    }
    throw ProfileError(invalid);
}

std::unique_ptr<QTemporaryFile> writeScratch(const QByteArray &bytes)
{
    std::unique_ptr<QTemporaryFile> scratch = appPath().createTempFile();
    if (scratch->write(bytes) != bytes.size() || !scratch->flush())
        throw FileError(scratch->fileName(), scratch->errorString());
    scratch->close();
    return scratch;
}

// Keeps the validator alive for as long as its check runs, also past the caller's time-out.
QCoro::Task<std::optional<QString>> validate(std::shared_ptr<ProfileValidator> validator, QString path)
{
    co_return co_await validator->validateConfig(path);
}

// The core's verdict on the file; none when there is no core to ask or it did not answer in time.
QCoro::Task<std::optional<QString>> askCore(QString path)
{
    std::shared_ptr<ProfileValidator> validator = profileValidator();
    if (!validator)
        co_return std::nullopt;
    TimeoutOptions<std::optional<QString>> options;
    options.timeout = profileValidatorTimeout();
    co_return co_await withTimeout(validate(std::move(validator), path), std::move(options));
}

// Replaces the profile's file in one step; the profile with the time of the save.
Profile savedNow(const Profile &profile, const QByteArray &bytes)
{
    FileExt::safeWriteAsBytes(appPath().getProfilePath(profile.id), bytes);
    return profile.copyWith([](Profile &p) { p.lastUpdateDate = QDateTime::currentDateTime(); });
}
} // namespace

namespace ProfileExtension {
QCoro::Task<Profile> update(Profile profile)
{
    const FileResponse response = co_await profileDownload().getFileResponseForUrl(profile.url);
    const std::optional<QString> disposition = response.header("content-disposition");
    const std::optional<QString> userInfo = response.header("subscription-userinfo");
    const Profile updated = profile.copyWith([&](Profile &p) {
        p.label = StringNullExt::takeFirstValid(
            p.label, {utils().getFileNameForDisposition(disposition), QString::number(p.id)});
        p.subscriptionInfo = SubscriptionInfo::formHString(userInfo);
    });
    co_return co_await saveFile(updated, response.body);
}

QCoro::Task<Profile> saveFile(Profile profile, QByteArray bytes)
{
    rejectEmpty(bytes);
    const std::unique_ptr<QTemporaryFile> scratch = writeScratch(bytes);
    const std::optional<QString> verdict = co_await askCore(scratch->fileName());
    if (verdict && !verdict->isEmpty())
        throw ProfileError(*verdict);
    if (!verdict)
        requireMapping(bytes);
    co_return savedNow(profile, bytes);
}

QCoro::Task<Profile> saveFileUnchecked(Profile profile, QByteArray bytes)
{
    rejectEmpty(bytes);
    // Not a configuration at all: refused before it replaces a working file.
    requireMapping(bytes);
    co_return savedNow(profile, bytes);
}

QString file(const Profile &profile, bool create)
{
    const QString path = appPath().getProfilePath(profile.id);
    if (create && !QFileInfo::exists(path))
        FileExt::safeWriteAsBytes(path, {});
    return path;
}

QCoro::Task<std::optional<Profile>> checkAndUpdateAndCopy(Profile profile)
{
    if (QFileInfo::exists(file(profile, false)) || profile.url.isEmpty())
        co_return std::nullopt;
    co_return co_await update(profile);
}

QString updatingKey(const Profile &profile)
{
    return QStringLiteral("profile_") + QString::number(profile.id);
}
} // namespace ProfileExtension
