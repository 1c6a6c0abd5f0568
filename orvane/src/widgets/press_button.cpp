/*
 * Sends an unmodified Enter key through the base button's Space handling, so both keys press and
 * click the button in the same way.
 */
#include "widgets/press_button.h"

#include <QKeyEvent>

namespace {

bool isEnter(const QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Any modifier except the keypad flag (Shift+Enter, for example) rules the key out and leaves
    // it to the default handler.
    return enter && !(event->modifiers() & ~Qt::KeypadModifier);
}

// The same key stroke as Space, so that Enter follows Space's every rule (auto-repeat, down state, release).
QKeyEvent asSpace(const QKeyEvent *event)
{
    return QKeyEvent(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), event->isAutoRepeat(),
                     ushort(event->count()));
}

} // namespace

void PressButton::keyPressEvent(QKeyEvent *event)
{
    if (!isEnter(event))
        return QAbstractButton::keyPressEvent(event);
    QKeyEvent space = asSpace(event);
    QAbstractButton::keyPressEvent(&space);
    // Copying the synthetic event's acceptance back tells Qt whether the button used the key, so
    // an ignored Enter still goes on to the parent.
    event->setAccepted(space.isAccepted());
}

void PressButton::keyReleaseEvent(QKeyEvent *event)
{
    if (!isEnter(event))
        return QAbstractButton::keyReleaseEvent(event);
    QKeyEvent space = asSpace(event);
    QAbstractButton::keyReleaseEvent(&space);
    event->setAccepted(space.isAccepted());
}
