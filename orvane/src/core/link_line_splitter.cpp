#include "core/link_line_splitter.h"

#include <utility>

LinkLineSplitter::LinkLineSplitter(qsizetype maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

LinkLineSplitter::Lines LinkLineSplitter::feed(QByteArrayView chunk)
{
    Lines out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        if (chunk[i] != '\n' && chunk[i] != '\r')
            continue;
        const QByteArrayView piece = chunk.sliced(start, i - start);
        start = i + 1;
        if (m_discarding) {
            m_discarding = false;
            m_partial.clear();
            continue;
        }
        if (m_partial.size() + piece.size() > m_maxLineBytes) {
            ++out.droppedOverlong;
            m_partial.clear();
            continue;
        }
        QByteArray line = std::exchange(m_partial, QByteArray());
        line.append(piece);
        if (!line.isEmpty())
            out.lines.append(std::move(line));
    }
    const QByteArrayView rest = chunk.sliced(start);
    if (m_discarding)
        return out;
    if (m_partial.size() + rest.size() > m_maxLineBytes) {
        // Counted now; the rest of this line is skipped up to its end.
        ++out.droppedOverlong;
        m_partial.clear();
        m_discarding = true;
    } else {
        m_partial.append(rest);
    }
    return out;
}

void LinkLineSplitter::reset()
{
    m_partial.clear();
    m_discarding = false;
}
