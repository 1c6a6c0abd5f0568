#include "screens/common/themed_label.h"

#include "widgets/accessible_decoration.h"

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

void ThemedLabel::setWeight(QFont::Weight weight)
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
