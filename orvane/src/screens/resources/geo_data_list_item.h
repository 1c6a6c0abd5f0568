#pragma once

// One geo-data file of the resources page: its label, the file's size and age (read anew whenever the row is
// rebuilt; nothing while the file is missing), its download URL, and the chips "编辑" (a dialog that changes the URL
// in the settings patch) and "同步" (the core downloads the file again; a progress circle stands in its place until
// the core answers, a failure is shown in a message dialog).

#include "models/core_params.h"
#include "providers/subscription.h"
#include "screens/resources/geo_item.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <vector>

class CommonCircleLoading;
class CommonChip;
class ProviderContainer;
class ThemedLabel;

class GeoDataListItem : public QWidget
{
    Q_OBJECT

public:
    // Asks the core to download a file again: empty text when done, else the core's reason.
    using UpdateGeoData = std::function<QCoro::Task<QString>(UpdateGeoDataParams)>;

    GeoDataListItem(GeoItem item, ProviderContainer &container, UpdateGeoData updateGeoData, QWidget *parent = nullptr);

    bool isUpdating() const
    {
        return m_updating;
    }

Q_SIGNALS:
    // A download asked for by "同步" has ended; false when it failed (the failure is shown).
    void updateFinished(bool done);
    // An edit of the URL has ended (stored, refused or left unchanged).
    void editFinished();

private:
    QString currentUrl() const;
    void buildSubtitle();
    void setUpdating(bool updating);
    void handleUpdateGeoDataItem();
    QCoro::Task<void> updateGeoDateItem();
    QCoro::Task<void> updateUrl(QString url);

    GeoItem m_item;
    ProviderContainer &m_container;
    UpdateGeoData m_updateGeoData;
    bool m_updating = false;
    QString m_shownUrl;
    ThemedLabel *m_fileLine;
    ThemedLabel *m_urlLine;
    CommonChip *m_syncChip;
    CommonCircleLoading *m_progress;
    std::vector<Subscription> m_subscriptions;
};
