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
// its coroutines never race each other and need no locks. A client connection goes to the worker that serves the
// fewest (see claimLeastBusy); other work goes to the workers in turn.
class IoContextPool
{
public:
    // A connection counted against the worker that serves it, for as long as the claim lives (it may outlive the
    // pool).
    class Claim
    {
    public:
        Claim() = default;
        ~Claim();
        Claim(Claim &&other) noexcept;
        Claim &operator=(Claim &&other) noexcept;
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;

        std::size_t worker() const
        {
            return worker_;
        }

    private:
        friend class IoContextPool;
        Claim(std::shared_ptr<std::atomic<std::size_t>[]> served, std::size_t worker);

        std::shared_ptr<std::atomic<std::size_t>[]> served_;
        std::size_t worker_ = 0;
    };

    // 0 picks one thread per usable CPU: many streams at once are limited by the CPUs that relay them, and a
    // worker with nothing to do costs only its stack.
    explicit IoContextPool(std::size_t threads = 0);
    ~IoContextPool();
    IoContextPool(const IoContextPool &) = delete;
    IoContextPool &operator=(const IoContextPool &) = delete;

    asio::io_context &next();
    // Claims a worker for a new client connection: the one that serves the fewest, or `accepting` (the worker whose
    // listening socket took it) while no other serves fewer. The port's own spread over the workers' sockets is a hash
    // of the addresses, which puts streams that start together on a few workers and leaves others idle.
    Claim claimLeastBusy(const asio::io_context *accepting = nullptr);
    // How many claims on `index` live.
    std::size_t served(std::size_t index) const
    {
        return served_[index].load(std::memory_order_relaxed);
    }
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
    std::shared_ptr<std::atomic<std::size_t>[]> served_;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

} // namespace tamsk::net
