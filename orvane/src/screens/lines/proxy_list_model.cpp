/*
 * Presents the first group of the filtered groups state as a flat list of its member lines, one
 * Row per line, with roles for the display text, delay, description, selection, computed mark and
 * delay switch. Listeners in m_always live as long as the model. setGroups renews the per-group
 * listeners when the group's name or test URL changes, and takeMembers rebuilds the rows and the
 * per-member listeners. Plain lines take delays from the delay map for the real test URL, while
 * members that are groups take them from their own delay cells. Each delay change can start a fade
 * timed by m_clock. m_rowOf maps names to row positions and is rebuilt whenever m_rows changes.
 */
#include "screens/lines/proxy_list_model.h"

#include "app/groups_refresh.h"
#include "enum/enum_ext.h"
#include "providers/app_state_providers.h"
#include "providers/group_providers.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "screens/lines/line_in_use.h"
#include "screens/lines/proxy_card.h"
#include "widgets/animated_boxes.h"

#include <QSet>

#include <tuple>

// The clock starts first because delay switches measure against it. The groups listener fires
// immediately, so the rows exist once construction ends.
ProxyListModel::ProxyListModel(ProviderContainer &container, QObject *parent)
    : QAbstractListModel(parent), m_container(container)
{
    m_clock.start();
    m_always.push_back(container.listen(
        filterGroupsStateProvider(QString()), [this](const GroupsState &state) { setGroups(state.value); },
        FireImmediately::yes));
    m_always.push_back(container.listen(delayDataSourceProvider, [this](const DelayMap &) { takeDelayResults(); }));
    m_always.push_back(container.listen(isStartProvider, [this](bool) { refreshAutoText(); }));
    m_always.push_back(container.listen(select(networkDetectionProvider, &NetworkDetectionState::isReachable),
                                        [this](bool) { refreshAutoText(); }));
}

ProxyListModel::~ProxyListModel() = default;

int ProxyListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: valid parents have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProxyListModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range rows give an empty variant instead of reading past m_rows.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // The display text is built lazily and cached in the row. It is reset when the row's proxy
        // or the automatic entry's line in use changes. Only the automatic entry gets the line in
        // use.
        if (!row.nameText) {
            const bool automatic = row.proxy.name == ProxiesControllerExt::brandDefaultProxy;
            row.nameText = ProxyCard::nameText(row.proxy.name, automatic ? m_autoLineInUse : std::nullopt);
        }
        return *row.nameText;
    case NameRole:
        return row.proxy.name;
    case TypeRole:
        return row.proxy.type;
    case DelayRole:
        // A missing delay returns an invalid variant, which the delegate reads as no delay.
        return row.delay ? QVariant(*row.delay) : QVariant();
    case DescriptionRole:
        return row.description;
    case SelectedRole:
        return m_selected == row.proxy.name;
    case ComputedMarkRole:
        // The mark shows only in groups of a computed-selection type, and only on the row whose
        // name matches the chosen line.
        return m_group && GroupTypeExtension::isComputedSelected(m_group->type) && m_chosen == row.proxy.name;
    case PreviousDelayRole:
        return row.previousDelay ? QVariant(*row.previousDelay) : QVariant();
    case DelaySwitchRole:
        // A row that has never switched reports 1.0, which means settled. Otherwise the result is
        // the elapsed share of the fade duration, capped at 1; for example, halfway through the
        // duration gives 0.5.
        if (!row.delayChangedAt)
            return 1.0;
        return std::min(1.0, double(m_clock.elapsed() - *row.delayChangedAt) / FadeThroughBox::durationMs);
    default:
        return {};
    }
}

void ProxyListModel::setGroups(const QList<Group> &groups)
{
    std::optional<Group> next;
    if (!groups.isEmpty())
        next = groups.first();
    // A group appearing or disappearing, or a change of name or test URL, counts as another group
    // and renews the group's listeners. A change of type alone does not.
    const bool otherGroup = !next || !m_group || next->name != m_group->name || next->testUrl != m_group->testUrl;
    const bool typeChanged = next && m_group && next->type != m_group->type;
    // m_group is set before followGroup and takeMembers because both read it.
    m_group = next;
    if (otherGroup)
        followGroup();
    takeMembers(next ? next->all : QList<Proxy>());
    // ComputedMarkRole depends on the group type, so a type change repaints every row's mark.
    if (typeChanged && !m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {ComputedMarkRole});
    // groupChanged goes out last, after the rows and listeners match the new group.
    if (otherGroup)
        Q_EMIT groupChanged();
}

