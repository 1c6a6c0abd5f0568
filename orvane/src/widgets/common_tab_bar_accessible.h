#pragma once

// The segmented control as assistive technology reads it: a tab list whose children are its segments, each named
// by its label, selected when it is the control's value, disabled when it cannot be chosen, and with a press
// action that chooses it (reported through the control's change callback, also when it is already selected).

#include <QAccessibleWidget>
#include <QList>

class CommonTabBar;

class CommonTabBarAccessible : public QAccessibleWidget
{
public:
    explicit CommonTabBarAccessible(CommonTabBar *bar);
    ~CommonTabBarAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    CommonTabBar *bar() const;

    // The segments' interfaces, made when first asked for and registered with Qt's accessibility.
    mutable QList<QAccessible::Id> m_segments;
};
