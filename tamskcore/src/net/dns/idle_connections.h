#pragma once

#include "net/io/asio_types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tamsk::net {

// Connections to one server kept open between queries, a few per executor: a connection is used only on the
// executor (thread) that opened it. Thread-safe. `Connection` tells by reusable() whether it can carry another
// query.
template <typename Connection>
class IdleConnections
{
public:
    using Open = std::function<awaitable<std::unique_ptr<Connection>>()>;
    template <typename Result>
    using Use = std::function<awaitable<Result>(Connection &)>;

    // Runs `use` on a kept connection of this executor, else on a fresh one from `open`. A kept connection that
    // fails (the server closed it meanwhile) is replaced once by a fresh one; a reusable one is kept again.
    template <typename Result>
    awaitable<Result> run(Open open, Use<Result> use)
    {
        const auto executor = co_await asio::this_coro::executor;
        auto kept = take(executor);
        const bool reused = kept != nullptr;
        for (int attempt = 0;; ++attempt) {
            auto connection = std::move(kept);
            if (!connection)
                connection = co_await open();
            try {
                auto result = co_await use(*connection);
                if (connection->reusable())
                    keep(executor, std::move(connection));
                co_return result;
            } catch (const system_error &) {
                if (!reused || attempt > 0)
                    throw;
            }
        }
    }

    std::unique_ptr<Connection> take(const asio::any_io_executor &executor)
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.begin(); it != idle_.end(); ++it)
            if (it->first == executor) {
                auto connection = std::move(it->second);
                idle_.erase(it);
                return connection;
            }
        return nullptr;
    }

    // Beyond the bound the connection is closed (dropped) instead.
    void keep(const asio::any_io_executor &executor, std::unique_ptr<Connection> connection)
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() < maxIdle)
            idle_.emplace_back(executor, std::move(connection));
    }

private:
    static constexpr std::size_t maxIdle = 4;
    std::mutex mutex_;
    std::vector<std::pair<asio::any_io_executor, std::unique_ptr<Connection>>> idle_;
};

} // namespace tamsk::net
