/*
 * Paints each row of the line list as a card and turns left-button presses and releases into tap
 * signals. paint takes one of two paths. A card at rest is drawn once into QPixmapCache, over a
 * shared resting-surface pixmap, under a key built from everything it shows. A hovered, pressed,
 * testing or switching card is painted live through paintCard on every call. paintContent lays out
 * the name, the description, the delay and the check mark. delayRectFor places the delay by card
 * type and mark, and editorEvent reuses that same rectangle to tell a delay tap from a card tap.
 * m_pressed pairs a release with its press, and m_clock turns the running arc.
 */
#include "screens/lines/proxy_card_delegate.h"

#include "app/groups_refresh.h"
#include "screens/lines/proxy_card.h"
#include "screens/lines/proxy_list_model.h"
#include "widgets/animated_boxes.h"
#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/emoji_text.h"
#include "widgets/focus_ring.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

#include <functional>

namespace {

// Horizontal inset of the name and the delay from the card's left and right edges.
constexpr double sidePadding = 12;
// Space between the parts of the delay (text, arc, bolt), and between the delay and the check
// mark.
constexpr double iconGap = 4;
// Distance of the check mark from the card's top and right edges.
constexpr double markInset = 8;

// An unset DelayRole means no result and becomes nullopt. Any stored value comes back as it is,
// including 0, which paint treats as a test in progress.
std::optional<qint64> delayOf(const QModelIndex &index)
{
    const QVariant delay = index.data(ProxyListModel::DelayRole);
    return delay.isValid() ? std::optional<qint64>(delay.toLongLong()) : std::nullopt;
}

// The look comes from the delay and the raw line name (NameRole), not from the display text, which
// can carry extra text.
ProxyCard::DelayLook lookOf(const QModelIndex &index)
{
    return ProxyCard::delayLook(delayOf(index), index.data(ProxyListModel::NameRole).toString());
}

// The pixmap cached under the key, painted by paint on a transparent pixmap of the size when it is not there.
QPixmap cachedPixmap(const QString &key, const QSizeF &size, qreal ratio, const std::function<void(QPainter &)> &paint)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // The pixmap is sized in device pixels, and the ratio makes the painter work in logical
        // units. For example, a 100×40 size at ratio 2 gives a 200×80 pixmap that draws over
        // 100×40.
        pixmap = QPixmap((size * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter);
        painter.end();
        // If the cache later evicts the entry, the next find misses and the pixmap is painted
        // again, so callers never depend on an entry staying.
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// The emoji font draws from compressed bitmaps, slow to draw again and again: a leading emoji (the flag) is drawn
// once per size into the pixmap cache, the rest of the name as text beside it.
void paintNameText(QPainter &painter, const QRectF &area, const QString &text, const QFont &font, int maxLines)
{
    const QList<TextRun> runs = splitEmojiRuns(text);
    // With fewer than two runs, or no emoji in front, the whole text goes to paintEmojiText
    // unchanged. This covers a name that is only an emoji as well as one without a leading flag.
    if (runs.size() < 2 || !runs.first().emoji) {
        paintEmojiText(painter, area, text, font, maxLines);
        return;
    }
    QFont emojiFont = font;
    emojiFont.setFamilies({emojiFontFamily()});
    const QFontMetricsF metrics(emojiFont);
    const QString emoji = runs.first().text;
    // Width is the emoji's advance in the emoji font, and height is the line height of the name
    // font, so the pixmap lines up with the first text line beside it.
    const QSizeF size(metrics.horizontalAdvance(emoji), QFontMetricsF(font).height());
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The key holds the emoji, its size and the screen ratio. A different flag, a font size from
    // another text scale, or another screen therefore each get their own pixmap.
    const QString key =
        QStringLiteral("proxyCardEmoji\x1f%1\x1f%2x%3@%4").arg(emoji).arg(size.width()).arg(size.height()).arg(ratio);
    painter.drawPixmap(area.topLeft(), cachedPixmap(key, size, ratio, [&](QPainter &drawn) {
                           drawn.setFont(emojiFont);
                           drawn.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, emoji);
                       }));
    // The shift is clamped to the area width so the remaining text area never gets a negative
    // width. The rest of the name starts right after the emoji's UTF-16 length.
    const double shift = std::min(area.width(), size.width());
    paintEmojiText(painter, area.adjusted(shift, 0, 0, 0), text.mid(emoji.size()), font, maxLines);
}

// The surface of a card at rest, the same for every card of a size and selection: painted once (an antialiased
// rounded rectangle costs about as much as the rest of a card) and copied under each card painted into the cache.
QPixmap restingSurface(const QSizeF &size, bool selected, qreal ratio)
{
    const ColorScheme &scheme = Theme::current().scheme();
    const std::optional<QColor> border = CommonCard::borderColor(scheme, CommonCardType::plain, selected, false);
    // The key holds the size, the ratio and the resolved background and border colours. A theme
    // change that alters them paints a fresh surface instead of reusing a stale one. A missing
    // border is keyed as 0.
    const QString key = QStringLiteral("proxyCardSurface\x1f%1x%2@%3\x1f%4\x1f%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(CommonCard::backgroundColor(scheme, CommonCardType::plain, selected).rgba())
                            .arg(border ? border->rgba() : 0);
    return cachedPixmap(key, size, ratio, [&](QPainter &painter) {
        // An empty Interaction draws the card with no hover or press tint, as a resting card must
        // look.
        CommonCard::paintSurface(painter, QRectF(QPointF(0, 0), size), Theme::kCardRadius, CommonCardType::plain,
                                 selected, {});
    });
}

// Diameter of the check-mark circle: the small label line height plus 4. The check glyph inside is
// drawn 4 smaller, at the label height.
double markSize()
{
    return Theme::current().measure().labelSmallHeight() + 4;
}

QFont delayFont()
{
    return Theme::current().text(TypeRole::labelSmall).font;
}

// Side of the square that holds the bolt and the running arc.
double glyphSize()
{
    return Theme::current().measure().labelSmallHeight();
}

} // namespace

// The clock starts with the delegate, so the running arc's angle is measured from the delegate's
// creation.
ProxyCardDelegate::ProxyCardDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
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

// Every row gets the same cell size, set through setCellSize, whatever the option or the index.
// The grid's uniform item sizes rely on this.
QSize ProxyCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cellSize;
}

