/*
 * Puts a keyboard-reachable widget over one painted order card. The constructor names it for
 * assistive technology. For an actionable order only, it adds the cancel and pay buttons in a
 * bottom-right row, and their clicks become actionRequested. The buttons' focus-ins become
 * focusEntered through the event filter.
 */
#include "screens/purchase/order_card_item.h"

#include "screens/purchase/order_card_delegate.h"
#include "screens/purchase/order_list_accessible.h"
#include "widgets/accessible_factory.h"
#include "widgets/common_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

OrderCardItem::OrderCardItem(const QString &name, bool actionable, QWidget *parent) : QWidget(parent)
{
    registerAccessibleInterface<OrderCardItem, OrderCardItemAccessible>();
    setAccessibleName(name);
    // Without actions the item has no layout and no buttons, so button() returns null for both.
    if (!actionable)
        return;
    m_cancel = new CommonButton(QStringLiteral("取消订单"), CommonButton::Kind::text);
    m_cancel->setObjectName(QStringLiteral("cancelOrderAction"));
    m_pay = new CommonButton(QStringLiteral("去支付"), CommonButton::Kind::tonal);
    m_pay->setObjectName(QStringLiteral("payOrderAction"));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (auto [button, action] : {std::pair(m_cancel, Action::cancel), std::pair(m_pay, Action::pay)}) {
        button->setFixedHeight(OrderCardDelegate::kButtonHeight);
        button->installEventFilter(this);
        connect(button, &QAbstractButton::clicked, this, [this, action] { Q_EMIT actionRequested(action); });
        row->addWidget(button);
    }
    auto *column = new QVBoxLayout(this);
    const int padding = OrderCardDelegate::kPadding;
    // The margins equal the delegate's padding, so the buttons land inside the action row the
    // delegate keeps at the card's bottom.
    column->setContentsMargins(padding, padding, padding, padding);
    column->addStretch(1);
    column->addLayout(row);
}

CommonButton *OrderCardItem::button(Action action) const
{
    return action == Action::cancel ? m_cancel : m_pay;
}

bool OrderCardItem::eventFilter(QObject *watched, QEvent *event)
{
    // Only the two buttons are filtered, so any FocusIn here is a button's; the event still goes
    // on to the button.
    if (event->type() == QEvent::FocusIn)
        Q_EMIT focusEntered();
    return QWidget::eventFilter(watched, event);
}
