#pragma once

// The accessibility tree of a widget as assistive technology reads it (in-process, through Qt's QAccessible
// interfaces, which the Linux accessibility bus serves): every node's role, name and state, depth first.

#include <QAccessible>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <algorithm>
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

// The shown nodes whose name or description carries markup (the tags of a rich-text tool tip) or a private-use
// character (an icon font's glyph), as "<object name>: <text>".
inline QStringList markedUpTexts(const QList<AccessibleNode> &tree)
{
    static const QRegularExpression tag(QStringLiteral("<\\s*/?\\s*[A-Za-z][^<>]*>"));
    const auto hasGlyph = [](const QString &text) {
        const QList<uint> points = text.toUcs4();
        return std::any_of(points.begin(), points.end(),
                           [](uint point) { return QChar::category(char32_t(point)) == QChar::Other_PrivateUse; });
    };
    QStringList found;
    for (const AccessibleNode &node : tree) {
        if (node.state.invisible)
            continue;
        for (const QAccessible::Text part : {QAccessible::Name, QAccessible::Description}) {
            const QString text = node.interface->text(part);
            if (text.contains(tag) || hasGlyph(text))
                found << (node.interface->object() ? node.interface->object()->objectName() : QStringLiteral("?")) +
                             QStringLiteral(": ") + text;
        }
    }
    return found;
}
