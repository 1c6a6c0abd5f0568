/*
 * Holds a picture and an opacity; each setter stores its value and schedules a repaint, which
 * draws the picture at that opacity.
 */
#include "screens/shell/fade_cover.h"

#include <QPainter>

FadeCover::FadeCover(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fadeCover"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FadeCover::setPicture(QPixmap picture)
{
    m_picture = std::move(picture);
    update();
}

void FadeCover::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void FadeCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // Drawn unscaled from the top-left corner.
    painter.drawPixmap(0, 0, m_picture);
}
