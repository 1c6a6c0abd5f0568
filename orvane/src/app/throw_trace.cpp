/*
 * Wraps the C++ runtime's throw so that a thread with a live Recording keeps the thrown object's
 * address and its return addresses. ThrowTrace::of later matches an exception_ptr against that
 * record by object pointer and turns the frames into text. describeThrow maps each frame to a
 * module and offset with dladdr and groups frames by module, so addr2line runs once per module. A
 * frame that addr2line cannot name keeps the backtrace_symbols text. All state is one thread-local
 * record, so a thread only ever sees its own last throw.
 */
#include "app/throw_trace.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <array>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>

#include <dlfcn.h>
#include <execinfo.h>

namespace {

// backtrace stores at most this many frames, so deeper stacks are cut off at the outermost end.
constexpr int throwTraceFrameLimit = 64;

// The last recorded throw of one thread: object tells which exception the frames belong to, and
// count is how many entries of frames are valid (0 means nothing was recorded yet).
struct ThrowRecord
{
    bool recording = false;
    const void *object = nullptr;
    std::array<void *, throwTraceFrameLimit> frames{};
    int count = 0;
};

// One record per thread, so no locking is needed and a throw on another thread never overwrites
// this one.
thread_local ThrowRecord lastThrowOnThisThread;

using CxaThrow = void (*)(void *, std::type_info *, void(_GLIBCXX_CDTOR_CALLABI *)(void *));

// Looks up the next definition of the throw entry after this program's own in symbol lookup order,
// which is the runtime's. The static keeps it to one lookup, and its initialization is
// thread-safe.
CxaThrow runtimeCxaThrow()
{
    static const auto real = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

// The thrown object an exception_ptr holds (libstdc++ keeps exactly that pointer).
const void *thrownObjectOf(const std::exception_ptr &error)
{
    // The memcpy reads the exception_ptr's single pointer member; the static_assert stops the
    // build wherever the layout differs in size.
    static_assert(sizeof(std::exception_ptr) == sizeof(void *));
    const void *object = nullptr;
    std::memcpy(&object, &error, sizeof object);
    return object;
}

// "function at file:line" for each frame of one module, from addr2line; empty when it is not installed.
QStringList frameNamesFromAddr2line(const QString &module, const QList<quintptr> &offsets)
{
    // The tool is searched on PATH. Without it, or with no offsets, the result is empty and the
    // caller uses the fallback texts.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("addr2line"));
    if (tool.isEmpty() || offsets.isEmpty())
        return {};
    // -f prints the function, -C demangles it, -e names the module; each offset follows in hex.
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), module};
    for (const quintptr offset : offsets)
        arguments << QStringLiteral("0x%1").arg(offset, 0, 16);
    QProcess process;
    process.start(tool, arguments);
    // Waits at most 5 s. A timeout or a non-zero exit yields an empty list rather than partial
    // names.
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList named;
    // addr2line prints two lines per address, the function and then file:line. The trailing
    // newline leaves an empty last element, which the index + 1 test skips: 2 offsets give 5
    // elements, pairs start at 0 and 2, giving 2 names.
    for (qsizetype index = 0; index + 1 < lines.size(); index += 2)
        named << lines[index] + QStringLiteral(" at ") + lines[index + 1];
    // On a count mismatch the names cannot be matched to frames, so none are used.
    return named.size() == offsets.size() ? named : QStringList();
}

QString describeThrow(const ThrowRecord &record)
{
    // Return addresses point after the call: one byte back lies inside it.
    struct Frame
    {
        QString module;
        quintptr offset = 0;
        QString fallback;
    };
    QList<Frame> frames;
    // One malloc'd block for all the texts, released with std::free below. When it is null, the
    // fallbacks stay empty.
    char **symbols = backtrace_symbols(record.frames.data(), record.count);
    // The first frame is the wrapper of the throw itself.
    for (int index = 1; index < record.count; ++index) {
        Dl_info info{};
        Frame frame{.fallback = symbols ? QString::fromLocal8Bit(symbols[index]) : QString()};
        if (dladdr(record.frames[index], &info) && info.dli_fname) {
            frame.module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
            // The offset is relative to the module's load base, which is what addr2line expects:
            // base 0x7f0000 and return address 0x7f1234 give 0x1233.
            frame.offset =
                reinterpret_cast<quintptr>(record.frames[index]) - 1 - reinterpret_cast<quintptr>(info.dli_fbase);
        }
        frames << frame;
    }
    std::free(symbols);

    // Frame indexes grouped per module; offsets are collected in the same order, so named[at] maps
    // back to it.value()[at].
    QHash<QString, QList<qsizetype>> byModule;
    for (qsizetype index = 0; index < frames.size(); ++index)
        if (!frames[index].module.isEmpty())
            byModule[frames[index].module] << index;
    // Entries stay empty for frames without a module or whose module's lookup failed.
    QStringList names(frames.size());
    for (auto it = byModule.cbegin(); it != byModule.cend(); ++it) {
        QList<quintptr> offsets;
        for (const qsizetype index : it.value())
            offsets << frames[index].offset;
        const QStringList named = frameNamesFromAddr2line(it.key(), offsets);
        for (qsizetype at = 0; at < named.size(); ++at)
            names[it.value()[at]] = named[at];
    }
    QStringList lines;
    for (qsizetype index = 0; index < frames.size(); ++index) {
        const QString name = names[index].startsWith(QStringLiteral("?? at")) || names[index].isEmpty()
                                 ? frames[index].fallback
                                 : names[index];
        // Numbering starts at 0 with the first frame after the throw wrapper.
        lines << QStringLiteral("#%1 %2").arg(index).arg(name);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Every throw of the process passes here; only a recording thread pays for the frames.
namespace __cxxabiv1 {
// Each recording throw overwrites the previous record. The runtime's throw leaves by unwinding and
// never returns, so the abort only keeps this no-return entry from ever returning.
extern "C" void __cxa_throw(void *object, std::type_info *type, void(_GLIBCXX_CDTOR_CALLABI *destroy)(void *))
{
    if (lastThrowOnThisThread.recording) {
        lastThrowOnThisThread.object = object;
        lastThrowOnThisThread.count = backtrace(lastThrowOnThisThread.frames.data(), throwTraceFrameLimit);
    }
    runtimeCxaThrow()(object, type, destroy);
    std::abort();
}
} // namespace __cxxabiv1

// Keeps the previous flag so that nested Recordings restore it correctly.
ThrowTrace::Recording::Recording() : m_was(lastThrowOnThisThread.recording)
{
    lastThrowOnThisThread.recording = true;
}

// Restores the saved flag instead of clearing it, so an outer Recording stays in force.
ThrowTrace::Recording::~Recording()
{
    lastThrowOnThisThread.recording = m_was;
}

QString ThrowTrace::of(const std::exception_ptr &error)
{
    // count can be left over from an older throw. The object comparison is what rejects an
    // exception thrown elsewhere, on another thread or while not recording.
    if (!error || lastThrowOnThisThread.count == 0 || thrownObjectOf(error) != lastThrowOnThisThread.object)
        return {};
    return describeThrow(lastThrowOnThisThread);
}
