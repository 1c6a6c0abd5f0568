/*
 * Implements the selectable card and the keyboard behaviour it shares with sibling cards. Builders
 * fill a column; the first addLine turns the first line into a horizontal row that later marks and
 * the badge join. restyle pushes the current selection's colours, weights and mark visibility into
 * those children. paintEvent draws shadow, bordered fill, the chip's hover and press ink, and the
 * focus ring, in that order, from the same fillColor and textColor the labels use. group()
 * collects the sibling choice cards from the parent; updateTabStops gives exactly one of them a
 * Tab stop, and the arrow keys move the focus among them, wrapping at either end.
 */
#include "screens/purchase/purchase_choice_card.h"

#include "screens/common/themed_label.h"
#include "screens/purchase/purchase_choice_card_accessible.h"
#include "screens/purchase/purchase_icons.h"
#include "widgets/accessible_decoration.h"
#include "widgets/accessible_factory.h"
#include "widgets/color_ext.h"
#include "widgets/focus_ring.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The room a raised card keeps around its surface for its shadow: wider below, where the light throws it.
const QMargins kShadowRoom(4, 2, 4, 6);

// A small pill in the error colours, as the kit's badges are.
class Badge : public QLabel
{
public:
    // The margins make room around the text for the pill's rounded ends.
    Badge(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(6, 1, 6, 1);
        connect(&Theme::current(), &Theme::changed, this, &Badge::restyle);
        restyle();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::current().scheme().error);
        const QRectF pill(rect());
        // A corner radius of half the height makes both ends fully round.
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        // The painter is ended before QLabel paints the text, since QLabel opens its own painter
        // on this same widget.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    // Font and text colour are pushed into the label, and again on each theme change.
    void restyle()
    {
        setFont(Theme::current().text(TypeRole::labelSmall).font);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, Theme::current().scheme().onError);
        setPalette(colours);
    }
};

} // namespace

PurchaseChoiceCard::PurchaseChoiceCard(std::optional<QColor> accent, QWidget *parent)
    : QWidget(parent), m_accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    // Every card starts as click-focus only; updateTabStops later makes one card of the group, or
    // each action card, a Tab stop.
    setFocusPolicy(Qt::ClickFocus);
    // A chip's ink follows the pointer.
    setAttribute(Qt::WA_Hover, accent.has_value());
    FocusRing::track(this);
    registerAccessibleInterface<PurchaseChoiceCard, PurchaseChoiceCardAccessible>();
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 10, 12, 10);
    m_column->setSpacing(4);
    connect(&Theme::current(), &Theme::changed, this, &PurchaseChoiceCard::restyle);
}

// The first call creates the first row with the text at stretch 1, so marks added later sit at the
// row's end. Later lines go straight into the column. The colour is read from textColor each time
// the label asks.
ThemedLabel *PurchaseChoiceCard::addLine(const QString &text, TypeRole role, bool bold)
{
    auto *line = new ThemedLabel(
        text, role, [this](const ColorScheme &) { return textColor(); }, this);
    if (bold)
        line->setWeight(QFont::Bold);
    m_lines.append(line);
    if (m_firstRow) {
        m_column->addWidget(line);
        return line;
    }
    m_firstRow = new QHBoxLayout;
    m_firstRow->setSpacing(4);
    m_firstRow->addWidget(line, 1);
    m_column->addLayout(m_firstRow);
    return line;
}

// Needs the first row, so it must come after the first addLine; the icon joins m_icons so restyle
// colours it.
QLabel *PurchaseChoiceCard::addIcon(char16_t glyph, double size)
{
    auto *icon = new QLabel(QString(QChar(glyph)), this);
    icon->setTextFormat(Qt::PlainText);
    icon->setFont(Theme::iconFont(size));
    markAsDecoration(icon);
    m_firstRow->addWidget(icon, 0, Qt::AlignVCenter);
    m_icons.append(icon);
    return icon;
}

void PurchaseChoiceCard::addSelectedMark(double size)
{
    m_selectedMark = addIcon(PurchaseIcons::checkCircle, size);
    m_selectedMark->setObjectName(QStringLiteral("selectedMark"));
    // Restyles at once so the new mark's visibility and colour already match the current
    // selection.
    restyle();
}

