#include "screens/purchase/order_card_delegate.h"

#include "screens/purchase/order_list_model.h"
#include "screens/purchase/order_texts.h"
#include "screens/purchase/purchase_pricing.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kPadding = 14;
constexpr int kLineHeight = 22;
constexpr int kButtonRow = 44;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 34;
constexpr int kCardGap = 8;     // below each card
constexpr int kListMargin = 16; // beside each card

const BffOrder &orderAt(const QModelIndex &index)
{
    return static_cast<const OrderListModel *>(index.model())->order(index.row());
}

QRect cardRectOf(const QRect &itemRect)
{
    return itemRect.adjusted(kListMargin, 0, -kListMargin, -kCardGap);
}

} // namespace

QStringList OrderCardDelegate::lines(const BffOrder &order)
{
    QStringList texts;
    texts << QStringLiteral("订单号：") + (order.tradeNo.isEmpty() ? QStringLiteral("—") : order.tradeNo);
    texts << QStringLiteral("周期: ") + OrderTexts::periodLabel(order.period);
    if (!order.planName.isEmpty())
        texts << QStringLiteral("套餐: ") + order.planName;
    texts << QStringLiteral("金额: ") + PurchasePricing::formatFenPlain(order.totalAmountFen) + QStringLiteral(" CNY");
    texts << QStringLiteral("下单时间：") + OrderTexts::timestamp(order.createdAt);
    return texts;
}

QRect OrderCardDelegate::actionRect(const QRect &itemRect, Action action)
{
    const QRect cardRect = cardRectOf(itemRect);
    const int top = cardRect.bottom() - kPadding - kButtonHeight + 1;
    const int payLeft = cardRect.right() - kPadding - kButtonWidth + 1;
    const int left = action == Action::pay ? payLeft : payLeft - 8 - kButtonWidth;
    return QRect(left, top, kButtonWidth, kButtonHeight);
}

QSize OrderCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const BffOrder &order = orderAt(index);
    const int height = 2 * kPadding + int(lines(order).size()) * kLineHeight +
                       (OrderListModel::isActionable(order) ? kButtonRow : 0) + kCardGap;
    return QSize(option.rect.width(), height);
}

void OrderCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const BffOrder &order = orderAt(index);
    const ColorScheme &scheme = Theme::current().scheme();
    const QRect card = cardRectOf(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(scheme.outlineVariant, 1));
    painter->setBrush(scheme.surfaceContainerLow);
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

    // The status chip at the right of the first line.
    QFont chipFont = Theme::current().text(TypeRole::labelMedium).font;
    chipFont.setBold(true);
    const QString status = OrderTexts::statusText(order.status);
    const int chipWidth = QFontMetrics(chipFont).horizontalAdvance(status) + 16;
    const QRect chip(card.right() - kPadding - chipWidth + 1, card.top() + kPadding, chipWidth, kLineHeight);
    QColor chipFill = OrderTexts::statusColor(order.status);
    chipFill.setAlphaF(0.2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(chipFill);
    painter->drawRoundedRect(chip, 8, 8);
    painter->setFont(chipFont);
    painter->setPen(OrderTexts::statusColor(order.status));
    painter->drawText(chip, Qt::AlignCenter, status);

    const QStringList texts = lines(order);
    QFont body = Theme::current().text(TypeRole::bodyMedium).font;
    QFont small = Theme::current().text(TypeRole::bodySmall).font;
    int y = card.top() + kPadding;
    for (int line = 0; line < texts.size(); ++line) {
        const bool first = line == 0;
        const bool last = line == texts.size() - 1;
        const int right = first ? chip.left() - 8 : card.right() - kPadding;
        const QRect textRect(card.left() + kPadding, y, right - card.left() - kPadding, kLineHeight);
        painter->setFont(last ? small : body);
        painter->setPen(last ? scheme.onSurfaceVariant : scheme.onSurface);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(painter->font()).elidedText(texts[line], Qt::ElideRight, textRect.width()));
        y += kLineHeight;
    }

    if (OrderListModel::isActionable(order)) {
        QFont label = Theme::current().text(TypeRole::labelLarge).font;
        painter->setFont(label);
        const QRect cancel = actionRect(option.rect, Action::cancel);
        painter->setPen(scheme.primary);
        painter->drawText(cancel, Qt::AlignCenter, QStringLiteral("取消订单"));
        const QRect pay = actionRect(option.rect, Action::pay);
        painter->setPen(Qt::NoPen);
        painter->setBrush(scheme.secondaryContainer);
        painter->drawRoundedRect(pay, kButtonHeight / 2.0, kButtonHeight / 2.0);
        painter->setPen(scheme.onSecondaryContainer);
        painter->drawText(pay, Qt::AlignCenter, QStringLiteral("去支付"));
    }
    painter->restore();
}

bool OrderCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || !OrderListModel::isActionable(orderAt(index)))
        return false;
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    for (Action action : {Action::cancel, Action::pay}) {
        if (actionRect(option.rect, action).contains(at)) {
            Q_EMIT actionRequested(index.row(), action);
            return true;
        }
    }
    return false;
}
