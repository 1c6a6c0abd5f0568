/*
 * Forks a child that runs Xvfb with -displayfd pointing at the write end of a pipe, then the
 * parent reads the display number the server prints. It exports that number as DISPLAY together
 * with the xcb platform. The destructor sends SIGTERM to the child and waits for it to exit.
 */
#include "desktop/xvfb_display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

XvfbDisplay::~XvfbDisplay()
{
    // m_pid stays -1 when start was never called or fork failed, so there is no child to stop.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

bool XvfbDisplay::start()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before PR_SET_PDEATHSIG took effect, the death signal would never
        // come, so the child exits at once.
        if (::getppid() != parent)
            ::_exit(1);
        ::fcntl(fds[1], F_SETFD, 0); // the one descriptor Xvfb writes its display number to
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    // Reads one byte at a time until a newline, end of file, or 10 s without data; "99\n" gives
    // ":99", and nothing read means failure.
    while (::poll(&readable, 1, 10'000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        return false;
    m_name = QStringLiteral(":") + QString::fromStdString(number);
    ::setenv("DISPLAY", m_name.toUtf8().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}
