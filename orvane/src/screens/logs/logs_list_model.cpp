#include "screens/logs/logs_list_model.h"

#include "enum/enum_table.h"
#include "widgets/plain_tool_tip.h"

#include <algorithm>

namespace {

// How many lines at the front of `shown` the log list dropped, when `next` continues `shown` after them; none when
// it does not (a filter changed).
std::optional<qsizetype> droppedFront(const QList<Log> &shown, const QList<Log> &next)
{
    if (shown.isEmpty())
        return 0;
    if (next.isEmpty())
        return std::nullopt;
    // Repeated lines can match the first line in many places: a few full comparisons, then a reset is cheaper.
    int comparisons = 0;
    for (qsizetype dropped = 0; dropped < shown.size() && comparisons < 4; ++dropped) {
        if (!(shown[dropped] == next.first()))
            continue;
        ++comparisons;
        const qsizetype kept = shown.size() - dropped;
        if (kept <= next.size() && std::equal(shown.begin() + dropped, shown.end(), next.begin()))
            return dropped;
    }
    return std::nullopt;
}

} // namespace

int LogsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LogsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const Log &line = m_lines[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return line.payload;
    case Qt::ToolTipRole:
        return plainToolTip(line.payload);
    case LevelRole:
        return enumName(line.logLevel);
    case TimeRole:
        return line.dateTime;
    default:
        return {};
    }
}

void LogsListModel::setLines(QList<Log> lines)
{
    const std::optional<qsizetype> dropped = droppedFront(m_lines, lines);
    if (!dropped) {
        beginResetModel();
        m_lines = std::move(lines);
        endResetModel();
        return;
    }
    if (*dropped > 0) {
        beginRemoveRows({}, 0, int(*dropped) - 1);
        m_lines.remove(0, *dropped);
        endRemoveRows();
    }
    if (lines.size() > m_lines.size()) {
        beginInsertRows({}, int(m_lines.size()), int(lines.size()) - 1);
        m_lines = std::move(lines);
        endInsertRows();
    }
}
