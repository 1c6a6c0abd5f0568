#pragma once

// The product's mark, our own drawing: the cloud glyph of the icon font on a round primary-container badge, in the
// colours of the current theme. It stands where the logo and the application icon go (the sign-in card, the
// dashboard's title in the mobile view, the about page). Without the icon font there is no mark to draw, and the
// places that show it fall back to their text.

#include <QPixmap>
#include <QWidget>

struct ColorScheme;

class CloudMark : public QWidget
{
    Q_OBJECT
public:
    // A square mark `side` wide.
    explicit CloudMark(int side, QWidget *parent = nullptr);

    // The icon font has the cloud glyph.
    static bool isDrawable();
    static QPixmap pixmap(const ColorScheme &scheme, int side, double ratio);

protected:
    void paintEvent(QPaintEvent *event) override;
};
