#pragma once

// A one-line text that shows its whole string as a tool tip (on hover, or above it on a long press) only
// when it does not fit and is cut with an ellipsis.

#include "widgets/text_style.h"

#include <QTimer>
#include <QWidget>

class TooltipText : public QWidget
{
    Q_OBJECT
public:
    TooltipText(const QString &text, std::optional<TextStyle> style = std::nullopt, QWidget *parent = nullptr);
    QString text() const
    {
        return m_text;
    }
    // Whether the text is cut at the present width (and so carries a tool tip).
    bool isCut() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont font() const;
    void showTipAbove();

    QString m_text;
    std::optional<TextStyle> m_style;
    QTimer m_longPress;
};
