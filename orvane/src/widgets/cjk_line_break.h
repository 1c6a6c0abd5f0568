#pragma once

// Line breaking by the rules of Chinese and Japanese text for the kit's painted, wrapping texts: no line starts
// with closing punctuation ("，", "。", "」", ...) and none ends with opening punctuation ("「", "（", ...). Qt's
// own breaking keeps these rules between ideographs, but its fall-back that breaks anywhere (a run wider than the
// line, such as a Latin word joined to punctuation) does not; such a line gives its last characters to the next,
// or, when it is one unbreakable run, keeps the closing punctuation that follows hanging at its end.
//
//     layout.beginLayout();
//     while (...) {
//         QTextLine line = layout.createLine();
//         CjkLineBreak::setLineWidth(line, layout.text(), width);
//     }

#include <QString>

class QTextLine;

namespace CjkLineBreak {

bool mayStartLine(QChar character);
bool mayEndLine(QChar character);
// Sets the width of `line`, the last line created of `text`, and moves its end back where the rules ask.
void setLineWidth(QTextLine &line, const QString &text, double width);

} // namespace CjkLineBreak
