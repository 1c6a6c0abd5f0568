/*
 * Builds the resources page: one GeoDataListItem per entry of geoItems(), all sharing one download
 * function, listed inside a titled scaffold.
 */
#include "screens/resources/resources_view.h"

#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "widgets/list_item.h"
#include "widgets/scaffold.h"

#include <QVBoxLayout>

ResourcesView::ResourcesView(ProviderContainer &container, GeoDataListItem::UpdateGeoData updateGeoData,
                             QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resourcesView"));
    // An empty function falls back to the application's core controller.
    if (!updateGeoData)
        updateGeoData = [](UpdateGeoDataParams params) { return coreController().updateGeoData(std::move(params)); };
    QList<QWidget *> rows;
    for (const GeoItem &item : geoItems())
        rows.append(new GeoDataListItem(item, container, updateGeoData));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BaseScaffold(appLocalizations().resources(), {}, generateListView(rows)));
}
