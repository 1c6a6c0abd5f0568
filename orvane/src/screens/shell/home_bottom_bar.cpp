/*
 * Paints the mobile navigation bar from the items and selected index that setItems stores, and
 * turns a mouse release over a destination into a call of the selection callback with that
 * destination's label. Painting and hit testing both take their cells from destinationRect, so the
 * drawn cells and the clickable cells match. A theme change repaints the bar with the new scheme.
 */
#include "screens/shell/home_bottom_bar.h"

#include "enum/enum_table.h"
#include "l10n/app_localizations.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>

HomeBottomBar::HomeBottomBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bottomNavigationBar"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void HomeBottomBar::setItems(const QList<NavigationItem> &items, int currentIndex)
{
    m_items = items;
    m_currentIndex = currentIndex;
    update();
}

QRect HomeBottomBar::destinationRect(int index) const
{
    if (m_items.isEmpty())
        return {};
    // The width is split into equal cells: with 4 items on a bar 390 wide each cell is 97.5 wide,
    // and index 1 runs from 97.5 to 195, widened to whole pixels.
    const double width = double(this->width()) / m_items.size();
    return QRectF(index * width, 0, width, height()).toAlignedRect();
}

void HomeBottomBar::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Elevation 3: the container colour of that level.
    painter.fillRect(rect(), scheme.surfaceContainer);
    const QFont labelFont = Theme::current().text(TypeRole::labelMedium).font;
    for (int index = 0; index < m_items.size(); ++index) {
        const QRect box = destinationRect(index);
        const bool selected = index == m_currentIndex;
        // The icon sits on a 64 by 32 pill centred in its cell, 12 from the top; the label goes
        // below it, from 48 to 68 of the 80 height.
        const QRectF pill(box.center().x() - 32, 12, 64, 32);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(scheme.secondaryContainer);
            painter.drawRoundedRect(pill, 16, 16);
        }
        painter.setPen(selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant);
        painter.setFont(Theme::iconFont(24));
        painter.drawText(pill, Qt::AlignCenter, m_items[index].icon);
        painter.setPen(selected ? scheme.onSurface : scheme.onSurfaceVariant);
        QFont font = labelFont;
        if (selected)
            font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        const QString label = appLocalizations().lookupByName(enumName(m_items[index].label));
        const QRect labelBox(box.left() + 4, 48, box.width() - 8, 20);
        painter.drawText(labelBox, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(label, Qt::ElideRight, labelBox.width()));
    }
}

void HomeBottomBar::mouseReleaseEvent(QMouseEvent *event)
{
    for (int index = 0; index < m_items.size(); ++index) {
        // Only the release position counts; a release outside every cell, or with no callback set,
        // selects nothing.
        if (destinationRect(index).contains(event->position().toPoint())) {
            if (m_onSelected)
                m_onSelected(m_items[index].label);
            return;
        }
    }
}