// The cell includes the spacing after the card on the right and at the bottom, and trimming it
// from both gives the card. For example, a 200×60 cell with a spacing of 8 gives a 192×52 card at
// the cell's top left.
QRectF ProxyCardDelegate::cardRect(const QRect &cell)
{
    return QRectF(cell).adjusted(0, 0, -ProxyCard::gridSpacing, -ProxyCard::gridSpacing);
}

// The width must match what paintDelay draws for each kind: one glyph for a bolt alone; arc, gap
// and bolt for a running test; text, gap and bolt for a timeout; and text only for a measured
// delay, which falls through to the last return. With a 16 glyph and a gap of 4, a running test is
// 36 wide.
double ProxyCardDelegate::delayWidth(const ProxyCard::DelayLook &look) const
{
    const double glyph = glyphSize();
    switch (look.kind) {
    case ProxyCard::DelayLook::Kind::untested:
    case ProxyCard::DelayLook::Kind::boltOnly:
        return glyph;
    case ProxyCard::DelayLook::Kind::running:
        return glyph + iconGap + glyph;
    case ProxyCard::DelayLook::Kind::timeout:
        return QFontMetricsF(delayFont()).horizontalAdvance(look.text) + iconGap + glyph;
    case ProxyCard::DelayLook::Kind::measured:
        break;
    }
    return QFontMetricsF(delayFont()).horizontalAdvance(look.text);
}

QRectF ProxyCardDelegate::delayRect(const QRectF &card, const QModelIndex &index) const
{
    return delayRectFor(card, index, lookOf(index));
}

