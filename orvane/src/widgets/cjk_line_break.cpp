#include "widgets/cjk_line_break.h"

#include <QTextLine>

namespace {

// Closing punctuation, full-width and ideographic stops and the marks that must stay with what they follow.
const QString noLineStart = QStringLiteral("，。、．：；！？）」』】〕〉》〗〙〛”’…‥ー々〻ゝゞヽヾ!%),.:;?]}"
                                           "\u30FB\uFF5D\uFF60\uFF09\uFF3D\u2014");
// Opening punctuation.
const QString noLineEnd = QStringLiteral("（「『【〔〈《〖〘〚“‘([{\uFF08\uFF3B\uFF5B\uFF5F");

} // namespace

bool CjkLineBreak::mayStartLine(QChar character)
{
    return !noLineStart.contains(character);
}

bool CjkLineBreak::mayEndLine(QChar character)
{
    return !noLineEnd.contains(character);
}

void CjkLineBreak::setLineWidth(QTextLine &line, const QString &text, double width)
{
    line.setLineWidth(width);
    const int start = line.textStart();
    const int length = line.textLength();
    const int end = start + length;
    if (end >= text.size())
        return;
    const auto fits = [&text, start](int count) {
        const int next = start + count;
        return count > 0 && mayStartLine(text.at(next)) && mayEndLine(text.at(next - 1)) &&
               !text.at(next - 1).isHighSurrogate();
    };
    if (fits(length))
        return;
    for (int count = length - 1; count > 0; --count) {
        if (fits(count)) {
            line.setNumColumns(count, width);
            return;
        }
    }
    // Nothing shorter keeps the rules (a line of one unbreakable run): the closing punctuation hangs at its end.
    int count = length;
    while (start + count < text.size() && !mayStartLine(text.at(start + count)))
        ++count;
    line.setNumColumns(count, width);
}
