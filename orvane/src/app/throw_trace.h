#pragma once

// The call stack of an exception, taken where it was thrown. While a Recording lives on a thread, every throw on
// that thread keeps its frames (the C++ runtime's throw is wrapped; other threads and other times cost nothing
// more than a flag test). Debian 12's g++ 12 comes without the <stacktrace> library, so the frames are taken with
// backtrace() and named by addr2line (functions, files and lines from the line tables) where it is installed,
// else by the dynamic linker (exported symbols and module offsets only).
//
//     ThrowTrace::Recording recording;
//     try { ... } catch (...) { show(errorText(std::current_exception()), ThrowTrace::of(std::current_exception())); }

#include <QString>

#include <exception>

namespace ThrowTrace {

class Recording
{
public:
    Recording();
    ~Recording();
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

private:
    bool m_was;
};

// The stack of `error` if it was thrown on this thread while recording (the last such throw); empty otherwise.
QString of(const std::exception_ptr &error);

} // namespace ThrowTrace
