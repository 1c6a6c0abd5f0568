#pragma once

#include "net/io/asio_types.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tamsk::net {

// Worker threads, each running its own io_context. A connection lives on one worker for its whole life, so
// its coroutines never race each other and need no locks; new connections go to the workers in turn.
class IoContextPool
{
public:
    // 0 picks the number of hardware threads, at most 4.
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
