#pragma once

// Small painted elements: the chip, the check mark, the input blocker and the circular check box.

#include "enum/enum_table.h"
#include "widgets/press_button.h"

#include <QWidget>

#include <functional>

ORVANE_ENUM(ChipType, action, deletable)

// A compact outlined chip: optional avatar icon, the label with 4 pixels of padding each side, and for a
// deletable chip a close icon that calls the action; an action chip calls it on a click anywhere. A chip with an
// action takes keyboard focus: Space or Enter acts, Delete also deletes.
class CommonChip : public QWidget
{
    Q_OBJECT
public:
    CommonChip(const QString &label, ChipType type, std::function<void()> action, char16_t avatar = 0,
               QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QRect deleteIconRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_label;
    ChipType m_type;
    std::function<void()> m_action;
    char16_t m_avatar;
};

// A check of size 16 with 4 of padding on a circle of the inverse primary.
class SelectIcon : public QWidget
{
    Q_OBJECT
public:
    explicit SelectIcon(QWidget *parent = nullptr);
    QSize sizeHint() const override
    {
        return {24, 24};
    }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The child, shown but deaf to mouse input (clicks, hover, wheel) while not active.
class ActivateBox : public QWidget
{
    Q_OBJECT
public:
    ActivateBox(QWidget *child, bool active, QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const
    {
        return m_active;
    }
    QWidget *child() const
    {
        return m_child;
    }

private:
    QWidget *m_child;
    bool m_active;
};

// A round check box: an outlined circle, filled with the primary colour and a check when on.
class CommonCheckBox : public PressButton
{
    Q_OBJECT
public:
    explicit CommonCheckBox(bool value, QWidget *parent = nullptr);
    QSize sizeHint() const override
    {
        return {40, 40};
    }

protected:
    void paintEvent(QPaintEvent *event) override;
};
