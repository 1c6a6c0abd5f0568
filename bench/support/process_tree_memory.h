#pragma once

// The memory of a process and of all its descendants (Linux, /proc): the proportional set size (shared pages
// divided among the processes that map them, so that libraries shared by the tree are counted once) and the
// resident set size (shared pages counted in every process).

#include <QDir>
#include <QFile>
#include <QList>

#include <sys/types.h>

struct TreeMemory
{
    double pssMiB = 0;
    double rssMiB = 0;
    int processes = 0;
};

namespace process_tree_memory_detail {

inline pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toLongLong()) : -1;
}

// Kibibytes of the named line ("Pss:", "Rss:") of the process's smaps_rollup.
inline double rollupKiB(pid_t pid, const QByteArray &name)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

} // namespace process_tree_memory_detail

// The tree under `root`, without the processes under `except` (a helper the benchmark started itself).
inline TreeMemory processTreeMemory(pid_t root, const QList<pid_t> &except = {})
{
    using namespace process_tree_memory_detail;
    QList<pid_t> tree{root};
    // Parents before children are not guaranteed by pid order: repeat until no process joins.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (bool grew = true; grew;) {
        grew = false;
        for (const QString &entry : entries) {
            bool number = false;
            const pid_t pid = pid_t(entry.toLongLong(&number));
            if (number && !tree.contains(pid) && !except.contains(pid) && tree.contains(parentOf(pid))) {
                tree << pid;
                grew = true;
            }
        }
    }
    TreeMemory memory;
    for (const pid_t pid : tree) {
        memory.pssMiB += rollupKiB(pid, "Pss:") / 1024;
        memory.rssMiB += rollupKiB(pid, "Rss:") / 1024;
        ++memory.processes;
    }
    return memory;
}
