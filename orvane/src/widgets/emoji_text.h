#pragma once

// Text whose emoji are drawn in the colour-emoji font: the text is cut into runs of plain text and emoji
// (an emoji with its variation selector and skin tone, keycaps, joiner sequences, flags of two regional
// indicators, tag sequences), laid out as one paragraph of at most `maxLines` lines with an ellipsis.

#include "widgets/text_style.h"

#include <QList>
#include <QWidget>

class QPainter;

struct TextRun
{
    QString text;
    bool emoji = false;

    bool operator==(const TextRun &) const = default;
};

// The emoji font family (Noto Color Emoji stands in for the product's emoji family).
QString emojiFontFamily();
QList<TextRun> splitEmojiRuns(const QString &text);
// Paints `text` as EmojiText does, into `rect` in the painter's pen colour; for painted lists as well.
void paintEmojiText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, int maxLines);

class EmojiText : public QWidget
{
    Q_OBJECT
public:
    EmojiText(const QString &text, std::optional<TextStyle> style = std::nullopt, int maxLines = 1,
              QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const
    {
        return m_text;
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont font() const;

    QString m_text;
    std::optional<TextStyle> m_style;
    int m_maxLines;
};