// The look is a parameter so the outgoing look of a delay switch can be placed by its own width.
// The height is the taller of the glyph and the text line, so every kind shares one vertical band.
QRectF ProxyCardDelegate::delayRectFor(const QRectF &card, const QModelIndex &index,
                                       const ProxyCard::DelayLook &look) const
{
    const double width = delayWidth(look);
    const double height = std::max(glyphSize(), QFontMetricsF(delayFont()).height());
    if (m_cardType == ProxyCardType::expand) {
        // Under the description, aligned left.
        return {card.left() + sidePadding, card.bottom() - 10 - height, width, height};
    }
    // Non-expanded cards align the delay right and centre it vertically. When the mark shows, the
    // delay moves left by the mark's size plus a gap.
    double right = card.right() - sidePadding;
    if (index.data(ProxyListModel::ComputedMarkRole).toBool())
        right -= markSize() + iconGap;
    return {right - width, card.center().y() - height / 2, width, height};
}

void ProxyCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRectF card = cardRect(option.rect);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // Only the row that received the press is drawn pressed; the other rows stay at rest.
    const bool pressed = m_pressed.isValid() && m_pressed == index;
    const std::optional<qint64> delay = delayOf(index);
    // A card at rest is painted once into the pixmap cache and then copied: scrolling shows the same cards again
    // and again. Cards in motion (hovered, pressed, testing, switching delays) are painted each time.
    const auto paintFocus = [&] {
        if (option.state.testFlag(QStyle::State_HasFocus) && option.widget && FocusRing::shown(option.widget))
            FocusRing::paint(*painter, card, Theme::kCardRadius);
    };
    // A delay of 0 means a running test whose arc moves every frame, and DelaySwitchRole below 1
    // means a fade in progress. Caching either case would freeze the motion, so these cards are
    // painted live.
    if (hovered || pressed || delay == std::optional<qint64>(0) ||
        index.data(ProxyListModel::DelaySwitchRole).toDouble() < 1) {
        paintCard(*painter, card, index, {.interacting = hovered || pressed, .hovered = hovered, .pressed = pressed});
        paintFocus();
        return;
    }
    const Theme &theme = Theme::current();
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The key holds every value paintContent reads: the display text, the description (for
    // expanded cards only), the delay or "-", the name, the selection, the mark, the size, the
    // ratio, the card type, two scheme colours and the text scale. Any change yields a new key,
    // and old entries stay until the cache evicts them.
    const QString key =
        QStringLiteral("proxyCard\x1f%1\x1f%2\x1f%3\x1f%4\x1f%5\x1f%6\x1f%7x%8@%9\x1f%10/%11/%12/%13")
            .arg(index.data(Qt::DisplayRole).toString(),
                 m_cardType == ProxyCardType::expand ? index.data(ProxyListModel::DescriptionRole).toString()
                                                     : QString(),
                 delay ? QString::number(*delay) : QStringLiteral("-"), index.data(ProxyListModel::NameRole).toString())
            .arg(int(index.data(ProxyListModel::SelectedRole).toBool()))
            .arg(int(index.data(ProxyListModel::ComputedMarkRole).toBool()))
            .arg(card.width())
            .arg(card.height())
            .arg(ratio)
            .arg(int(m_cardType))
            .arg(theme.scheme().primary.rgba())
            .arg(theme.scheme().surface.rgba())
            .arg(theme.textScale());
    // The cached pixmap is card-sized, with its origin at the card's top left. The shared surface
    // goes in first and the content on top.
    painter->drawPixmap(card.topLeft(), cachedPixmap(key, card.size(), ratio, [&](QPainter &cached) {
                            cached.drawPixmap(
                                0, 0,
                                restingSurface(card.size(), index.data(ProxyListModel::SelectedRole).toBool(), ratio));
                            paintContent(cached, QRectF(QPointF(0, 0), card.size()), index);
                        }));
    // Focus is not in the key, so the ring is drawn over the copied pixmap on every paint.
    paintFocus();
}