// There are three outcomes: the same lines in the same order change nothing, the same lines in a
// new order are a layout change, and anything else is a reset.
void ProxyListModel::takeMembers(const QList<Proxy> &members)
{
    QSet<QString> memberNames;
    memberNames.reserve(members.size());
    for (const Proxy &member : members)
        memberNames.insert(member.name);
    // Lines listed twice are never taken for a reordering: such a list is reset.
    bool sameLines =
        members.size() == m_rows.size() && memberNames.size() == members.size() && m_rowOf.size() == m_rows.size();
    for (qsizetype i = 0; sameLines && i < members.size(); ++i)
        sameLines = m_rowOf.contains(members[i].name) && m_rows[m_rowOf.value(members[i].name)].proxy == members[i];
    if (sameLines) {
        bool sameOrder = true;
        for (qsizetype i = 0; sameOrder && i < members.size(); ++i)
            sameOrder = m_rows[i].proxy.name == members[i].name;
        if (sameOrder)
            return;
        // The same lines sorted anew (by delay, by name): a layout change keeps the view and its selection.
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Persistent indexes are remembered by line name before the rows move, then pointed at
        // each name's new row.
        const QModelIndexList before = persistentIndexList();
        QStringList beforeNames;
        beforeNames.reserve(before.size());
        for (const QModelIndex &old : before)
            beforeNames.append(m_rows[old.row()].proxy.name);
        QList<Row> rows;
        rows.reserve(members.size());
        for (const Proxy &member : members)
            rows.append(std::move(m_rows[m_rowOf.value(member.name)]));
        m_rows = std::move(rows);
        m_rowOf.clear();
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            m_rowOf.insert(m_rows[i].proxy.name, int(i));
        QModelIndexList after;
        after.reserve(before.size());
        for (const QString &name : std::as_const(beforeNames))
            after.append(index(m_rowOf.value(name)));
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    beginResetModel();
    QHash<QString, Row> previous;
    for (Row &row : m_rows)
        previous.insert(row.proxy.name, std::move(row));
    m_rows.clear();
    m_rows.reserve(members.size());
    m_rowOf.clear();
    m_rowOf.reserve(members.size());
    for (const Proxy &member : members) {
        // take returns a default Row for a new name. For a duplicate name, the second occurrence
        // also gets a default Row because the first took the old one.
        Row row = previous.take(member.name);
        // Unchanged lines keep their description, which may come from a description cell. Changed
        // or new lines fall back to their type and a fresh name text.
        if (row.proxy != member) {
            row.proxy = member;
            row.description = member.type;
            row.nameText.reset();
        }
        // With duplicate names, m_rowOf keeps the last position of each name.
        m_rowOf.insert(member.name, int(m_rows.size()));
        m_rows.append(std::move(row));
    }
    endResetModel();
    // After a reset, the member cells are followed again and delays are read without animation,
    // since the view was rebuilt anyway.
    followGroupMembers();
    refreshDelays(false);
}

void ProxyListModel::followGroup()
{
    // The previous group's listener handles and line-in-use object go before the new group's are
    // made.
    m_ofGroup.clear();
    delete m_lineInUse;
    if (!m_group) {
        m_selected.reset();
        m_chosen.reset();
        m_autoLineInUse.reset();
        return;
    }
    const QString name = m_group->name;
    // The test URL listener fires immediately, so m_defaultTestUrl is set and delays are read at
    // once without a fade.
    m_ofGroup.push_back(m_container.listen(
        realTestUrlProvider(m_group->testUrl),
        [this](const QString &url) {
            m_defaultTestUrl = url;
            refreshDelays(false);
        },
        FireImmediately::yes));
    // Changes to either the selected or the chosen name rerun refreshSelection, which reads both.
    m_ofGroup.push_back(m_container.listen(getSelectedProxyNameProvider(name),
                                           [this](const std::optional<QString> &) { refreshSelection(); }));
    m_ofGroup.push_back(
        m_container.listen(getProxyNameProvider(name), [this](const std::optional<QString> &) { refreshSelection(); }));
    // The line-in-use object is parented to the model. Its changes update the automatic entry's
    // text.
    m_lineInUse = new LineInUse(m_container, name, this);
    connect(m_lineInUse, &LineInUse::changed, this, &ProxyListModel::refreshAutoText);
    refreshSelection();
}

bool ProxyListModel::isGroupMember(const Proxy &proxy) const
{
    // A member is a group when its type string is one of the group type names. The list is built
    // once, on first use.
    static const QStringList groupKinds = GroupTypeExtension::valueList();
    return groupKinds.contains(proxy.type);
}

void ProxyListModel::followGroupMembers()
{
    m_ofGroupMembers.clear();
    if (!m_group)
        return;
    // Members that are groups themselves resolve through the cells; there are few of them. Plain lines read the
    // delay map directly: a cell per line would mean thousands of cells computed again on every result.
    for (const Row &row : std::as_const(m_rows)) {
        if (!isGroupMember(row.proxy))
            continue;
        const QString name = row.proxy.name;
        // Each group member's delay cell is keyed by its name and the group's test URL. Any change
        // rescans every row with a fade.
        m_ofGroupMembers.push_back(m_container.listen(getDelayProvider(std::make_tuple(name, m_group->testUrl)),
                                                      [this](const std::optional<qint64> &) { refreshDelays(true); }));
        m_ofGroupMembers.push_back(m_container.listen(
            getProxyDescProvider(row.proxy),
            [this, name](const QString &description) {
                // The row is looked up by name when the callback runs, because rows may have been
                // reordered since the listener was made.
                const int at = m_rowOf.value(name, -1);
                if (at < 0 || m_rows[at].description == description)
                    return;
                m_rows[at].description = description;
                rowChanged(at, {DescriptionRole});
            },
            FireImmediately::yes));
    }
}

std::optional<qint64> ProxyListModel::delayOf(const Row &row) const
{
    // Group members read their cell. Plain lines read the map for the real test URL, where a
    // missing entry gives nullopt.
    if (isGroupMember(row.proxy) && m_group)
        return m_container.read(getDelayProvider(std::make_tuple(row.proxy.name, m_group->testUrl)));
    return m_container.read(delayDataSourceProvider).value(m_defaultTestUrl).value(row.proxy.name);
}

void ProxyListModel::refreshDelays(bool animate)
{
    // The snapshot replaces m_delays, the baseline that takeDelayResults compares new results
    // against.
    m_delays = m_container.read(delayDataSourceProvider).value(m_defaultTestUrl);
    int running = 0;
    int firstChanged = -1;
    int lastChanged = -1;
    const auto flush = [&] {
        if (firstChanged >= 0)
            Q_EMIT dataChanged(index(firstChanged), index(lastChanged), {DelayRole});
        firstChanged = lastChanged = -1;
    };
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const std::optional<qint64> delay = isGroupMember(row.proxy) ? delayOf(row) : m_delays.value(row.proxy.name);
        // A delay of 0 marks a running test. The count is rebuilt from scratch on every full scan.
        if (delay == std::optional<qint64>(0))
            ++running;
        if (delay == row.delay)
            continue;
        if (animate)
            switchDelay(row, delay);
        else
            row.delay = delay;
        // Consecutive changed rows go out as one range.
        if (lastChanged != i - 1)
            flush();
        if (firstChanged < 0)
            firstChanged = i;
        lastChanged = i;
    }
    flush();
    m_running = running;
}

