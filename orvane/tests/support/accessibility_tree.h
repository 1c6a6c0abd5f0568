#pragma once

// The accessibility tree of a widget as assistive technology reads it (in-process, through Qt's QAccessible
// interfaces, which the Linux accessibility bus serves): every node's role, name and state, depth first.

#include <QAccessible>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

struct AccessibleNode
{
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
    QAccessibleInterface *interface;
};

inline QList<AccessibleNode> accessibleTree(QWidget *root)
{
    QList<AccessibleNode> nodes;
    QList<QAccessibleInterface *> open{QAccessible::queryAccessibleInterface(root)};
    // Bounded: a tree this size is far beyond any screen's.
    while (!open.isEmpty() && nodes.size() < 20000) {
        QAccessibleInterface *node = open.takeFirst();
        if (!node || !node->isValid())
            continue;
        nodes.append({node->role(), node->text(QAccessible::Name), node->state(), node});
        QList<QAccessibleInterface *> children;
        for (int index = 0; index < node->childCount(); ++index)
            children.append(node->child(index));
        open = children + open;
    }
    return nodes;
}

// The first node of `role` named `name`.
inline std::optional<AccessibleNode> accessibleNode(const QList<AccessibleNode> &tree, QAccessible::Role role,
                                                    const QString &name)
{
    for (const AccessibleNode &node : tree) {
        if (node.role == role && node.name == name)
            return node;
    }
    return std::nullopt;
}

// How a missing node reads in a failure: the named nodes that are there.
inline QString describeAccessibleTree(const QList<AccessibleNode> &tree)
{
    QStringList lines;
    for (const AccessibleNode &node : tree) {
        if (!node.name.isEmpty())
            lines << QStringLiteral("%1 \"%2\"").arg(int(node.role), 0, 16).arg(node.name);
    }
    return lines.join(QLatin1Char('\n'));
}

// The shown buttons assistive technology reads without a name (an icon button whose tool tip is missing), by their
// object names.
inline QStringList unnamedButtons(const QList<AccessibleNode> &tree)
{
    QStringList unnamed;
    for (const AccessibleNode &node : tree) {
        if (node.role == QAccessible::Button && !node.state.invisible && node.name.trimmed().isEmpty())
            unnamed << (node.interface->object() ? node.interface->object()->objectName() : QStringLiteral("?"));
    }
    return unnamed;
}
