/*
 * Measures a proxy chain's delay with a real HTTP GET. It can optionally time a second request on
 * the same connection, so that connection set-up is left out.
 */
#include "net/health/delay_tester.h"

#include "net/io/with_timeout.h"
#include "net/outbound/http_client.h"

namespace tamsk::net {

namespace {

int milliseconds(Clock::duration elapsed)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Clamped to at least 1, so a sub-millisecond answer never reads as 0 and -1 stays free for
    // failure.
    return static_cast<int>(std::max<long long>(1, ms));
}

} // namespace

awaitable<int> measureDelay(const OutboundChain &chain, const Url &url, const DialContext &context,
                            const DelayTestOptions &options)
{
    auto run = [&]() -> awaitable<int> {
        HttpHeaders headers;
        headers.add("User-Agent", options.userAgent);
        auto start = Clock::now();
        auto connection = co_await HttpClientConnection::open(url, chain, context);
        auto head = co_await connection->request("GET", url, headers);
        auto first = Clock::now() - start;
        if (!options.unified)
            co_return milliseconds(first);
        // The body, up to 1 MiB, must be drained before the connection can carry a second request;
        // if that fails, the first time is reported.
        try {
            co_await connection->readBody(head, "GET", 1024 * 1024);
        } catch (const system_error &) {
            co_return milliseconds(first);
        }
        if (!connection->reusable())
            co_return milliseconds(first);
        auto second = Clock::now();
        co_await connection->request("GET", url, headers);
        co_return milliseconds(Clock::now() - second);
    };
    try {
        // The time-out covers both requests, and any exception, a time-out included, gives -1.
        co_return co_await withTimeout(run(), options.timeout);
    } catch (const std::exception &) {
        co_return -1;
    }
}

} // namespace tamsk::net
