/*
 * Builds the about page. A heading row with the icon, name and version is wrapped in a
 * DeveloperModeDetector and placed as the single list item of a scaffold titled with the localized
 * about text. When the detector fires, enableDeveloperMode turns developerMode on in the app
 * setting cell through the container, shows a notice and emits developerModeEnabled.
 */
#include "screens/about/about_view.h"

#include "app/global_state.h"
#include "app/package_info.h"
#include "l10n/app_localizations.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/about/developer_mode_detector.h"
#include "screens/common/themed_label.h"
#include "widgets/cloud_mark.h"
#include "widgets/list_item.h"
#include "widgets/scaffold.h"
#include "widgets/status_manager.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 64;

} // namespace

AboutView::AboutView(ProviderContainer &container, std::unique_ptr<NoticeTimers> timers, QWidget *parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("aboutView"));
    auto *heading = new QWidget;
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    row->addWidget(new CloudMark(kIconSize, heading), 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(new ThemedLabel(
        QStringLiteral("Velmora Orvane"), TypeRole::headlineSmall,
        [](const ColorScheme &scheme) { return scheme.onSurface; }, heading));
    // Uses the package info in global state when it is set, otherwise currentPackageInfo().
    // value_or takes its argument by value, so currentPackageInfo() runs in either case.
    const QString version = globalState().packageInfo.value_or(currentPackageInfo()).version;
    auto *versionLabel = new ThemedLabel(
        version, TypeRole::labelLarge, [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; }, heading);
    versionLabel->setObjectName(QStringLiteral("appVersion"));
    names->addWidget(versionLabel);
    row->addLayout(names);
    row->addStretch(1);
    // The detector takes the whole heading as its child, so taps on the icon, the name or the
    // version all count. The constructor's timers go to it.
    auto *detector = new DeveloperModeDetector(
        heading, [this] { enableDeveloperMode(); }, std::move(timers));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BaseScaffold(appLocalizations().about(), {},
                                       generateListView({new ListItem(detector, ListItem::Options{})}), this));
}

void AboutView::enableDeveloperMode()
{
    // copyWith changes only developerMode. When it is already on, the document stays equal, so
    // nothing is saved.
    m_container.notifier(appSettingProvider).update([](const AppSettingProps &props) {
        return props.copyWith([](AppSettingProps &next) { next.developerMode = true; });
    });
    // The notice and the signal still follow every completed series, even when the setting was
    // already on.
    showNotifier(this, appLocalizations().developerModeEnableTip());
    Q_EMIT developerModeEnabled();
}
