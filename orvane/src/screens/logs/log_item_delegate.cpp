/*
 * Paints each log line with one fixed geometry shared by sizeHint, paint and the hit test in
 * editorEvent. chipRect and payloadRect are static and work out everything from the line's
 * rectangle, the constants and the theme's fonts, so a click is tested against the same chip
 * rectangle that was painted. The payload's colour comes from its level's name through LogLevel.
 * It falls back to the scheme's onSurface when the name does not parse or the level has no colour.
 */
#include "screens/logs/log_item_delegate.h"

#include "enum/enum_ext.h"
#include "enum/enum_table.h"
#include "screens/logs/logs_list_model.h"
#include "widgets/color_ext.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kLogPadding = 16;
constexpr int kLogVerticalPadding = 8;
constexpr int kLogGap = 6;
constexpr int kLogChipHeight = 28;

// Read from the current theme on each call, so a change of the body font changes the line height
// at the next layout.
int payloadHeight()
{
    return QFontMetrics(Theme::current().text(TypeRole::bodyLarge).font).height();
}

// An unknown name and a level without a colour both give `fallback`; fromRgba keeps the colour's
// own alpha.
QColor levelColor(const QString &level, const QColor &fallback)
{
    const std::optional<LogLevel> parsed = enumFromName<LogLevel>(level);
    const std::optional<quint32> argb = parsed ? LogLevelExt::color(*parsed) : std::nullopt;
    return argb ? QColor::fromRgba(*argb) : fallback;
}

} // namespace

// The height depends on no row and ignores the index, which is what the view's uniform item sizes
// rely on: with a 24 px body line it is 8 + 24 + 6 + 28 + 8 = 74 px.
QSize LogItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(),
            kLogVerticalPadding + payloadHeight() + kLogGap + kLogChipHeight + kLogVerticalPadding};
}

// The chip sits one gap below the payload line; its width is the level text's advance plus 8 px on
// each side, so an empty level gives a 16 px chip.
QRect LogItemDelegate::chipRect(const QRect &line, const QString &level)
{
    const QFontMetrics metrics(Theme::current().text(TypeRole::labelLarge).font);
    const int top = line.top() + kLogVerticalPadding + payloadHeight() + kLogGap;
    return {line.left() + kLogPadding, top, 8 + metrics.horizontalAdvance(level) + 8, kLogChipHeight};
}

QRect LogItemDelegate::payloadRect(const QRect &line)
{
    return {line.left() + kLogPadding, line.top() + kLogVerticalPadding, line.width() - 2 * kLogPadding,
            payloadHeight()};
}

void LogItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Theme &theme = Theme::current();
    const ColorScheme &scheme = theme.scheme();
    const QRect line = option.rect;
    const QString level = index.data(LogsListModel::LevelRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The page's surface, under a selected line's tint.
    QColor under = scheme.surface;
    if (option.state & QStyle::State_Selected) {
        const QColor tint = ColorExtension::withAlpha(scheme.primary, 30);
        painter->fillRect(line, tint);
        under = ColorExtension::lerp(scheme.surface, scheme.primary, tint.alphaF());
    }

    const QFont payloadFont = theme.text(TypeRole::bodyLarge).font;
    const QRect payload = payloadRect(line);
    painter->setFont(payloadFont);
    painter->setPen(ColorExtension::readableOn(levelColor(level, scheme.onSurface), under, 3.0));
    const QString text = index.data().toString();
    // indexOf gives -1 when there is no newline, and left(-1) returns the whole string, so a
    // one-line payload is kept whole.
    const QString firstLine = text.left(text.indexOf(QLatin1Char('\n')));
    painter->drawText(payload, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(payloadFont).elidedText(firstLine, Qt::ElideRight, payload.width()));

    // Inset by half a pixel so that the 1 px outline falls on whole pixels under antialiasing.
    const QRectF chip = QRectF(chipRect(line, level)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(scheme.outlineVariant, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(chip, 8, 8);
    painter->setPen(scheme.onSurfaceVariant);
    painter->setFont(theme.text(TypeRole::labelLarge).font);
    painter->drawText(chip, Qt::AlignCenter, level);

    painter->setPen(ColorExtension::withAlpha(scheme.onSurface, 204));
    painter->setFont(theme.text(TypeRole::bodySmall).font);
    // The time is drawn on the chip's row, right-aligned across the payload's width.
    const QRect time(payload.left(), int(chip.top()), payload.width(), kLogChipHeight);
    painter->drawText(time, Qt::AlignRight | Qt::AlignVCenter, index.data(LogsListModel::TimeRole).toString());
    painter->restore();
}

bool LogItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QString level = index.data(LogsListModel::LevelRole).toString();
        // Only a left-button release inside this line's chip is taken and reported as handled;
        // every other event goes to the default handling.
        if (mouse->button() == Qt::LeftButton && chipRect(option.rect, level).contains(mouse->position().toPoint())) {
            Q_EMIT levelTapped(level);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
