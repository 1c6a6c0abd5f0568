/*
 * Paints each proxy as a card and turns clicks into card taps or delay taps. The card is the cell
 * less the grid spacing on the right and bottom. The delay area's place depends on the card type,
 * and its width comes from ProxyCard::delayLook, so paint, paintDelay and editorEvent all agree on
 * where it sits. editorEvent records the pressed item in m_pressed, and paint reads it to draw the
 * pressed look. m_clock sets the running spinner's angle.
 */
#include "views/proxy_card_delegate.h"

#include "app/groups_refresh.h"
#include "views/proxy_card.h"
#include "views/proxy_list_model.h"
#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/emoji_text.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The inset of the name, description and delay from the card's left and right edges.
constexpr double sidePadding = 12;
// The space between delay text, spinner and bolt, and between the delay and the check mark.
constexpr double iconGap = 4;
// The distance of the check mark from the card's top and right edges.
constexpr double markInset = 8;

// The mark's diameter is 4 px more than the small label height, and its check glyph is drawn 4 px
// smaller than the mark.
double markSize()
{
    return Theme::current().measure().labelSmallHeight() + 4;
}

QFont delayFont()
{
    return Theme::current().text(TypeRole::labelSmall).font;
}

// Icon glyphs are square, with a side equal to the small label's line height.
double glyphSize()
{
    return Theme::current().measure().labelSmallHeight();
}

} // namespace

ProxyCardDelegate::ProxyCardDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // Started once; paintDelay turns the elapsed time into the spinner's angle.
    m_clock.start();
}

void ProxyCardDelegate::setCardType(ProxyCardType cardType)
{
    m_cardType = cardType;
}

void ProxyCardDelegate::setCellSize(QSize size)
{
    m_cellSize = size;
}

QSize ProxyCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every item gets the size set by setCellSize, whatever the option or index.
    return m_cellSize;
}

QRectF ProxyCardDelegate::cardRect(const QRect &cell)
{
    // Cells tile with no gaps, so trimming the right and bottom leaves the spacing between
    // neighbours: a 200x60 cell with spacing 8 gives a 192x52 card.
    return QRectF(cell).adjusted(0, 0, -ProxyCard::gridSpacing, -ProxyCard::gridSpacing);
}

double ProxyCardDelegate::delayWidth(const QModelIndex &index) const
{
    // This must mirror what paintDelay draws for each kind; otherwise the tap area and the name's
    // width drift from the drawing.
    const QVariant delay = index.data(ProxyListModel::DelayRole);
    const ProxyCard::DelayLook look =
        ProxyCard::delayLook(delay.isValid() ? std::optional<qint64>(delay.toLongLong()) : std::nullopt,
                             index.data(ProxyListModel::NameRole).toString());
    const double glyph = glyphSize();
    switch (look.kind) {
    case ProxyCard::DelayLook::Kind::untested:
    case ProxyCard::DelayLook::Kind::boltOnly:
        // Just the bolt.
        return glyph;
    case ProxyCard::DelayLook::Kind::running:
        // The spinner, a gap, then the bolt.
        return glyph + iconGap + glyph;
    case ProxyCard::DelayLook::Kind::timeout:
        // The text, a gap, then the bolt.
        return QFontMetricsF(delayFont()).horizontalAdvance(look.text) + iconGap + glyph;
    case ProxyCard::DelayLook::Kind::measured:
        break;
    }
    // A measured delay is its text alone.
    return QFontMetricsF(delayFont()).horizontalAdvance(look.text);
}

QRectF ProxyCardDelegate::delayRect(const QRectF &card, const QModelIndex &index) const
{
    const double width = delayWidth(index);
    // As tall as a glyph or a line of delay text, whichever is taller.
    const double height = std::max(glyphSize(), QFontMetricsF(delayFont()).height());
    if (m_cardType == ProxyCardType::expand) {
        // Under the description, aligned left.
        return {card.left() + sidePadding, card.bottom() - 10 - height, width, height};
    }
    // Other types place the delay at the right, centred vertically. With the mark shown, it moves
    // left by the mark plus a gap: right edge 188 and mark 20 give 164.
    double right = card.right() - sidePadding;
    if (index.data(ProxyListModel::ComputedMarkRole).toBool())
        right -= markSize() + iconGap;
    return {right - width, card.center().y() - height / 2, width, height};
}

void ProxyCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ColorScheme &scheme = Theme::current().scheme();
    const QRectF card = cardRect(option.rect);
    const bool selected = index.data(ProxyListModel::SelectedRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // The pressed look applies only while the press held in m_pressed is this item.
    const bool pressed = m_pressed.isValid() && m_pressed == index;
    CommonCard::paintSurface(*painter, card, Theme::kCardRadius, CommonCardType::plain, selected,
                             {.interacting = hovered || pressed, .hovered = hovered, .pressed = pressed});

    // Pen, brush, font and render hints changed below are restored, so they do not carry over to
    // the next item.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor foreground = CommonCard::foregroundColor(scheme, CommonCardType::plain, selected);
    Measure &measure = Theme::current().measure();
    const double bm = measure.bodyMediumHeight();
    const QFont nameFont = Theme::current().text(TypeRole::bodyMedium).font;
    const QRectF delayArea = delayRect(card, index);
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->setPen(foreground);
    if (m_cardType == ProxyCardType::expand) {
        // Up to two lines at the top across the full padded width, since the expand type puts the
        // delay at the bottom.
        const QRectF nameArea(card.left() + sidePadding, card.top() + 10, card.width() - 2 * sidePadding, 2 * bm);
        paintEmojiText(*painter, nameArea, name, nameFont, 2);
        // The description, small and at 80 % opacity.
        const QFont descFont = Theme::current().text(TypeRole::bodySmall).font;
        const QRectF descArea(nameArea.left(), nameArea.bottom() + 4, nameArea.width(), measure.bodySmallHeight());
        painter->setFont(descFont);
        painter->setPen(ColorExtension::withAlpha(foreground, 204));
        painter->drawText(descArea, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(descFont).elidedText(index.data(ProxyListModel::DescriptionRole).toString(),
                                                             Qt::ElideRight, descArea.width()));
    } else {
        // The min type gets one line and the others two.
        const int lines = m_cardType == ProxyCardType::min ? 1 : 2;
        // The name stops 8 px before the delay area, and the max keeps its width from going
        // negative when the delay fills the card.
        const double nameRight = delayArea.left() - 8;
        const double height = lines * bm;
        const QRectF nameArea(card.left() + sidePadding, card.center().y() - height / 2,
                              std::max(0.0, nameRight - card.left() - sidePadding), height);
        paintEmojiText(*painter, nameArea, name, nameFont, lines);
    }
    // Drawn after the name, in the area computed before the branch.
    paintDelay(*painter, delayArea, index);

    if (index.data(ProxyListModel::ComputedMarkRole).toBool()) {
        const double size = markSize();
        // In the top-right corner, drawn over the card.
        const QRectF mark(card.right() - markInset - size, card.top() + markInset, size, size);
        painter->setPen(Qt::NoPen);
        painter->setBrush(scheme.secondaryContainer);
        painter->drawEllipse(mark);
        painter->setPen(scheme.onSecondaryContainer);
        painter->setFont(Theme::iconFont(size - 4));
        painter->drawText(mark, Qt::AlignCenter, QString(QChar(Icons::check)));
    }
    painter->restore();
}

void ProxyCardDelegate::paintDelay(QPainter &painter, const QRectF &area, const QModelIndex &index) const
{
    const QVariant delay = index.data(ProxyListModel::DelayRole);
    const ProxyCard::DelayLook look =
        ProxyCard::delayLook(delay.isValid() ? std::optional<qint64>(delay.toLongLong()) : std::nullopt,
                             index.data(ProxyListModel::NameRole).toString());
    const QColor primary = Theme::current().scheme().primary;
    const double glyph = glyphSize();
    double x = area.left();
    // Drawn at the current x, so the cases move x before calling it.
    const auto bolt = [&] {
        painter.setPen(primary);
        painter.setFont(Theme::iconFont(glyph));
        painter.drawText(QRectF(x, area.center().y() - glyph / 2, glyph, glyph), Qt::AlignCenter,
                         QString(QChar(Icons::bolt)));
    };
    const auto text = [&] {
        painter.setPen(look.color);
        painter.setFont(delayFont());
        const double width = QFontMetricsF(delayFont()).horizontalAdvance(look.text);
        painter.drawText(QRectF(x, area.top(), width, area.height()), Qt::AlignLeft | Qt::AlignVCenter, look.text);
        // Advances x so that a following bolt sits after the text.
        x += width + iconGap;
    };
    switch (look.kind) {
    case ProxyCard::DelayLook::Kind::untested:
    case ProxyCard::DelayLook::Kind::boltOnly:
        bolt();
        return;
    case ProxyCard::DelayLook::Kind::running: {
        // A quarter arc turning once a second.
        const QRectF circle = QRectF(x, area.center().y() - glyph / 2, glyph, glyph).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(primary, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Elapsed milliseconds modulo 1000 become degrees: 250 ms gives 90. drawArc takes
        // sixteenths of a degree, and the negated start turns the arc clockwise.
        const int start = int(m_clock.elapsed() % 1000 * 360 / 1000);
        painter.drawArc(circle, -start * 16, 270 * 16);
        x += glyph + iconGap;
        bolt();
        return;
    }
    case ProxyCard::DelayLook::Kind::timeout:
        text();
        bolt();
        return;
    case ProxyCard::DelayLook::Kind::measured:
        text();
        return;
    }
}

bool ProxyCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // Only left-button press and release are handled; anything else is left unconsumed.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRectF card = cardRect(option.rect);
    if (event->type() == QEvent::MouseButtonPress) {
        // A press outside the card, in the grid spacing, clears the press and is not consumed.
        m_pressed = card.contains(mouse->position()) ? QPersistentModelIndex(index) : QPersistentModelIndex();
        return m_pressed.isValid();
    }
    // A tap needs press and release on the same item, both inside the card. The release always
    // clears the press.
    const bool tapped = m_pressed.isValid() && m_pressed == index && card.contains(mouse->position());
    m_pressed = QPersistentModelIndex();
    if (!tapped)
        return false;
    const QVariant delay = index.data(ProxyListModel::DelayRole);
    const bool delayTappable =
        ProxyCard::delayLook(delay.isValid() ? std::optional<qint64>(delay.toLongLong()) : std::nullopt,
                             index.data(ProxyListModel::NameRole).toString())
            .tappable;
    // A little room around the delay place: it is small.
    if (delayRect(card, index).adjusted(-4, -4, 4, 4).contains(mouse->position())) {
        if (delayTappable)
            Q_EMIT delayTapped(index);
        // A release on a delay that cannot be tapped is still consumed, so it is not taken as a
        // card tap.
        return true;
    }
    // Anywhere else on the card counts as a tap on the card.
    Q_EMIT cardTapped(index);
    return true;
}
