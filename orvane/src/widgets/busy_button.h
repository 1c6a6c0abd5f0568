#pragma once

// A main button (filled) or a tonal side button that, while busy, shows a small turning progress ring in
// place of its label and takes no clicks.

#include "widgets/common_button.h"

#include <QVariantAnimation>

class BusyButton : public CommonButton
{
    Q_OBJECT
public:
    BusyButton(const QString &text, Kind kind, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const
    {
        return m_busy;
    }
    // The diameter of the ring, in pixels.
    void setRingSize(int size);
    int ringSize() const
    {
        return m_ringSize;
    }

protected:
    void paintContent(QPainter &painter, const QColor &content) override;

private:
    QVariantAnimation m_turn;
    bool m_busy = false;
    int m_ringSize = 18;
};
