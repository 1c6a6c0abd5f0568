#pragma once

#include "common/result.h"
#include "net/engine_router.h"
#include "net/outbound/http_client.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tamsk::net {

// Keeps the rule providers of the routing state in force current: one on demand, and every http provider at its
// interval (sooner after a failed download) until the next configuration's providers replace them.
class RuleProviderUpdates
{
public:
    // A GET through a proxy or group of the routing state in force (DIRECT for none).
    using Fetch = std::function<awaitable<HttpGetResult>(std::string url, std::string via, HttpGetOptions options)>;
    using Loaded = std::function<void(const std::string &provider)>;

    // Timers run on `control`; `loaded` hears of every provider that got new content.
    RuleProviderUpdates(asio::io_context &control, std::shared_ptr<EngineShared> shared, Fetch fetch, Loaded loaded);

    // Downloads (http) or rereads (file) one provider of `state` and makes the content current.
    awaitable<Result<void>> refresh(std::shared_ptr<const RoutingState> state, std::string name);
    // The periodic updates of `state`'s http providers, in place of the previous state's. A provider the state took
    // over unchanged keeps its updates as they run (a configuration applied again at once, as when the application
    // starts the core, does not download it again).
    void follow(const std::shared_ptr<const RoutingState> &state);
    // Ends the periodic updates.
    void stop();

private:
    awaitable<Result<void>> refresh(const std::string &name, RuleProvider &provider);
    awaitable<void> updateEvery(std::string name, std::shared_ptr<RuleProvider> provider);
    // Whether the updates of `provider` under `name` are still wanted.
    bool following(const std::string &name, const std::shared_ptr<RuleProvider> &provider);

    asio::io_context &control_;
    std::shared_ptr<EngineShared> shared_;
    Fetch fetch_;
    Loaded loaded_;
    std::mutex mutex_;
    // The provider whose periodic updates run under each name; the updates of any other end.
    std::map<std::string, std::shared_ptr<RuleProvider>> followed_;
};

} // namespace tamsk::net
