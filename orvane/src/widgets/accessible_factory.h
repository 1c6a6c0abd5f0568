#pragma once

// How a painted element tells assistive technology what it is: `Interface` (a QAccessibleInterface built on the
// widget) answers for every widget of class `Widget`. The element registers it from its constructor, so the
// interface is in place before anything asks for it; the factory is installed once per class.
//
//     registerAccessibleInterface<CommonTabBar, CommonTabBarAccessible>();

#include <QAccessible>
#include <QLatin1StringView>

template <class Widget, class Interface>
void registerAccessibleInterface()
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString &key, QObject *object) -> QAccessibleInterface * {
            if (key != QLatin1StringView(Widget::staticMetaObject.className()))
                return nullptr;
            return new Interface(static_cast<Widget *>(object));
        });
        return true;
    }();
    Q_UNUSED(installed);
}
