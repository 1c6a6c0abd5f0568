/*
 * Keeps a QLabel's font and text colour in step with the theme. Each setter stores its override
 * and calls restyle, which rebuilds the font from the role or the icon font, applies the weight
 * and the scaled size, and sets WindowText from the colour role. In elided mode, painting, the
 * minimum size and the tool tip all rely on isCut, which compares the text's advance with the
 * width of the contents rectangle.
 */
#include "screens/common/themed_label.h"

#include "widgets/accessible_decoration.h"
#include "widgets/plain_tool_tip.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cmath>

ThemedLabel::ThemedLabel(const QString &text, TypeRole role, ColorRole color, QWidget *parent)
    : QLabel(text, parent), m_role(role), m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    connect(&Theme::current(), &Theme::changed, this, &ThemedLabel::restyle);
    restyle();
}

void ThemedLabel::setColorRole(ColorRole color)
{
    m_color = std::move(color);
    restyle();
}

void ThemedLabel::setWeight(std::optional<QFont::Weight> weight)
{
    m_weight = weight;
    restyle();
}

void ThemedLabel::setSize(std::optional<double> size)
{
    m_size = size;
    restyle();
}

void ThemedLabel::setIconFont(double pixelSize)
{
    m_iconSize = pixelSize;
    markAsDecoration(this);
    restyle();
}

void ThemedLabel::setElided(bool elided)
{
    m_elided = elided;
    // Eliding turns word wrap off; updateGeometry is needed because minimumSizeHint now answers
    // differently.
    setWordWrap(false);
    updateGeometry();
    update();
}

bool ThemedLabel::isCut() const
{
    return m_elided && fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize ThemedLabel::minimumSizeHint() const
{
    if (!m_elided)
        return QLabel::minimumSizeHint();
    // As narrow as an ellipsis: the column decides how much of the text shows.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

bool ThemedLabel::event(QEvent *event)
{
    // This applies only to an elided label with no tool tip of its own, and the event is consumed
    // in both branches; hiding clears a tip left from when the text was cut.
    if (event->type() == QEvent::ToolTip && m_elided && toolTip().isEmpty()) {
        if (isCut())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(text()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ThemedLabel::paintEvent(QPaintEvent *event)
{
    if (!isCut()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect box = contentsRect();
    // Draws the elided text through the style with the label's alignment, palette and enabled
    // state, in place of QLabel's own painting.
    style()->drawItemText(&painter, box, int(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, box.width()), foregroundRole());
}

void ThemedLabel::restyle()
{
    QFont font = m_iconSize ? Theme::iconFont(*m_iconSize) : Theme::current().text(m_role).font;
    if (m_weight)
        font.setWeight(*m_weight);
    if (m_size)
        font.setPixelSize(std::max(1, int(std::lround(*m_size * Theme::current().textScale()))));
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, m_color(Theme::current().scheme()));
    setPalette(colours);
}
