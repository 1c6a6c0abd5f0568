/*
 * Parses a header value with a cursor over the text. The bare value runs up to the first ";". Each
 * parameter after it is a lower-cased name, an optional "=" and a token or quoted value, and every
 * step resumes at the next ";".
 */
#include "common/header_value.h"

namespace {

class HeaderValueParser
{
public:
    explicit HeaderValueParser(QStringView text) : m_text(text) {}

    HeaderValue parse()
    {
        HeaderValue result;
        result.value = readUntilSeparator().trimmed().toString();
        while (!done()) {
            // Each pass starts on a ";", because every earlier step stopped at a separator or at
            // the end.
            ++m_index; // the ";"
            skipWhitespace();
            if (done()) {
                break;
            }
            const QString name = readName();
            skipWhitespace();
            // A name without "=" maps to no value. An empty name, from ";;" or "; =x", is dropped.
            if (done() || current() != u'=') {
                if (!name.isEmpty()) {
                    result.parameters.insert(name, std::nullopt);
                }
                readUntilSeparator();
                continue;
            }
            ++m_index; // the "="
            skipWhitespace();
            const QString value = readParameterValue();
            if (!name.isEmpty()) {
                result.parameters.insert(name, value);
            }
            readUntilSeparator(); // anything after a quoted string up to the next ";" is noise
        }
        return result;
    }

private:
    bool done() const
    {
        return m_index >= m_text.size();
    }

    QChar current() const
    {
        return m_text[m_index];
    }

    void skipWhitespace()
    {
        while (!done() && (current() == u' ' || current() == u'\t')) {
            ++m_index;
        }
    }

    QStringView readUntilSeparator()
    {
        const qsizetype start = m_index;
        while (!done() && current() != u';') {
            ++m_index;
        }
        return m_text.sliced(start, m_index - start);
    }

    QString readName()
    {
        const qsizetype start = m_index;
        while (!done() && current() != u'=' && current() != u';' && current() != u' ' && current() != u'\t') {
            ++m_index;
        }
        return m_text.sliced(start, m_index - start).toString().toLower();
    }

    QString readParameterValue()
    {
        if (done() || current() != u'"') {
            return readUntilSeparator().trimmed().toString();
        }
        ++m_index; // the opening quote
        QString value;
        while (!done() && current() != u'"') {
            // A backslash takes the next character literally, so a\"b reads as a"b; a trailing
            // backslash with nothing after it is kept.
            if (current() == u'\\' && m_index + 1 < m_text.size()) {
                ++m_index;
            }
            value.append(current());
            ++m_index;
        }
        // An unclosed quote runs to the end of the text and keeps what was read.
        if (!done()) {
            ++m_index; // the closing quote
        }
        return value;
    }

    QStringView m_text;
    qsizetype m_index = 0;
};

} // namespace

HeaderValue HeaderValue::parse(QStringView text)
{
    return HeaderValueParser(text).parse();
}
