#pragma once

#include "net/io/asio_types.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tamsk::net {

// Connections to one server kept open between queries, a few per executor: a connection is used only on the
// executor (thread) that opened it. Thread-safe.
template <typename Connection>
class IdleConnections
{
public:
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
