/*
 * Splits a string into plain-text and emoji runs and paints it with the emoji runs in a
 * colour-emoji font. splitEmojiRuns decodes UTF-16 into code points with their offsets, and
 * findEmoji scans those for emoji sequences. Adjacent single regional indicators are then merged
 * into flags. paintEmojiText turns the runs into format ranges on one QTextLayout, wraps it to at
 * most maxLines lines and ellipsizes the last line when more text remains. EmojiText is the widget
 * around it: it sizes itself from the font metrics of the whole text and repaints on theme
 * changes.
 */
#include "widgets/emoji_text.h"

#include "widgets/accessible_factory.h"
#include "widgets/cjk_line_break.h"
#include "widgets/painted_text_accessible.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QTextLayout>

namespace {

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}
bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}
bool isTag(char32_t c)
{
    return c >= 0xE0020 && c <= 0xE007F;
}
bool isKeycapBase(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

// Code points that are emoji by themselves (the pictographic blocks of the Unicode emoji list).
bool isPictograph(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) ||
           (c >= 0x2B05 && c <= 0x2B55) || (c >= 0x2190 && c <= 0x21FF) || c == 0x00A9 || c == 0x00AE || c == 0x203C ||
           c == 0x2049 || c == 0x2122 || c == 0x2139 || c == 0x24C2 || c == 0x25AA || c == 0x25AB || c == 0x25B6 ||
           c == 0x25C0 || (c >= 0x25FB && c <= 0x25FE) || c == 0x2934 || c == 0x2935 || c == 0x3030 || c == 0x303D ||
           c == 0x3297 || c == 0x3299;
}

struct Match
{
    qsizetype start;
    qsizetype end;
    bool singleRegionalIndicator;
};

// Every emoji of the text, in order.
QList<Match> findEmoji(const QList<char32_t> &cps, const QList<qsizetype> &offsets)
{
    QList<Match> matches;
    qsizetype i = 0;
    const qsizetype n = cps.size();
    // Reads past the end as 0, so a keycap base at the end of the text needs no bounds checks.
    const auto at = [&](qsizetype k) { return k < n ? cps[k] : char32_t(0); };
    while (i < n) {
        const qsizetype start = i;
        // A digit, '#' or '*' is an emoji only when U+20E3 follows it, with an optional U+FE0F
        // between; otherwise it stays plain text.
        if (isKeycapBase(cps[i])) {
            qsizetype j = i + 1;
            if (at(j) == 0xFE0F)
                ++j;
            if (at(j) == 0x20E3) {
                i = j + 1;
                matches.append({offsets[start], offsets[i], false});
                continue;
            }
            ++i;
            continue;
        }
        if (isRegionalIndicator(cps[i])) {
            ++i;
            // Each regional indicator is matched alone and flagged, and splitEmojiRuns does the
            // pairing.
            matches.append({offsets[start], offsets[i], true});
            continue;
        }
        if (!isPictograph(cps[i])) {
            ++i;
            continue;
        }
        // One emoji: the pictograph, its modifiers, tags, and further pictographs joined by ZWJ.
        ++i;
        while (i < n) {
            if (cps[i] == 0xFE0F || isSkinTone(cps[i]) || isTag(cps[i])) {
                ++i;
            } else if (cps[i] == 0x200D && i + 1 < n && isPictograph(cps[i + 1])) {
                i += 2;
            } else {
                break;
            }
        }
        matches.append({offsets[start], offsets[i], false});
    }
    return matches;
}

} // namespace

QString emojiFontFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

