#pragma once

// The resources page: the four geo-data files of the core's home, each with its size, age and download URL, the
// URL editable and the file downloaded again by the core on request.

#include "screens/resources/geo_data_list_item.h"

#include <QWidget>

class ProviderContainer;

class ResourcesView : public QWidget
{
    Q_OBJECT

public:
    // Downloads go to the application's core unless another is given.
    explicit ResourcesView(ProviderContainer &container, GeoDataListItem::UpdateGeoData updateGeoData = {},
                           QWidget *parent = nullptr);
};