void ProxyListModel::takeDelayResults()
{
    const QMap<QString, std::optional<qint64>> delays =
        m_container.read(delayDataSourceProvider).value(m_defaultTestUrl);
    // Members that are groups follow their own cells; a list with a name twice is looked at whole.
    if (!m_ofGroupMembers.empty() || m_rowOf.size() != m_rows.size()) {
        refreshDelays(true);
        return;
    }
    // A map sharing the snapshot's data has not changed since the last read.
    if (delays.isSharedWith(m_delays))
        return;
    // Results come one at a time: walking the previous and the new map side by side finds the changed names
    // without a look-up per line.
    QStringList changed;
    auto before = m_delays.cbegin();
    auto after = delays.cbegin();
    // Both maps are sorted by name. A name on only one side, or with different values, is changed.
    // For example, {a:10, b:20} against {a:10, b:30, c:0} gives b and c.
    while (before != m_delays.cend() || after != delays.cend()) {
        if (after == delays.cend() || (before != m_delays.cend() && before.key() < after.key())) {
            changed.append(before.key());
            ++before;
        } else if (before == m_delays.cend() || after.key() < before.key()) {
            changed.append(after.key());
            ++after;
        } else {
            if (before.value() != after.value())
                changed.append(after.key());
            ++before;
            ++after;
        }
    }
    // The snapshot is updated before the rows, so the next result is compared against this one.
    m_delays = delays;
    for (const QString &name : std::as_const(changed)) {
        const int at = m_rowOf.value(name, -1);
        if (at < 0)
            continue;
        Row &row = m_rows[at];
        const std::optional<qint64> delay = delays.value(name);
        if (delay == row.delay)
            continue;
        // The running count is adjusted in place: +1 when the new delay is 0, and −1 when the old
        // one was.
        m_running += int(delay == std::optional<qint64>(0)) - int(row.delay == std::optional<qint64>(0));
        switchDelay(row, delay);
        rowChanged(at, {DelayRole});
    }
}

