/*
 * Keeps one process-wide refusal handler in a function-local static; installing replaces it, and
 * an empty function counts as none.
 */
#include "services/bff_session_refusal.h"

namespace {

std::function<QCoro::Task<>()> &refusalHandler()
{
    static std::function<QCoro::Task<>()> handler;
    return handler;
}

} // namespace

void setBffSessionRefusalHandler(std::function<QCoro::Task<>()> handler)
{
    refusalHandler() = std::move(handler);
}

bool hasBffSessionRefusalHandler()
{
    return bool(refusalHandler());
}

QCoro::Task<> handBffSessionRefusal()
{
    // The handler is copied before it runs, so replacing it meanwhile leaves the awaited copy
    // alive.
    if (const auto handler = refusalHandler())
        co_await handler();
}
