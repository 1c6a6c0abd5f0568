#pragma once

// The logs page: the application's in-memory log list as it grows, with a text search, level keywords (a line's
// level chip adds its level), a floating switch that follows the end, and an export of the whole list to a file the
// user chooses. The shown list changes at most once per 300 ms however fast lines arrive and always ends on the
// newest line; the filter and the follow switch live as long as the page.

#include "common/fixed_list.h"
#include "models/log.h"
#include "providers/subscription.h"

#include <QWidget>

#include <vector>

class CommonScaffold;
class IconButton;
class LogsListModel;
class ProviderContainer;
class QListView;
class QStackedWidget;
class ScrollToEndBox;

class LogsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kUpdateWindowMs = 300;

    explicit LogsView(ProviderContainer &container, QWidget *parent = nullptr);
    ~LogsView() override;

    const LogsState &state() const
    {
        return m_state;
    }
    const LogsListModel &model() const
    {
        return *m_model;
    }
    QListView *list() const
    {
        return m_list;
    }

Q_SIGNALS:
    // The shown list was published anew (lines, keywords, query or the follow switch).
    void stateChanged();
    // An export ended; true when the file was written where the user chose.
    void exported(bool written);

private:
    void updateLogsThrottler();
    void onSearch(const QString &query);
    void onKeywordsUpdate(const QStringList &keywords);
    void setAutoScrollToEnd(bool follow);
    // Shows the state's lines at once.
    void publish(LogsState state);
    // The same, filtering on a worker when a filter is set.
    void publishFilteredAside(LogsState state);
    void showLines(LogsState state, QList<Log> shown);
    void handleExport();
    void copySelection() const;

    ProviderContainer &m_container;
    LogsState m_state;
    FixedList<Log> m_latest;
    LogsListModel *m_model;
    QListView *m_list;
    QStackedWidget *m_body;
    CommonScaffold *m_scaffold;
    IconButton *m_followButton;
    ScrollToEndBox *m_scrollBox; // the list's
    int m_revision = 0;
    int m_generation = 0; // of publications, so that a late filter result is dropped
    std::vector<Subscription> m_subscriptions;
};
