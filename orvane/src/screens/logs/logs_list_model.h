#pragma once

// The lines the logs page shows, oldest first. A new list that continues the shown one (lines added at the end,
// the oldest dropped by the log list's capacity) reaches the view as removed and inserted rows, so that a long list
// is never laid out anew while lines arrive; any other change (a new filter) resets it.

#include "models/log.h"

#include <QAbstractListModel>

class LogsListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        LevelRole = Qt::UserRole + 1, // the level's name
        TimeRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Qt::DisplayRole: the payload.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setLines(QList<Log> lines);
    const QList<Log> &lines() const
    {
        return m_lines;
    }
    const Log &lineAt(int row) const
    {
        return m_lines[row];
    }

private:
    QList<Log> m_lines;
};
