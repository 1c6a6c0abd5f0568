/*
 * Starts the core: it exits with 2 without a usable port argument and only notes a missing link
 * secret. It then passes port, secret, home root and the default data-plane factory to runCore,
 * whose result is the exit code.
 */
#include "app/command_line.h"
#include "app/core_app.h"
#include "common/diagnostics.h"
#include "system/process_memory.h"

int main(int argc, char **argv)
{
    tamsk::sys::returnLargeBlocksWhenFreed();
    const auto port = tamsk::app::parsePortArgument(argc, argv);
    if (!port) {
        tamsk::diagnostic("usage: TamskCore <port of the application on 127.0.0.1>");
        return 2;
    }
    auto secret = tamsk::app::takeLinkSecret();
    if (!secret)
        tamsk::diagnostic("TAMSK_LINK_SECRET is not set: the link is not authenticated (development start)");
    return tamsk::app::runCore(
        {*port, std::move(secret), tamsk::app::takeHomeRoot(), tamsk::data_plane::createDefaultDataPlane});
}
