#pragma once

// A picture of what was on screen, painted over its parent's whole area at an opacity: how the home shell fades the
// customer-service overlay without a graphics effect, which would draw the chat's web view into a picture the view
// never paints. Takes no input.

#include <QPixmap>
#include <QWidget>

class FadeCover : public QWidget
{
    Q_OBJECT
public:
    explicit FadeCover(QWidget *parent);

    void setPicture(QPixmap picture);
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    double m_opacity = 0;
};
