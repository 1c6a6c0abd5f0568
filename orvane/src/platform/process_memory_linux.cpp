/*
 * Reads this process's resident memory on Linux from /proc/self/statm.
 */
#include "platform/process_memory.h"

#include <QFile>

#include <unistd.h>

namespace platform {

qint64 residentMemoryBytes()
{
    // statm: size, resident, ... in pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    // The second field counts pages. For example, 1000 pages of 4096 bytes give 4,096,000 bytes.
    return fields.at(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
}

} // namespace platform
