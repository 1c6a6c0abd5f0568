/*
 * Keeps the registry of live connections, their byte meters and the traffic rates reported once a
 * second. open() builds a TrackedConnection with a fresh id and a meter that adds to the shared
 * totals, stores it under the tracker's mutex and returns a Registration whose destruction removes
 * it again. sample() turns the growth of the totals and of each meter since the previous call into
 * rates and per-connection speeds. Readers and closers copy shared pointers under the lock and do
 * the slow work, calling closers or the open listener, outside it.
 */
#include "net/relay/connection_tracker.h"

#include "common/iso_time.h"
#include "net/outbound/chain_dialer.h"
#include "net/protocol/aead_cipher.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace tamsk::net {

std::string connectionId()
{
    // The prefix is drawn once per process; the counter fills bytes 8 to 15 big-endian, so n = 1
    // ends the id in "-000000000001".
    static const std::array<std::uint8_t, 8> prefix = [] {
        std::array<std::uint8_t, 8> bytes{};
        randomBytes(bytes);
        return bytes;
    }();
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    std::array<std::uint8_t, 16> b{};
    std::copy(prefix.begin(), prefix.end(), b.begin());
    for (int i = 0; i < 8; ++i)
        b[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the UUID grouping 8-4-4-4-12, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[b[i] >> 4];
        text += hex[b[i] & 0xf];
    }
    return text;
}

TrackedConnection::TrackedConnection(std::string id, Metadata metadata, const RouteDecision &route,
                                     TrafficTotals *totals, bool proxied, std::function<void()> closer)
    : id_(std::move(id)), metadata_(std::move(metadata)), chains_(route.chains), rule_(route.rule),
      rulePayload_(route.rulePayload), start_(std::chrono::system_clock::now()), meter_(totals, proxied),
      closer_(std::move(closer))
{
}

void TrackedConnection::close() const
{
    if (closer_)
        closer_();
}

nlohmann::ordered_json TrackedConnection::toJson(std::optional<TrafficAmount> speed) const
{
    // Appended in order, as Metadata::toJson does.
    auto json = nlohmann::ordered_json::object();
    auto &fields = json.get_ref<nlohmann::ordered_json::object_t &>();
    // Eight fixed fields plus the two optional speeds.
    fields.reserve(10);
    fields.emplace_back("id", id_);
    fields.emplace_back("upload", meter_.up());
    fields.emplace_back("download", meter_.down());
    fields.emplace_back("start", isoUtc(start_));
    fields.emplace_back("metadata", metadata_.toJson());
    fields.emplace_back("chains", chains_);
    fields.emplace_back("rule", rule_);
    fields.emplace_back("rulePayload", rulePayload_);
    // Speed keys appear only when the caller passes a sample, as connections() does.
    if (speed) {
        fields.emplace_back("downloadSpeed", speed->down);
        fields.emplace_back("uploadSpeed", speed->up);
    }
    return json;
}

ConnectionTracker::Registration &ConnectionTracker::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        // A target that already holds a connection drops it from the tracker first, so replacing a
        // Registration never leaves a stale entry.
        if (tracker_ && connection_)
            tracker_->remove(connection_->id());
        tracker_ = std::exchange(other.tracker_, nullptr);
        connection_ = std::move(other.connection_);
    }
    return *this;
}

ConnectionTracker::Registration::~Registration()
{
    // A moved-from Registration keeps its tracker pointer but its connection_ is null, so only the
    // last owner removes the entry.
    if (tracker_ && connection_)
        tracker_->remove(connection_->id());
}

