/*
 * Paints each purchase order as a rounded card and measures it so that sizeHint and paint agree.
 * The first text, the trade number, is cut to one line beside the status chip. Each later text
 * from lines() is wrapped by WrappedText to the card's inner width, the last one (the creation
 * time) in the small style. sizeHint adds the padding, the first line's fixed height, a button row
 * for orders OrderListModel reports as actionable, the gap under the card and each wrapped text's
 * height. Every index must come from an OrderListModel, since orderAt casts its model to one.
 */
#include "screens/purchase/order_card_delegate.h"

#include "screens/purchase/order_list_model.h"
#include "screens/purchase/order_texts.h"
#include "screens/purchase/purchase_pricing.h"
#include "widgets/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr int kLineHeight = 22; // of a line of text, its spacing included
// The button row: 12 px of space above a button of kButtonHeight.
constexpr int kButtonRow = 12 + OrderCardDelegate::kButtonHeight;
constexpr int kChipGap = 8;
constexpr int kCardGap = 8;     // below each card
constexpr int kListMargin = 16; // beside each card

const BffOrder &orderAt(const QModelIndex &index)
{
    return static_cast<const OrderListModel *>(index.model())->order(index.row());
}

QRect cardRectOf(const QRect &itemRect)
{
    // Takes the list margin off both sides and the card gap off the bottom: an item 400 by 200
    // gives a card 368 by 192.
    return itemRect.adjusted(kListMargin, 0, -kListMargin, -kCardGap);
}

QFont chipFont()
{
    QFont font = Theme::current().text(TypeRole::labelMedium).font;
    font.setBold(true);
    return font;
}

int chipWidthOf(const BffOrder &order)
{
    // The bold status text plus 8 px on each side.
    return QFontMetrics(chipFont()).horizontalAdvance(OrderTexts::statusText(order.status)) + 16;
}

// A line after the first: the creation time small, the others in the body style.
QFont fontOfLine(int line, int count)
{
    return Theme::current().text(line == count - 1 ? TypeRole::bodySmall : TypeRole::bodyMedium).font;
}

// A wrapped line's text laid out to `width`: at word boundaries, anywhere within a word longer than the width.
struct WrappedText
{
    WrappedText(const QString &text, const QFont &font, int width) : layout(text, font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // std::max keeps the width at 1 px or more when the card is narrower than its padding.
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        // One line takes the height of the card's line rhythm; more take theirs on top.
        const double extra = kLineHeight - QFontMetricsF(font).height();
        height = std::max(kLineHeight, int(std::ceil(y + extra)));
    }

    QTextLayout layout;
    int height = kLineHeight;
};

// The width the wrapped lines have in a card of an item of `itemWidth`.
int textWidthOf(int itemWidth)
{
    // An item 400 px wide gives 368 - 2 * kPadding.
    return cardRectOf(QRect(0, 0, itemWidth, 1)).width() - 2 * OrderCardDelegate::kPadding;
}

int itemWidthOf(const QStyleOptionViewItem &option)
{
    // The viewport's width is used when the option's widget is an item view, so the measured wrap
    // follows the viewport's current width; otherwise the option's own rectangle.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

// The first text is always the trade number and the last always the creation time; only the plan
// line is optional, so there are four or five texts, and fontOfLine depends on the last being the
// time. A missing trade number shows a dash.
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

QSize OrderCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const BffOrder &order = orderAt(index);
    const int width = itemWidthOf(option);
    const QStringList texts = lines(order);
    // The first text counts once as kLineHeight because paint elides it to one line; the loop adds
    // only the wrapped texts from index 1.
    int height = 2 * kPadding + kLineHeight + (OrderListModel::isActionable(order) ? kButtonRow : 0) + kCardGap;
    for (int line = 1; line < texts.size(); ++line)
        height += WrappedText(texts[line], fontOfLine(line, int(texts.size())), textWidthOf(width)).height;
    return QSize(width, height);
}

void OrderCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &) const
{
    // An editor covers the card, not the whole item, so the margins and the gap stay outside it.
    editor->setGeometry(cardRectOf(option.rect));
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
    const int chipWidth = chipWidthOf(order);
    // right() is left + width - 1, hence the +1: the chip's right edge meets the card's inner
    // padding exactly.
    const QRect chip(card.right() - kPadding - chipWidth + 1, card.top() + kPadding, chipWidth, kLineHeight);
    QColor chipFill = OrderTexts::statusColor(order.status);
    chipFill.setAlphaF(0.2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(chipFill);
    painter->drawRoundedRect(chip, 8, 8);
    painter->setFont(chipFont());
    painter->setPen(OrderTexts::statusColor(order.status));
    painter->drawText(chip, Qt::AlignCenter, OrderTexts::statusText(order.status));

    // The trade number on one line beside the chip, cut with an ellipsis.
    const QStringList texts = lines(order);
    const QFont body = Theme::current().text(TypeRole::bodyMedium).font;
    // The trade number's width ends kChipGap before the chip.
    const QRect first(card.left() + kPadding, card.top() + kPadding, chip.left() - kChipGap - card.left() - kPadding,
                      kLineHeight);
    painter->setFont(body);
    painter->setPen(scheme.onSurface);
    painter->drawText(first, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(body).elidedText(texts.first(), Qt::ElideRight, first.width()));

    // The others wrapped, each starting where the one before it ended.
    const int width = textWidthOf(option.rect.width());
    // bottom() is top + height - 1, so the wrapped texts start just below the first line.
    int y = first.bottom() + 1;
    for (int line = 1; line < texts.size(); ++line) {
        const bool last = line == texts.size() - 1;
        const QFont font = fontOfLine(line, int(texts.size()));
        const WrappedText wrapped(texts[line], font, width);
        // Moves the text down by half of the line slot the font leaves empty, the same `extra`
        // that WrappedText added to the measured height.
        const double top = y + (kLineHeight - QFontMetricsF(font).height()) / 2;
        painter->setPen(last ? scheme.onSurfaceVariant : scheme.onSurface);
        wrapped.layout.draw(painter, QPointF(card.left() + kPadding, top));
        y += wrapped.height;
    }
    painter->restore();
}
