/*
 * Builds one row of the resources list for a single geo-data file and keeps it in step with the
 * settings patch. The constructor lays out the label, a file line, a URL line and the edit and
 * sync chips, then listens to the patch provider so the subtitle is rebuilt when this file's URL
 * differs from the one shown. The sync chip runs the injected download function through safeRun,
 * swapping the chip for a progress circle while it runs. The edit chip opens the URL dialog and
 * writes an accepted, valid URL back into the patch. The coroutines hold a QPointer and check it
 * after their awaits, because the row may be destroyed in the meantime.
 */
#include "screens/resources/geo_data_list_item.h"

#include "app/global_state.h"
#include "app/safe_run.h"
#include "common/app_path.h"
#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "models/file_info.h"
#include "models/kelvo_config.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/themed_label.h"
#include "screens/dashboard/dashboard_icons.h"
#include "screens/resources/update_geo_url_form_dialog.h"
#include "services/user_facing_error.h"
#include "widgets/common_button.h"
#include "widgets/common_dialog.h"
#include "widgets/empty_states.h"
#include "widgets/small_elements.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Looks the file up in the core's home directory. A missing path or a directory gives no info, and
// buildSubtitle then shows an empty file line.
std::optional<FileInfo> geoFileInfo(const QString &fileName)
{
    const QFileInfo file(QDir(appPath().homeDirPath()).filePath(fileName));
    if (!file.isFile())
        return std::nullopt;
    return FileInfo{.size = file.size(), .lastModified = file.lastModified()};
}

// Bundles the relative-age phrases that FileInfoExt::desc chooses from. Each lambda forwards its
// count to the matching localized phrase and captures the object that appLocalizations() returned
// by reference.
DateTimeExtension::LastUpdateTexts lastUpdateTexts()
{
    const AppLocalizations &l10n = appLocalizations();
    return {.justNow = [&l10n] { return l10n.justNow(); },
            .minutesAgo = [&l10n](qint64 count) { return l10n.minutesAgo(count); },
            .hoursAgo = [&l10n](qint64 count) { return l10n.hoursAgo(count); },
            .daysAgo = [&l10n](qint64 count) { return l10n.daysAgo(count); },
            .monthsAgo = [&l10n](qint64 count) { return l10n.monthsAgo(count); },
            .yearsAgo = [&l10n](qint64 count) { return l10n.yearsAgo(count); }};
}

// Reads one entry through the JSON form of the URL map, so the item key (for example "geoip")
// picks the field by name. An absent key or a non-string value yields an empty string instead of
// throwing.
QString urlOf(const GeoXUrl &urls, const QString &key)
{
    const Json map = urls.toJson();
    const auto found = map.find(key.toStdString());
    return found != map.end() && found->is_string() ? found->get<QString>() : QString();
}

} // namespace

GeoDataListItem::GeoDataListItem(GeoItem item, ProviderContainer &container, UpdateGeoData updateGeoData,
                                 QWidget *parent)
    : QWidget(parent), m_item(std::move(item)), m_container(container), m_updateGeoData(std::move(updateGeoData))
{
    // The item key goes into the object name, for example "geoItem_geoip", so each row can be
    // found on its own.
    setObjectName(QStringLiteral("geoItem_") + m_item.key);
    const auto onSurfaceVariant = [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; };
    auto *title =
        new ThemedLabel(m_item.label, TypeRole::bodyLarge, [](const ColorScheme &scheme) { return scheme.onSurface; });
    m_fileLine = new ThemedLabel(QString(), TypeRole::bodyMedium, onSurfaceVariant);
    m_fileLine->setObjectName(QStringLiteral("geoFileLine"));
    // Reserving one line of height keeps the row from jumping when the file line is empty because
    // the file is missing.
    m_fileLine->setMinimumHeight(QFontMetrics(Theme::current().text(TypeRole::bodyMedium).font).height());
    m_urlLine = new ThemedLabel(QString(), TypeRole::bodyMedium, [](const ColorScheme &scheme) {
        QColor lighter = scheme.onSurfaceVariant;
        lighter.setAlpha(153);
        return lighter;
    });
    m_urlLine->setObjectName(QStringLiteral("geoUrlLine"));
    m_urlLine->setWordWrap(true);
    m_urlLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The coroutine starts with the URL as it stands at the press. Connecting it to this widget
    // with an empty continuation lets it run on without anyone awaiting it.
    auto *edit = new CommonChip(
        appLocalizations().edit(), ChipType::action, [this] { QCoro::connect(updateUrl(currentUrl()), this, [] {}); },
        Icons::edit);
    edit->setObjectName(QStringLiteral("geoEdit"));
    m_syncChip = new CommonChip(
        appLocalizations().sync(), ChipType::action, [this] { handleUpdateGeoDataItem(); }, DashboardIcons::sync);
    m_syncChip->setObjectName(QStringLiteral("geoSync"));
    m_progress = new CommonCircleLoading;
    m_progress->setObjectName(QStringLiteral("geoSyncing"));
    m_progress->setFixedSize(30, 30);
    m_progress->hide();
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addWidget(edit);
    chips->addWidget(m_syncChip);
    chips->addWidget(m_progress);
    chips->addStretch(1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 24, 12);
    column->setSpacing(4);
    column->addWidget(title);
    column->addWidget(m_fileLine);
    column->addWidget(m_urlLine);
    column->addSpacing(4);
    column->addLayout(chips);

    // FireImmediately::no is used because buildSubtitle runs right below anyway. The comparison
    // with m_shownUrl skips rebuilds for patch changes that leave this file's URL alone.
    m_subscriptions.push_back(container.listen(
        patchKelvoConfigProvider,
        [this](const KelvoConfig &) {
            if (currentUrl() != m_shownUrl)
                buildSubtitle();
        },
        FireImmediately::no));
    buildSubtitle();
}

