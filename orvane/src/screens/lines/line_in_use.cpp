/*
 * Keeps m_value in step with three provider cells: the group's chosen member, its selected member,
 * and the resolved state of the current member. follow picks the member and, when the member
 * changes, moves the resolution subscription to that member's cell. resolve computes the trimmed
 * value and emits changed only when it differs.
 */
#include "screens/lines/line_in_use.h"

#include "providers/group_providers.h"
#include "providers/provider_container.h"

LineInUse::LineInUse(ProviderContainer &container, const QString &groupName, QObject *parent)
    : QObject(parent), m_container(container), m_groupName(groupName)
{
    m_chosen = container.listen(getProxyNameProvider(groupName), [this](const std::optional<QString> &) { follow(); });
    m_selected =
        container.listen(getSelectedProxyNameProvider(groupName), [this](const std::optional<QString> &) { follow(); });
    follow();
}

void LineInUse::follow()
{
    const QString chosen = m_container.read(getProxyNameProvider(m_groupName)).value_or(QString());
    const QString member =
        chosen.isEmpty() ? m_container.read(getSelectedProxyNameProvider(m_groupName)).value_or(QString()) : chosen;
    // The check on isActive also covers the first call, when no resolution subscription exists
    // yet.
    if (member != m_member || !m_resolved.isActive()) {
        m_member = member;
        // The resolution is keyed by the member: a new member is a new cell to follow.
        m_resolved = m_container.listen(realSelectedProxyStateProvider(member),
                                        [this](const SelectedProxyState &) { resolve(); });
    }
    resolve();
}

void LineInUse::resolve()
{
    const QString resolved = m_container.read(realSelectedProxyStateProvider(m_member)).proxyName;
    const QString value = (resolved.isEmpty() ? m_member : resolved).trimmed();
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed();
}
