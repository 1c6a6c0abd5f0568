#pragma once

// The line a group really uses, as the dashboard shows it: the member the user chose for the group, else the
// member the group has selected, followed through nested groups; the resolved name, else that member, trimmed;
// empty when the group has none. Follows the cells it depends on and tells of every change.

#include "providers/subscription.h"

#include <QObject>
#include <QString>

class ProviderContainer;

class LineInUse : public QObject
{
    Q_OBJECT

public:
    LineInUse(ProviderContainer &container, const QString &groupName, QObject *parent = nullptr);

    QString value() const
    {
        return m_value;
    }
    // The member the group's line is resolved from: the user's choice, else the group's selection.
    QString member() const
    {
        return m_member;
    }

Q_SIGNALS:
    void changed();

private:
    void follow();
    void resolve();

    ProviderContainer &m_container;
    QString m_groupName;
    QString m_member;
    QString m_value;
    Subscription m_chosen;
    Subscription m_selected;
    Subscription m_resolved;
};
