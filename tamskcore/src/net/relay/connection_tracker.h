#pragma once

#include "net/relay/traffic_meter.h"
#include "net/routing/metadata.h"
#include "net/routing/router.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tamsk::net {

// One live connection (or UDP flow): its facts, its route, its byte counters and a way to close it.
class TrackedConnection
{
public:
    TrackedConnection(std::string id, Metadata metadata, const RouteDecision &route, TrafficTotals *totals,
                      bool proxied, std::function<void()> closer);

    const std::string &id() const
    {
        return id_;
    }
    const Metadata &metadata() const
    {
        return metadata_;
    }
    TrafficMeter &meter()
    {
        return meter_;
    }
    const TrafficMeter &meter() const
    {
        return meter_;
    }
    std::chrono::system_clock::time_point start() const
    {
        return start_;
    }
    // Closes the connection from any thread.
    void close() const;

    // The connection record: "id", "upload", "download", "start", "metadata", "chains", "rule",
    // "rulePayload", and the speeds of the last second when known.
    nlohmann::ordered_json toJson(std::optional<TrafficAmount> speed = std::nullopt) const;

private:
    friend class ConnectionTracker;

    std::string id_;
    Metadata metadata_;
    std::vector<std::string> chains_;
    std::string rule_;
    std::string rulePayload_;
    std::chrono::system_clock::time_point start_;
    TrafficMeter meter_;
    std::function<void()> closer_;
    TrafficAmount lastSample_; // guarded by the tracker's mutex
    TrafficAmount speed_;
};

// All live connections, the process-wide traffic totals and the per-second traffic rate. Safe from any thread.
class ConnectionTracker
{
public:
    // Removes its connection from the tracker when destroyed.
    class Registration
    {
    public:
        Registration() = default;
        Registration(ConnectionTracker *tracker, std::shared_ptr<TrackedConnection> connection)
            : tracker_(tracker), connection_(std::move(connection))
        {
        }
        Registration(Registration &&other) noexcept = default;
        Registration &operator=(Registration &&other) noexcept;
        ~Registration();
        TrackedConnection *operator->() const
        {
            return connection_.get();
        }
        TrackedConnection &operator*() const
        {
            return *connection_;
        }
        explicit operator bool() const
        {
            return connection_ != nullptr;
        }

    private:
        ConnectionTracker *tracker_ = nullptr;
        std::shared_ptr<TrackedConnection> connection_;
    };

    using OpenListener = std::function<void(std::shared_ptr<const TrackedConnection>)>;

    // Records a new connection; `closer` must be callable from any thread. `proxied` is false for DIRECT.
    Registration open(Metadata metadata, const RouteDecision &route, std::function<void()> closer);
    void setOpenListener(OpenListener listener);

    std::size_t size() const;
    // The records of all live connections.
    nlohmann::ordered_json connections() const;
    bool close(const std::string &id);
    void closeAll();

    // Called once a second: turns the byte totals into the rate of the last second.
    void sample();
    TrafficAmount rate(bool onlyProxied) const;
    TrafficAmount total(bool onlyProxied) const
    {
        return totals_.total(onlyProxied);
    }
    void resetTotals();
    TrafficTotals &totals()
    {
        return totals_;
    }

private:
    void remove(const std::string &id);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<TrackedConnection>> live_;
    OpenListener openListener_;
    TrafficTotals totals_;
    TrafficAmount lastAll_;
    TrafficAmount lastProxied_;
    TrafficAmount rateAll_;
    TrafficAmount rateProxied_;
};

// A connection id in the text form of a UUID, unique in the process and not guessable from outside it: a
// random prefix drawn once and a counter.
std::string connectionId();

} // namespace tamsk::net
