#pragma once

// The standard controls of list tiles, painted in the theme: the Material 3 switch (52 x 32 track, a thumb of 16
// that grows to 24 when on), the radio mark (20, ring and dot in the primary colour when selected) and the
// divider (one line of the outline variant, indented).

#include "widgets/press_button.h"

#include <QWidget>

class CommonSwitch : public PressButton
{
    Q_OBJECT
public:
    explicit CommonSwitch(bool value, QWidget *parent = nullptr);
    QSize sizeHint() const override
    {
        return {52, 32};
    }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class RadioMark : public PressButton
{
    Q_OBJECT
public:
    explicit RadioMark(bool selected, QWidget *parent = nullptr);
    QSize sizeHint() const override
    {
        return {32, 32};
    }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(int indent = 0, QWidget *parent = nullptr);
    // Transparent dividers only keep their height as space.
    void setTransparent(bool transparent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_indent;
    bool m_transparent = false;
};