QString GeoDataListItem::currentUrl() const
{
    return urlOf(m_container.read(patchKelvoConfigProvider).geoXUrl, m_item.key);
}

void GeoDataListItem::buildSubtitle()
{
    // The stored URL is what the patch listener compares against.
    m_shownUrl = currentUrl();
    const std::optional<FileInfo> info = geoFileInfo(m_item.fileName);
    m_fileLine->setText(info ? FileInfoExt::desc(*info, lastUpdateTexts()) : QString());
    m_urlLine->setText(m_shownUrl);
}

void GeoDataListItem::setUpdating(bool updating)
{
    // The flag also makes handleUpdateGeoDataItem ignore presses while a download is in flight.
    m_updating = updating;
    m_syncChip->setVisible(!updating);
    m_progress->setVisible(updating);
}

void GeoDataListItem::handleUpdateGeoDataItem()
{
    if (m_updating)
        return;
    // The coroutine takes a QPointer instead of this, so after the awaited download it can tell
    // whether the row still exists before touching it.
    auto run = [](QPointer<GeoDataListItem> row) -> QCoro::Task<void> {
        // Built apart from the co_await: this compiler mishandles temporaries in its operands.
        std::function<QCoro::Task<void>()> update = [row]() -> QCoro::Task<void> { co_await row->updateGeoDateItem(); };
        // safeRun runs the update with its error not silenced, and its boolean result is passed on
        // as done to updateFinished.
        QCoro::Task<bool> running = safeRun<void>(std::move(update), SafeRunOptions{.silence = false});
        const bool done = co_await std::move(running);
        if (row) {
            // The subtitle is rebuilt after success and after failure alike, so a new file size
            // and age show up.
            row->buildSubtitle();
            Q_EMIT row->updateFinished(done);
        }
    };
    QCoro::connect(run(this), this, [] {});
}

QCoro::Task<void> GeoDataListItem::updateGeoDateItem()
{
    // setUpdating touches child widgets, so it is only called again if the row survived the core's
    // work.
    QPointer<GeoDataListItem> alive(this);
    setUpdating(true);
    QString answer;
    try {
        UpdateGeoDataParams params{.geoType = m_item.label, .geoName = m_item.fileName};
        QCoro::Task<QString> updating = m_updateGeoData(std::move(params));
        answer = co_await std::move(updating);
    } catch (...) {
        if (alive)
            setUpdating(false);
        throw;
    }
    if (alive)
        setUpdating(false);
    // The core answers with text on failure. Turning that text into an exception lets safeRun
    // handle it like any thrown error, after the chip is already back.
    if (!answer.isEmpty())
        throw std::runtime_error(answer.toStdString());
}

QCoro::Task<void> GeoDataListItem::updateUrl(QString url)
{
    QPointer<GeoDataListItem> alive(this);
    // The default comes from a default-constructed URL map, and the dialog uses it to offer a
    // reset to that value.
    const std::optional<QString> defaultUrl = urlOf(GeoXUrl{}, m_item.key);
    auto *dialog = new UpdateGeoUrlFormDialog(m_item.label, url, defaultUrl);
    QCoro::Task<QVariant> showing = showCommonDialog(this, dialog);
    const QVariant result = co_await std::move(showing);
    if (!alive)
        co_return;
    const QString chosen = result.toString();
    // An invalid result means the dialog was dismissed. An unchanged URL writes nothing.
    if (result.isValid() && chosen != url) {
        // Text that is not a URL shows a message titled with the file's label and stores nothing.
        if (!StringExtension::isUrl(chosen)) {
            const QString message = userFacingErrorMessage(QStringLiteral("Invalid url"));
            QCoro::Task<std::optional<bool>> showing = globalState().showMessage(message, m_item.label);
            co_await std::move(showing);
        } else {
            const std::string key = m_item.key.toStdString();
            // The change goes through the JSON form so only this key's entry is replaced. For
            // example, key "mmdb" gets the chosen text and the other entries are carried over
            // unchanged. The constructor's listener then sees a new URL and rebuilds the subtitle.
            m_container.notifier(patchKelvoConfigProvider).update([&key, &chosen](const KelvoConfig &patch) {
                Json map = patch.geoXUrl.toJson();
                map[key] = chosen;
                const GeoXUrl urls = GeoXUrl::fromJson(map);
                return patch.copyWith([&urls](KelvoConfig &changed) { changed.geoXUrl = urls; });
            });
        }
    }
    // editFinished is emitted only if the row still exists, and it follows a dismissal, an
    // unchanged URL or a refusal as well as a stored change.
    if (alive)
        Q_EMIT alive->editFinished();
}
