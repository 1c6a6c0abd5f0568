/*
 * Answers assistive technology for a ListItem by reading the tile at each query: the role and
 * checked state come from the delegate's type and values, the name and description from the title
 * and subtitle labels, and the press action is the tile's own tap. A new delegate from setDelegate
 * shows at the next query.
 */
#include "widgets/list_item_accessible.h"

#include "widgets/list_item.h"

#include <QLabel>

ListItemAccessible::ListItemAccessible(ListItem *item) : PressableAccessible(item) {}

ListItem *ListItemAccessible::item() const
{
    // object() is the ListItem the constructor was given.
    return static_cast<ListItem *>(object());
}

QAccessible::Role ListItemAccessible::role() const
{
    const ListItemDelegate &delegate = item()->delegate();
    if (std::holds_alternative<SwitchDelegate>(delegate))
        return QAccessible::CheckBox;
    if (std::holds_alternative<RadioDelegate>(delegate))
        return QAccessible::RadioButton;
    return item()->isTappable() ? QAccessible::Button : QAccessible::ListItem;
}

QString ListItemAccessible::text(QAccessible::Text t) const
{
    // Looks the labels up by the object names ListItem gives them. Any accessible name set on the
    // tile skips the lookup for both name and description.
    const char *part = t == QAccessible::Name ? "itemTitle" : t == QAccessible::Description ? "itemSubtitle" : nullptr;
    if (part && item()->accessibleName().isEmpty()) {
        if (const auto *label = item()->findChild<QLabel *>(QLatin1StringView(part)))
            return label->text();
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State ListItemAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    const ListItemDelegate &delegate = item()->delegate();
    if (const auto *d = std::get_if<SwitchDelegate>(&delegate)) {
        state.checkable = true;
        state.checked = d->value;
    } else if (const auto *d = std::get_if<RadioDelegate>(&delegate)) {
        state.checkable = true;
        // The same rule as the radio mark, so an unset value never reads as checked.
        state.checked = d->value.isValid() && d->value == d->groupValue;
    }
    return state;
}

bool ListItemAccessible::canPress() const
{
    return item()->isTappable();
}

void ListItemAccessible::press() const
{
    item()->tap();
}
