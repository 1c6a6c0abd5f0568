#pragma once

// The base of the kit's painted buttons: a focused one takes Enter (Return or the keypad's) as it takes Space,
// held down while the key is and clicked when it is let go, as a desktop user expects of any button.

#include <QAbstractButton>

class PressButton : public QAbstractButton
{
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};
