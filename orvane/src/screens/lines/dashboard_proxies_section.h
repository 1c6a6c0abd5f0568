#pragma once

// The dashboard's line section: the header ("线路节点", the manual refresh of the account's lines and the delay
// test of all lines) and the grid of line cards of the first group that counts for the outbound mode, or a text
// while the core starts or when there are no lines. Choosing, testing and refreshing go through the controller
// and the backend client; the section keeps only whether its own refresh runs.

#include "providers/subscription.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <vector>

class ProxyCardGrid;
class ProxyListModel;
class QLabel;
class SectionActionButton;

class DashboardProxiesSection : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardProxiesSection(QWidget *parent = nullptr);
    ~DashboardProxiesSection() override;

    bool isRefreshing() const
    {
        return m_refreshing;
    }
    ProxyListModel *model() const
    {
        return m_model;
    }

Q_SIGNALS:
    // A manual refresh has ended, on any path.
    void refreshFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showBody();
    void applyStyle();
    void retheme();
    void testAll();
    void onRefreshRoutes();
    void setRefreshing(bool refreshing);

    ProxyListModel *m_model;
    QLabel *m_title;
    SectionActionButton *m_refreshButton;
    SectionActionButton *m_delayTestButton;
    QLabel *m_message;
    ProxyCardGrid *m_grid;
    bool m_refreshing = false;
    std::vector<Subscription> m_subscriptions;
};
