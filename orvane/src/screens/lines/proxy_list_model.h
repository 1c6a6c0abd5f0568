#pragma once

// The lines of the dashboard's line list: the members of the first group that counts for the outbound mode, each
// with its delay, description and name text, and which of them the group has selected and the user has pinned.
// It follows the cells itself and tells the view only what changed: a delay result is a dataChanged of its row, a
// new order of the same lines a layout change; only another set of lines resets the list.

#include "models/group.h"
#include "providers/subscription.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QPointer>

#include <optional>
#include <vector>

class LineInUse;
class ProviderContainer;

class ProxyListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        NameRole = Qt::UserRole + 1, // the proxy's own name
        TypeRole,
        DelayRole,         // qint64, invalid while untested
        DescriptionRole,   // the expanded card's description
        SelectedRole,      // the group's selected member
        ComputedMarkRole,  // the member pinned in a computed group
        PreviousDelayRole, // qint64, the delay shown before the last change, invalid when none
        DelaySwitchRole,   // double, progress of the switch from the previous delay to this one (1: settled)
    };

    ProxyListModel(ProviderContainer &container, QObject *parent = nullptr);
    ~ProxyListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Qt::DisplayRole: the card's name text, flag included.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The group shown, none without groups.
    const std::optional<Group> &group() const
    {
        return m_group;
    }
    const Proxy &proxyAt(int row) const
    {
        return m_rows[row].proxy;
    }
    std::optional<QString> chosen() const
    {
        return m_chosen;
    }
    bool hasRunningTests() const
    {
        return m_running > 0;
    }
    // A delay changed within the last switch's duration.
    bool isSwitchingDelays() const;

Q_SIGNALS:
    // The group shown became another group, or none.
    void groupChanged();

private:
    struct Row
    {
        Proxy proxy;
        std::optional<qint64> delay;
        std::optional<qint64> previousDelay;
        // On m_clock; none: the delay shows without a switch.
        std::optional<qint64> delayChangedAt;
        QString description;
        // The name text is looked up when the row is first shown (the country match is not free).
        mutable std::optional<QString> nameText;
    };

    void setGroups(const QList<Group> &groups);
    void takeMembers(const QList<Proxy> &members);
    void followGroup();
    void followGroupMembers();
    // Every row's delay read anew; `animate`: changed ones switch from the delay shown before.
    void refreshDelays(bool animate);
    // A change of the delay results: only the rows whose result changed.
    void takeDelayResults();
    void refreshSelection();
    void refreshAutoText();
    void rowChanged(int row, const QList<int> &roles);
    // A delay result shown with the switch from the previous one.
    void switchDelay(Row &row, std::optional<qint64> delay);
    std::optional<qint64> delayOf(const Row &row) const;
    bool isGroupMember(const Proxy &proxy) const;

    ProviderContainer &m_container;
    std::optional<Group> m_group;
    QList<Row> m_rows;
    QHash<QString, int> m_rowOf;
    std::optional<QString> m_selected;
    std::optional<QString> m_chosen;
    std::optional<QString> m_autoLineInUse;
    QString m_defaultTestUrl;
    // The results under the default test URL as last taken.
    QMap<QString, std::optional<qint64>> m_delays;
    int m_running = 0;
    QElapsedTimer m_clock;
    std::optional<qint64> m_lastDelayChangeAt;
    QPointer<LineInUse> m_lineInUse;

    std::vector<Subscription> m_always;
    std::vector<Subscription> m_ofGroup;
    std::vector<Subscription> m_ofGroupMembers;
};