void PurchaseChoiceCard::addTrailingIcon(char16_t glyph, double size)
{
    addIcon(glyph, size)->setObjectName(QStringLiteral("trailingIcon"));
    restyle();
}

void PurchaseChoiceCard::addBadge(const QString &text)
{
    // Like addIcon, this needs the first row created by addLine.
    m_badge = new Badge(text, this);
    m_badge->setObjectName(QStringLiteral("badge"));
    m_firstRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    restyle();
}

void PurchaseChoiceCard::centreFirstLine()
{
    // The text loses its stretch and equal stretches go before and after the row's contents:
    // [stretch, text, mark, stretch]. Call it after the row's marks are added, since items added
    // later land after the trailing stretch.
    m_firstRow->setStretch(0, 0);
    m_firstRow->insertStretch(0, 1);
    m_firstRow->addStretch(1);
}

void PurchaseChoiceCard::setElevation(double elevation)
{
    m_elevation = elevation;
    // A raised card keeps kShadowRoom as contents margins, which shrinks surfaceRect; at zero
    // elevation the surface fills the widget.
    setContentsMargins(elevation > 0 ? kShadowRoom : QMargins());
    update();
}

QRectF PurchaseChoiceCard::surfaceRect() const
{
    return QRectF(rect().marginsRemoved(contentsMargins()));
}

QColor PurchaseChoiceCard::fillColor() const
{
    const ColorScheme &scheme = Theme::current().scheme();
    if (!m_selected)
        return m_accent ? scheme.surfaceContainer : scheme.surfaceContainerLow;
    if (m_accent)
        return *m_accent;
    return m_inverseWhenDark && Theme::current().isDark() ? scheme.inverseSurface : scheme.primary;
}

QColor PurchaseChoiceCard::textColor() const
{
    const ColorScheme &scheme = Theme::current().scheme();
    if (!m_selected)
        return m_accent ? scheme.onSurfaceVariant : scheme.onSurface;
    if (m_accent)
        return Qt::white;
    return m_inverseWhenDark && Theme::current().isDark() ? scheme.onInverseSurface : scheme.onPrimary;
}

void PurchaseChoiceCard::setInverseWhenDark(bool inverse)
{
    m_inverseWhenDark = inverse;
    restyle();
}

