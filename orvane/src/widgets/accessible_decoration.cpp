#include "widgets/accessible_decoration.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

constexpr char decorationProperty[] = "orvaneDecoration";

} // namespace

void markAsDecoration(QWidget *widget)
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString &, QObject *object) -> QAccessibleInterface * {
            if (!object->isWidgetType() || !object->property(decorationProperty).toBool())
                return nullptr;
            return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
        });
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(decorationProperty, true);
    // A label reports its text while it is made, which makes its interface: that one reads the glyph. It goes, and
    // the next ask makes the decoration's.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
        made && made->role() != QAccessible::Graphic)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
