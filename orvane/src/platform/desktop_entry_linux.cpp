/*
 * Reads and writes the main group of a desktop file and builds its quoted Exec value.
 * readDesktopEntry keeps only the keys of the "[Desktop Entry]" group and undoes the string
 * escapes, while writeDesktopEntry applies those escapes when writing through
 * FileExt::safeWriteAsBytes. desktopExecLine adds the Exec quoting, whose backslashes
 * writeDesktopEntry then escapes a second time.
 */
#include "platform/desktop_entry.h"

#include "common/file_error.h"
#include "common/file_ext.h"

#include <QFile>
#include <QTextStream>

namespace platform {

namespace {

// The string escapes of the format: "\s", "\n", "\t", "\r" and "\\".
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        // Any other escape keeps just the escaped character, so a doubled backslash gives one.
        default:
            out += next;
            break;
        }
    }
    return out;
}

QString escapeValue(const QString &value)
{
    QString out = value;
    // Backslashes first, so the ones the next lines add are not doubled; blanks are left as they
    // are.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return out;
}

} // namespace

QMap<QString, QString> readDesktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QTextStream in(&file);
    bool inMainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A later group header ends the main group, so keys of any other group are skipped.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 drops lines without '=' or with an empty key; a repeated key keeps its last
        // value.
        if (inMainGroup && equals > 0)
            keys.insert(line.left(equals).trimmed(), unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

bool writeDesktopEntry(const QString &path, const QList<QPair<QString, QString>> &keys)
{
    QByteArray text = "[Desktop Entry]\n";
    for (const auto &[key, value] : keys)
        text += key.toUtf8() + '=' + escapeValue(value).toUtf8() + '\n';
    // Only a FileError becomes false; other exceptions pass to the caller.
    try {
        FileExt::safeWriteAsBytes(path, text);
        return true;
    } catch (const FileError &) {
        return false;
    }
}

QString desktopExecLine(const QString &program, const QStringList &fieldCodes)
{
    // Inside the double quotes the format reserves '"', '`', '$' and '\', each escaped with a backslash; the
    // string escape of writeDesktopEntry then doubles every backslash once more.
    QString quoted = program;
    // Backslashes first, so those added for reserved characters stay single here; for example,
    // /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" in the written file.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    for (const QChar reserved : {QLatin1Char('"'), QLatin1Char('`'), QLatin1Char('$')})
        quoted.replace(reserved, QStringLiteral("\\") + reserved);
    // A literal percent sign is written twice so that it is not read as a field code.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QStringList parts{QLatin1Char('"') + quoted + QLatin1Char('"')};
    parts += fieldCodes;
    return parts.join(QLatin1Char(' '));
}

} // namespace platform