// Both the old and the new selected and chosen rows are signalled, so the previous card loses its
// selection and mark while the new one gains them. A name can be signalled twice.
void ProxyListModel::refreshSelection()
{
    if (!m_group)
        return;
    const std::optional<QString> selected = m_container.read(getSelectedProxyNameProvider(m_group->name));
    const std::optional<QString> chosen = m_container.read(getProxyNameProvider(m_group->name));
    const std::optional<QString> oldSelected = std::exchange(m_selected, selected);
    const std::optional<QString> oldChosen = std::exchange(m_chosen, chosen);
    for (const std::optional<QString> &name : {oldSelected, selected, oldChosen, chosen}) {
        if (name && m_rowOf.contains(*name))
            rowChanged(m_rowOf.value(*name), {SelectedRole, ComputedMarkRole});
    }
    // The automatic entry's text depends on m_selected, so it is rechecked after every selection
    // change.
    refreshAutoText();
}

void ProxyListModel::refreshAutoText()
{
    std::optional<QString> line;
    const QString automatic = ProxiesControllerExt::brandDefaultProxy;
    // The line in use shows only while running, with the automatic entry selected, the network
    // reachable and a non-empty value. Otherwise the entry shows no line.
    if (m_lineInUse && m_container.read(isStartProvider) && m_selected == automatic &&
        m_container.read(networkDetectionProvider).isReachable && !m_lineInUse->value().isEmpty())
        line = m_lineInUse->value();
    // An unchanged result returns early, so the row is not repainted.
    if (line == m_autoLineInUse)
        return;
    m_autoLineInUse = line;
    const int at = m_rowOf.value(automatic, -1);
    if (at < 0)
        return;
    // The cached text is dropped so data() rebuilds it with the new line. m_autoLineInUse is still
    // updated when the entry is not in the list.
    m_rows[at].nameText.reset();
    rowChanged(at, {Qt::DisplayRole});
}

bool ProxyListModel::isSwitchingDelays() const
{
    // True within one fade duration of the latest switch on any row. The grid uses this to keep
    // its timer at frame rate.
    return m_lastDelayChangeAt && m_clock.elapsed() - *m_lastDelayChangeAt < FadeThroughBox::durationMs;
}

void ProxyListModel::switchDelay(Row &row, std::optional<qint64> delay)
{
    // The old delay becomes the previous one for the fade-out. The timestamp is stored on the row
    // and model-wide for isSwitchingDelays.
    row.previousDelay = std::exchange(row.delay, delay);
    row.delayChangedAt = m_clock.elapsed();
    m_lastDelayChangeAt = row.delayChangedAt;
}

void ProxyListModel::rowChanged(int row, const QList<int> &roles)
{
    // Signals a single row with only the listed roles, so views refresh just what changed.
    Q_EMIT dataChanged(index(row), index(row), roles);
}
