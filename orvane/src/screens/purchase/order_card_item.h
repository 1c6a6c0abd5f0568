#pragma once

// An order's card as the keyboard and assistive technology reach it: a widget over the painted card that paints
// nothing of its own, read as a list item named by the card's words, and holding a pending order's actions
// "取消订单" (text) and "去支付" (tonal) as real buttons at the card's bottom right. Tab and the arrows reach the
// buttons in the cards' order, each with its focus ring; Space or Enter presses one.

#include <QWidget>

class CommonButton;

class OrderCardItem : public QWidget
{
    Q_OBJECT
public:
    enum class Action
    {
        cancel,
        pay
    };

    // `name`: what the card says; `actionable`: the order can be cancelled or paid.
    OrderCardItem(const QString &name, bool actionable, QWidget *parent = nullptr);

    // None for an order without actions.
    CommonButton *button(Action action) const;

Q_SIGNALS:
    void actionRequested(OrderCardItem::Action action);
    // One of its buttons took the focus: the list brings the card into view.
    void focusEntered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CommonButton *m_cancel = nullptr;
    CommonButton *m_pay = nullptr;
};
