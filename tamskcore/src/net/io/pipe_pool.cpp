#include "net/io/pipe_pool.h"

#include <csignal>
#include <pthread.h>

#if defined(__linux__)

#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace tamsk::net {

namespace {

// Larger than the default 64 KiB so that one splice moves a full socket buffer's worth (a fast single stream
// through a 256 KiB pipe spends measurably more time waking up).
constexpr int pipeCapacity = 1024 * 1024;
// The kernel counts the capacity of every pipe a user holds, idle ones included, against a per-user soft limit
// (64 MiB by default) past which new pipes get a minimal capacity; a few idle pipes per thread stay well below.
constexpr std::size_t maxFreePipes = 8;

struct PipeList
{
    std::vector<std::pair<int, int>> free;
    ~PipeList()
    {
        for (auto [r, w] : free) {
            ::close(r);
            ::close(w);
        }
    }
};

PipeList &freePipes()
{
    thread_local PipeList list;
    return list;
}

} // namespace

Pipe Pipe::acquire()
{
    Pipe pipe;
    auto &list = freePipes().free;
    if (!list.empty()) {
        std::tie(pipe.readEnd_, pipe.writeEnd_) = list.back();
        list.pop_back();
        return pipe;
    }
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return pipe;
    // Best effort: the kernel may cap it (pipe-max-size, per-user limits); a smaller pipe still works.
    ::fcntl(fds[1], F_SETPIPE_SZ, pipeCapacity);
    pipe.readEnd_ = fds[0];
    pipe.writeEnd_ = fds[1];
    return pipe;
}

void Pipe::release()
{
    if (!valid())
        return;
    auto &list = freePipes().free;
    if (list.size() < maxFreePipes) {
        list.emplace_back(readEnd_, writeEnd_);
        readEnd_ = writeEnd_ = -1;
        return;
    }
    discard();
}

void Pipe::discard()
{
    if (!valid())
        return;
    ::close(readEnd_);
    ::close(writeEnd_);
    readEnd_ = writeEnd_ = -1;
}

Pipe::~Pipe()
{
    discard();
}

Pipe::Pipe(Pipe &&other) noexcept
    : readEnd_(std::exchange(other.readEnd_, -1)), writeEnd_(std::exchange(other.writeEnd_, -1))
{
}

Pipe &Pipe::operator=(Pipe &&other) noexcept
{
    if (this != &other) {
        discard();
        readEnd_ = std::exchange(other.readEnd_, -1);
        writeEnd_ = std::exchange(other.writeEnd_, -1);
    }
    return *this;
}

void blockBrokenPipeSignal()
{
    thread_local const bool blocked = [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
    }();
    (void)blocked;
}

} // namespace tamsk::net

#endif
