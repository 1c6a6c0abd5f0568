#pragma once

#include "net/io/asio_types.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tamsk::net {

// The CPUs this process may run on (its affinity mask, which taskset and container CPU sets narrow), else the
// hardware threads; at least 1.
std::size_t usableCpus();

// Worker threads, each running its own io_context. A connection lives on one worker for its whole life, so
// its coroutines never race each other and need no locks; new connections go to the workers in turn.
class IoContextPool
{
public:
    // 0 picks one thread per usable CPU: many streams at once are limited by the CPUs that relay them, and a
    // worker with nothing to do costs only its stack.
    explicit IoContextPool(std::size_t threads = 0);
    ~IoContextPool();
    IoContextPool(const IoContextPool &) = delete;
    IoContextPool &operator=(const IoContextPool &) = delete;

    asio::io_context &next();
    std::size_t size() const
    {
        return contexts_.size();
    }
    asio::io_context &at(std::size_t index)
    {
        return *contexts_[index];
    }
    // Stops the workers and waits for them; pending work is dropped.
    void stop();

private:
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

} // namespace tamsk::net
