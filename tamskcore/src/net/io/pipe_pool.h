#pragma once

#if defined(__linux__)

namespace tamsk::net {

// A kernel pipe for splice(): bytes move socket -> pipe -> socket without entering user space. Pipes come
// from a per-thread free list and go back there empty, so an idle connection holds no pipe (and no file
// descriptors beyond its sockets).
class Pipe
{
public:
    Pipe() = default;
    static Pipe acquire(); // an invalid pipe when the system refuses one
    ~Pipe();
    Pipe(Pipe &&other) noexcept;
    Pipe &operator=(Pipe &&other) noexcept;
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool valid() const
    {
        return readEnd_ >= 0;
    }
    int readEnd() const
    {
        return readEnd_;
    }
    int writeEnd() const
    {
        return writeEnd_;
    }
    // Returns an empty pipe to the pool.
    void release();
    // Closes a pipe that may still hold bytes.
    void discard();

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// splice() into a socket whose peer has gone raises SIGPIPE (it takes no MSG_NOSIGNAL). Call on the threads that
// splice, so that the call fails with EPIPE instead of ending the process.
void blockBrokenPipeSignal();

} // namespace tamsk::net

#endif
