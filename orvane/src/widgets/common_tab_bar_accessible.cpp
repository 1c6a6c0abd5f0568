/*
 * Exposes the segmented control to assistive technology as a tab list whose children are created
 * on demand. `child` registers one segment interface per index with QAccessible and caches the ids
 * in index order; the destructor deletes them. Each segment holds a guarded pointer to the control
 * and its index, and reads its label, screen rectangle and state from the control on every call.
 * Its press action goes to `tapSegment`, so choices go through the control's change callback like
 * any other.
 */
#include "widgets/common_tab_bar_accessible.h"

#include "widgets/common_tab_bar.h"

#include <QPointer>

namespace {

// Has no QObject of its own, so the ids kept by CommonTabBarAccessible are the only handle on it.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    SegmentAccessible(CommonTabBar *bar, int index) : m_bar(bar), m_index(index) {}

    bool isValid() const override
    {
        // The guarded pointer turns null when the control is destroyed, and every query then takes
        // the invalid path.
        return m_bar && m_index < m_bar->segments().size();
    }
    QObject *object() const override
    {
        return nullptr;
    }
    QWindow *window() const override
    {
        return parent() ? parent()->window() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return m_bar ? QAccessible::queryAccessibleInterface(m_bar) : nullptr;
    }
    QAccessibleInterface *child(int) const override
    {
        return nullptr;
    }
    int childCount() const override
    {
        return 0;
    }
    int indexOfChild(const QAccessibleInterface *) const override
    {
        return -1;
    }
    QAccessibleInterface *childAt(int, int) const override
    {
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_bar->segments().at(m_index).label : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Segment boxes are local float rectangles. They are rounded outward to whole pixels and
        // moved to screen coordinates, which accessibility expects.
        const QRect local = m_bar->segmentRect(m_index).toAlignedRect();
        return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override
    {
        return QAccessible::PageTab;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Compared with the owner's value, not the highlighted one, so a thumb drag does not
        // change what is announced as selected.
        const bool selected = m_bar->segments().at(m_index).value == m_bar->selected();
        state.selectable = true;
        state.selected = selected;
        state.focusable = true;
        // Only the selected segment reports focus, matching focusChild on the list.
        state.focused = selected && m_bar->hasFocus();
        state.disabled = !m_bar->isEnabled() || m_bar->isSegmentDisabled(m_index);
        state.invisible = !m_bar->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered; other interface types get null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return {pressAction()};
    }
    void doAction(const QString &name) override
    {
        // The selected segment can be pressed as well, and tapSegment still reports it to the
        // owner.
        if (name == pressAction() && isValid())
            m_bar->tapSegment(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override
    {
        return {};
    }

private:
    QPointer<CommonTabBar> m_bar;
    int m_index;
};

} // namespace

CommonTabBarAccessible::CommonTabBarAccessible(CommonTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

CommonTabBarAccessible::~CommonTabBarAccessible()
{
    // Each segment interface was registered in child, so each id is deleted here with the list.
    for (const QAccessible::Id id : std::as_const(m_segments))
        QAccessible::deleteAccessibleInterface(id);
}

CommonTabBar *CommonTabBarAccessible::bar() const
{
    // object() is the control passed to the constructor.
    return static_cast<CommonTabBar *>(object());
}

int CommonTabBarAccessible::childCount() const
{
    return int(bar()->segments().size());
}

QAccessibleInterface *CommonTabBarAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Fills every missing index up to the one asked for, so position i in m_segments always
    // belongs to segment i. Example: asking first for child 2 creates 0, 1 and 2.
    while (m_segments.size() <= index)
        m_segments.append(
            QAccessible::registerAccessibleInterface(new SegmentAccessible(bar(), int(m_segments.size()))));
    return QAccessible::accessibleInterface(m_segments.at(index));
}

int CommonTabBarAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Only created interfaces are searched; a child from another list gives −1.
    for (int index = 0; index < m_segments.size(); ++index) {
        if (QAccessible::accessibleInterface(m_segments.at(index)) == child)
            return index;
    }
    return -1;
}

QAccessibleInterface *CommonTabBarAccessible::childAt(int x, int y) const
{
    // Points strictly inside a 1 px separator match no segment and give null.
    const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
    for (int index = 0; index < childCount(); ++index) {
        if (bar()->segmentRect(index).contains(local))
            return child(index);
    }
    return nullptr;
}

QAccessibleInterface *CommonTabBarAccessible::focusChild() const
{
    // Without keyboard focus on the control no child is focused; otherwise the selected segment
    // is, if its value is among the segments.
    if (!bar()->hasFocus())
        return nullptr;
    const QList<CommonTabBar::Segment> &segments = bar()->segments();
    for (int index = 0; index < segments.size(); ++index) {
        if (segments.at(index).value == bar()->selected())
            return child(index);
    }
    return nullptr;
}
