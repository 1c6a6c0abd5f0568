#pragma once

#include "framing/line_framer.h"

#include <QByteArray>
#include <QList>

// Splits the bytes of the core link into lines. A line ends at LF, CR LF or a lone CR; empty lines are skipped.
// A line longer than the limit is dropped whole, counted when it passes the limit, also when its end arrives in a
// later chunk, and splitting goes on with the next line.
class LinkLineSplitter
{
public:
    explicit LinkLineSplitter(qsizetype maxLineBytes);

    struct Lines
    {
        QList<QByteArray> lines;
        int droppedOverlong = 0;
    };

    Lines feed(QByteArrayView chunk);
    void reset();

private:
    framing::LineFramer m_framer;
};
