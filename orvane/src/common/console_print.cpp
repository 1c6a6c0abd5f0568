#include "common/console_print.h"

#include <cstdio>

void consolePrint(const QString &text)
{
    const QByteArray line = (QStringLiteral("[APP] ") + text + u'\n').toUtf8();
    // One write per line keeps lines from different threads whole.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}