void PurchaseChoiceCard::setSelected(bool selected)
{
    // An unchanged selection returns early, so no restyle and no duplicate accessibility event.
    if (m_selected == selected)
        return;
    m_selected = selected;
    restyle();
    // This changes the focus policy of every card in the group, not only this one.
    updateTabStops();
    // The event names only which flag changed; assistive technology reads the new value through
    // the accessible interface's state().
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void PurchaseChoiceCard::setAction(bool action)
{
    m_action = action;
    updateTabStops();
}

void PurchaseChoiceCard::press()
{
    // While the card is not reacting, a press from mouse, keyboard or accessibility emits nothing.
    if (m_reacting)
        Q_EMIT clicked();
}

QStringList PurchaseChoiceCard::shownTexts() const
{
    QStringList texts;
    for (const ThemedLabel *line : m_lines) {
        // Hidden lines and lines of whitespace only are skipped; the badge text, if shown, comes
        // last.
        if (!line->isHidden() && !line->text().trimmed().isEmpty())
            texts << line->text();
    }
    if (m_badge && !m_badge->isHidden())
        texts << m_badge->text();
    return texts;
}

QList<PurchaseChoiceCard *> PurchaseChoiceCard::group() const
{
    QList<PurchaseChoiceCard *> cards;
    if (!parentWidget())
        return cards;
    // A card on its way out (a rebuilt grid) is hidden and nameless.
    for (PurchaseChoiceCard *card : parentWidget()->findChildren<PurchaseChoiceCard *>(Qt::FindDirectChildrenOnly)) {
        if (!card->m_action && !card->isHidden() && !card->objectName().isEmpty())
            cards << card;
    }
    return cards;
}

void PurchaseChoiceCard::updateTabStops()
{
    if (m_action) {
        setFocusPolicy(Qt::StrongFocus);
        return;
    }
    const QList<PurchaseChoiceCard *> cards = group();
    // Example: three cards with the second selected → only the second takes Tab; none selected →
    // the first does.
    const bool anySelected = std::any_of(cards.begin(), cards.end(), [](auto *card) { return card->m_selected; });
    for (PurchaseChoiceCard *card : cards) {
        const bool stop = anySelected ? card->m_selected : card == cards.first();
        card->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void PurchaseChoiceCard::moveFocusInGroup(int step)
{
    const QList<PurchaseChoiceCard *> cards = group();
    const qsizetype at = cards.indexOf(this);
    // A card not in its own group (an action, hidden or nameless card) or a group of one does
    // nothing.
    if (at < 0 || cards.size() < 2)
        return;
    // As Qt's own radio buttons do: the arrows' focus counts as the keyboard's, and its ring shows.
    cards[(at + step + cards.size()) % cards.size()]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

void PurchaseChoiceCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Auto-repeat is ignored, so holding the key chooses only once.
        if (!event->isAutoRepeat())
            press();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (!m_action)
            return moveFocusInGroup(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (!m_action)
            return moveFocusInGroup(1);
        break;
    default:
        break;
    }
    // Other keys, and arrows on an action card, go to QWidget, which leaves them to the parent.
    QWidget::keyPressEvent(event);
}

void PurchaseChoiceCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Redone on show because group() skips hidden cards: a card shown after its siblings must
    // recount the Tab stops.
    restyle();
    updateTabStops();
}

void PurchaseChoiceCard::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

void PurchaseChoiceCard::restyle()
{
    // Every ThemedLabel child is restyled, including those added through column() rather than
    // addLine. Chips also switch weight: bold when selected, otherwise the role's own weight.
    for (ThemedLabel *line : findChildren<ThemedLabel *>()) {
        line->setColorRole([this](const ColorScheme &) { return textColor(); });
        if (m_accent)
            line->setWeight(m_selected ? std::optional(QFont::Bold) : std::nullopt);
    }
    for (QLabel *icon : std::as_const(m_icons)) {
        QPalette colours = icon->palette();
        colours.setColor(QPalette::WindowText, textColor());
        icon->setPalette(colours);
    }
    if (m_selectedMark)
        m_selectedMark->setVisible(m_selected);
    if (m_badge)
        m_badge->setVisible(!m_selected);
    update();
}

void PurchaseChoiceCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    if (m_elevation > 0) {
        // Layers growing one pixel each, lower by half the elevation: together a soft edge, darkest at the surface.
        const int layers = std::max(1, int(std::ceil(m_elevation)));
        const double offset = m_elevation / 2;
        QColor shade = scheme.shadow;
        shade.setAlphaF(std::min(0.28, 0.07 * m_elevation) / layers);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        for (int layer = layers; layer >= 1; --layer)
            painter.drawRoundedRect(surface.translated(0, offset).adjusted(-layer, -layer, layer, layer),
                                    m_radius + layer, m_radius + layer);
    }
    QColor border = scheme.outlineVariant;
    double borderWidth = 1;
    if (m_selected) {
        border = m_accent ? *m_accent : scheme.primary;
        borderWidth = m_selectedBorderWidth;
    } else if (m_highlighted) {
        border = scheme.primary;
        border.setAlphaF(0.6);
        borderWidth = 1.4;
    }
    // Half the pen width inset keeps the whole stroke inside the surface rectangle.
    const double inset = borderWidth / 2;
    // An unselected chip has no border at all.
    painter.setPen(m_accent && !m_selected ? QPen(Qt::NoPen) : QPen(border, borderWidth));
    painter.setBrush(fillColor());
    painter.drawRoundedRect(surface.adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    // Hover and press ink is drawn only on chips that react.
    if (m_accent && m_reacting && (underMouse() || m_pressed)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorExtension::stateLayer(textColor(), underMouse(), m_pressed));
        painter.drawRoundedRect(surface, m_radius, m_radius);
    }
    if (FocusRing::shown(this))
        FocusRing::paint(painter, surface, m_radius);
}

void PurchaseChoiceCard::mousePressEvent(QMouseEvent *event)
{
    // Only a left press shows as pressed; the base handler still runs.
    m_pressed = event->button() == Qt::LeftButton;
    update();
    QWidget::mousePressEvent(event);
}

void PurchaseChoiceCard::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    update();
    // A left release inside the card chooses it; releasing outside cancels without a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}