QList<TextRun> splitEmojiRuns(const QString &text)
{
    QList<char32_t> cps;
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < text.size();) {
        offsets.append(i);
        const QChar high = text[i];
        // An unpaired surrogate is kept as its own code unit, so the offsets still advance by one
        // per unit.
        if (high.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cps.append(QChar::surrogateToUcs4(high, text[i + 1]));
            i += 2;
        } else {
            cps.append(high.unicode());
            ++i;
        }
    }
    offsets.append(text.size());

    const QList<Match> matches = findEmoji(cps, offsets);
    QList<TextRun> runs;
    qsizetype position = 0;
    for (qsizetype m = 0; m < matches.size(); ++m) {
        Match match = matches[m];
        if (match.start > position)
            runs.append({text.mid(position, match.start - position), false});
        // Two regional indicators next to each other make one flag.
        if (match.singleRegionalIndicator && m + 1 < matches.size() && matches[m + 1].start == match.end &&
            matches[m + 1].singleRegionalIndicator) {
            // Three indicators in a row give a flag from the first two and a lone indicator run
            // for the third, because the merged match is skipped.
            match.end = matches[m + 1].end;
            ++m;
        }
        runs.append({text.mid(match.start, match.end - match.start), true});
        position = match.end;
    }
    if (position < text.size())
        runs.append({text.mid(position), false});
    return runs;
}

EmojiText::EmojiText(const QString &text, std::optional<TextStyle> style, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_style(std::move(style)), m_maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    registerAccessibleInterface<EmojiText, PaintedTextAccessible<EmojiText>>();
    connect(&Theme::current(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void EmojiText::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

QFont EmojiText::font() const
{
    return m_style ? m_style->font : Theme::current().text(TypeRole::bodyMedium).font;
}

QSize EmojiText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 2, metrics.lineSpacing()};
}

QSize EmojiText::minimumSizeHint() const
{
    // Room for two ellipses, one line high.
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 2, QFontMetrics(font()).lineSpacing()};
}

int EmojiText::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    // Estimates wrapped lines from the single-line advance: text 250 px wide at width 100 gives
    // ceil(2.5) = 3 lines, capped at m_maxLines and kept at least 1.
    const int lines =
        std::clamp(int(std::ceil(metrics.horizontalAdvance(m_text) / double(std::max(1, width)))), 1, m_maxLines);
    return lines * metrics.lineSpacing();
}

void EmojiText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_style && m_style->color ? *m_style->color : palette().color(QPalette::WindowText));
    paintEmojiText(painter, QRectF(rect()), m_text, font(), m_maxLines);
}

void paintEmojiText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &base, int maxLines)
{
    QFont emojiFont = base;
    emojiFont.setFamilies({emojiFontFamily()});
    QList<QTextLayout::FormatRange> formats;
    int offset = 0;
    for (const TextRun &run : splitEmojiRuns(text)) {
        if (run.emoji) {
            QTextCharFormat format;
            format.setFont(emojiFont);
            // Offsets count UTF-16 units, matching QTextLayout's positions, so an emoji made of a
            // surrogate pair spans 2.
            formats.append({offset, int(run.text.size()), format});
        }
        offset += int(run.text.size());
    }
    QTextLayout layout(text, base);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int shown = 0;
    bool cut = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Checked after createLine, so the loop learns there is more text than maxLines lines can
        // hold before laying that text out, and marks the paragraph as cut.
        if (shown == maxLines) {
            cut = true;
            break;
        }
        CjkLineBreak::setLineWidth(line, text, rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++shown;
    }
    layout.endLayout();
    for (int i = 0; i < shown; ++i) {
        QTextLine line = layout.lineAt(i);
        if (cut && i == shown - 1) {
            // The last line shown ends in an ellipsis.
            const QString rest = text.mid(line.textStart());
            // The rest of the text from that line's start, with an ellipsis appended, is elided to
            // the rect width and drawn in the base font at the line's baseline.
            const QString elided =
                QFontMetrics(base).elidedText(rest + QStringLiteral("…"), Qt::ElideRight, int(rect.width()));
            painter.setFont(base);
            painter.drawText(QPointF(rect.left(), rect.top() + line.y() + line.ascent()), elided);
        } else {
            line.draw(&painter, rect.topLeft());
        }
    }
}