// Live path: the surface with the hover and press tints of the interaction, then the same content
// as the cached path.
void ProxyCardDelegate::paintCard(QPainter &painter, const QRectF &card, const QModelIndex &index,
                                  CommonCard::Interaction interaction) const
{
    CommonCard::paintSurface(painter, card, Theme::kCardRadius, CommonCardType::plain,
                             index.data(ProxyListModel::SelectedRole).toBool(), interaction);
    paintContent(painter, card, index);
}

void ProxyCardDelegate::paintContent(QPainter &painter, const QRectF &card, const QModelIndex &index) const
{
    const ColorScheme &scheme = Theme::current().scheme();
    const bool selected = index.data(ProxyListModel::SelectedRole).toBool();
    // The save and restore around all the content hand pen, brush, font and render hints back to
    // the caller unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor foreground = CommonCard::foregroundColor(scheme, CommonCardType::plain, selected);
    const QColor surface = CommonCard::backgroundColor(scheme, CommonCardType::plain, selected);
    Measure &measure = Theme::current().measure();
    const double bm = measure.bodyMediumHeight();
    const QFont nameFont = Theme::current().text(TypeRole::bodyMedium).font;
    // The delay area comes first because, on non-expanded cards, the name's right edge depends on
    // the delay's left edge.
    const QRectF delayArea = delayRect(card, index);
    const QString name = index.data(Qt::DisplayRole).toString();
    painter.setPen(foreground);
    if (m_cardType == ProxyCardType::expand) {
        // Expanded cards give the name two body lines from 10 below the top, across the whole
        // padded width.
        const QRectF nameArea(card.left() + sidePadding, card.top() + 10, card.width() - 2 * sidePadding, 2 * bm);
        paintNameText(painter, nameArea, name, nameFont, 2);
        // The description, small and at 80 % opacity.
        const QFont descFont = Theme::current().text(TypeRole::bodySmall).font;
        const QRectF descArea(nameArea.left(), nameArea.bottom() + 4, nameArea.width(), measure.bodySmallHeight());
        painter.setFont(descFont);
        // An alpha of 204 out of 255 gives the 80 % opacity.
        painter.setPen(ColorExtension::withAlpha(foreground, 204));
        painter.drawText(descArea, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(descFont).elidedText(index.data(ProxyListModel::DescriptionRole).toString(),
                                                            Qt::ElideRight, descArea.width()));
    } else {
        // Minimal cards get one name line and the other non-expanded types get two, centred
        // vertically.
        const int lines = m_cardType == ProxyCardType::min ? 1 : 2;
        const double nameRight = delayArea.left() - 8;
        const double height = lines * bm;
        // The name ends 8 before the delay, and its width is clamped to 0 when the delay reaches
        // into the padding. For example, a card at x 0 with the delay at 100 gives a name 80 wide
        // (92 − 0 − 12).
        const QRectF nameArea(card.left() + sidePadding, card.center().y() - height / 2,
                              std::max(0.0, nameRight - card.left() - sidePadding), height);
        paintNameText(painter, nameArea, name, nameFont, lines);
    }
    // The fraction runs from 0 at the delay change to 1 when the switch is over, as reported by
    // the model.
    const double switched = index.data(ProxyListModel::DelaySwitchRole).toDouble();
    if (switched < 1) {
        // The previous delay fades out, then the new one fades in, growing from 92 %.
        const QVariant previous = index.data(ProxyListModel::PreviousDelayRole);
        // The outgoing look is built from PreviousDelayRole the same way lookOf builds the current
        // one.
        const ProxyCard::DelayLook before =
            ProxyCard::delayLook(previous.isValid() ? std::optional<qint64>(previous.toLongLong()) : std::nullopt,
                                 index.data(ProxyListModel::NameRole).toString());
        // Translating to the centre, scaling, and translating back grows or shrinks the delay
        // about its own centre instead of its top-left corner.
        const auto paintFrame = [&](const ProxyCard::DelayLook &look, const QRectF &area, FadeThroughBox::Frame frame) {
            painter.save();
            painter.setOpacity(frame.opacity);
            painter.translate(area.center());
            painter.scale(frame.scale, frame.scale);
            painter.translate(-area.center());
            paintDelay(painter, area, look, surface);
            painter.restore();
        };
        // The previous look gets its own rectangle because its width can differ from the new
        // one's. outgoingAt and incomingAt turn the same fraction into each frame's opacity and
        // scale.
        paintFrame(before, delayRectFor(card, index, before), FadeThroughBox::outgoingAt(switched));
        paintFrame(lookOf(index), delayArea, FadeThroughBox::incomingAt(switched));
    } else {
        paintDelay(painter, delayArea, lookOf(index), surface);
    }

    // The mark is a filled circle at the top-right corner, inset by markInset, with a check glyph
    // centred in it.
    if (index.data(ProxyListModel::ComputedMarkRole).toBool()) {
        const double size = markSize();
        const QRectF mark(card.right() - markInset - size, card.top() + markInset, size, size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(scheme.secondaryContainer);
        painter.drawEllipse(mark);
        painter.setPen(scheme.onSecondaryContainer);
        painter.setFont(Theme::iconFont(size - 4));
        painter.drawText(mark, Qt::AlignCenter, QString(QChar(Icons::check)));
    }
    painter.restore();
}

void ProxyCardDelegate::paintDelay(QPainter &painter, const QRectF &area, const ProxyCard::DelayLook &look,
                                   const QColor &surface) const
{
    const QColor primary = Theme::current().scheme().primary;
    const double glyph = glyphSize();
    // x walks left to right as the parts are drawn: text first, then the arc, then the bolt, each
    // advancing it.
    double x = area.left();
    const auto bolt = [&] {
        painter.setPen(primary);
        painter.setFont(Theme::iconFont(glyph));
        painter.drawText(QRectF(x, area.center().y() - glyph / 2, glyph, glyph), Qt::AlignCenter,
                         QString(QChar(Icons::bolt)));
    };
    const auto text = [&] {
        // The text colour is the look's colour adjusted to stay readable against the card surface
        // at a contrast of 3:1.
        painter.setPen(ColorExtension::readableOn(look.color, surface, 3.0));
        painter.setFont(delayFont());
        const double width = QFontMetricsF(delayFont()).horizontalAdvance(look.text);
        painter.drawText(QRectF(x, area.top(), width, area.height()), Qt::AlignLeft | Qt::AlignVCenter, look.text);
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
        // The milliseconds within the current second become 0–359 degrees; for example, 250 ms
        // gives 90. drawArc takes sixteenths of a degree, and the negative start turns the arc
        // clockwise as time passes.
        const int start = int(m_clock.elapsed() % 1000 * 360 / 1000);
        painter.drawArc(circle, -start * 16, 270 * 16);
        // x moves past the arc so the bolt sits to its right, matching delayWidth's glyph + gap +
        // glyph.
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
    // Anything other than a press or release returns false and is left to the view's default
    // handling.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRectF card = cardRect(option.rect);
    if (event->type() == QEvent::MouseButtonPress) {
        // A press inside the card records the row and consumes the event. A press in the spacing
        // clears any recorded press and is not consumed.
        m_pressed = card.contains(mouse->position()) ? QPersistentModelIndex(index) : QPersistentModelIndex();
        return m_pressed.isValid();
    }
    // A tap needs the release on the same row, inside the card, after a recorded press. A press
    // dragged off the card or onto another row does nothing.
    const bool tapped = m_pressed.isValid() && m_pressed == index && card.contains(mouse->position());
    // The press is cleared on every left release, so a stale press can never pair with a later
    // release.
    m_pressed = QPersistentModelIndex();
    if (!tapped)
        return false;
    const bool delayTappable = lookOf(index).tappable;
    // A little room around the delay place: it is small.
    if (delayRect(card, index).adjusted(-4, -4, 4, 4).contains(mouse->position())) {
        if (delayTappable)
            Q_EMIT delayTapped(index);
        return true;
    }
    // Anywhere else on the card, the release asks for this row's choice.
    Q_EMIT cardTapped(index);
    return true;
}