ConnectionTracker::Registration ConnectionTracker::open(Metadata metadata, const RouteDecision &route,
                                                        std::function<void()> closer)
{
    // Proxied connections are also counted in the proxied totals, which rate(true) and total(true)
    // read.
    bool proxied = !chainIsDirect(route.chain);
    auto connection = std::make_shared<TrackedConnection>(connectionId(), std::move(metadata), route, &totals_, proxied,
                                                          std::move(closer));
    OpenListener listener;
    {
        std::lock_guard lock(mutex_);
        live_.emplace(connection->id(), connection);
        listener = openListener_;
    }
    // The listener is copied under the lock and called outside it, so it can call back into the
    // tracker without relocking the non-recursive mutex.
    if (listener)
        listener(connection);
    return Registration(this, connection);
}

void ConnectionTracker::setOpenListener(OpenListener listener)
{
    std::lock_guard lock(mutex_);
    openListener_ = std::move(listener);
}

void ConnectionTracker::remove(const std::string &id)
{
    std::lock_guard lock(mutex_);
    live_.erase(id);
}

std::size_t ConnectionTracker::size() const
{
    std::lock_guard lock(mutex_);
    return live_.size();
}

nlohmann::ordered_json ConnectionTracker::connections() const
{
    std::vector<std::pair<std::shared_ptr<TrackedConnection>, TrafficAmount>> copy;
    {
        std::lock_guard lock(mutex_);
        copy.reserve(live_.size());
        for (const auto &[id, connection] : live_)
            copy.emplace_back(connection, connection->speed_);
    }
    std::sort(copy.begin(), copy.end(),
              [](const auto &a, const auto &b) { return a.first->start() < b.first->start(); });
    auto list = nlohmann::ordered_json::array();
    for (const auto &[connection, speed] : copy)
        list.push_back(connection->toJson(speed));
    return list;
}

bool ConnectionTracker::close(const std::string &id)
{
    std::shared_ptr<TrackedConnection> connection;
    {
        std::lock_guard lock(mutex_);
        auto it = live_.find(id);
        // An unknown or already removed id returns false without calling anything.
        if (it == live_.end())
            return false;
        connection = it->second;
    }
    connection->close();
    return true;
}

void ConnectionTracker::closeAll()
{
    std::vector<std::shared_ptr<TrackedConnection>> all;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[id, connection] : live_)
            all.push_back(connection);
    }
    // Closers run outside the lock, so one that ends its Registration on the spot, which calls
    // remove(), does not relock mutex_.
    for (const auto &connection : all)
        connection->close();
}

void ConnectionTracker::sample()
{
    // The totals are read before the lock is taken, so a resetTotals() can fall in between.
    auto all = totals_.total(false);
    auto proxied = totals_.total(true);
    std::lock_guard lock(mutex_);
    // std::min clamps a total that fell below the last sample to a rate of 0 instead of a wrapped
    // value, e.g. up 300 after a last of 1000 gives 0, not a huge number.
    rateAll_ = {all.up - std::min(all.up, lastAll_.up), all.down - std::min(all.down, lastAll_.down)};
    rateProxied_ = {proxied.up - std::min(proxied.up, lastProxied_.up),
                    proxied.down - std::min(proxied.down, lastProxied_.down)};
    lastAll_ = all;
    lastProxied_ = proxied;
    for (auto &[id, connection] : live_) {
        // Each speed is the growth since the previous sample, e.g. 5000 bytes up now after 3000
        // last time gives an upload speed of 2000.
        TrafficAmount now{connection->meter_.up(), connection->meter_.down()};
        connection->speed_ = {now.up - connection->lastSample_.up, now.down - connection->lastSample_.down};
        connection->lastSample_ = now;
    }
}

TrafficAmount ConnectionTracker::rate(bool onlyProxied) const
{
    std::lock_guard lock(mutex_);
    return onlyProxied ? rateProxied_ : rateAll_;
}

void ConnectionTracker::resetTotals()
{
    std::lock_guard lock(mutex_);
    totals_.reset();
    // The baselines are cleared too, so the next sample() measures from zero.
    lastAll_ = lastProxied_ = rateAll_ = rateProxied_ = {};
}

} // namespace tamsk::net
