/*
 * Holds one process-wide firewall mark in an atomic and stamps it with SO_MARK onto sockets opened
 * while it is nonzero.
 */
#include "net/io/socket_mark.h"

#include <sys/socket.h>

#include <atomic>

namespace tamsk::net {

namespace {
std::atomic<std::uint32_t> currentMark{0};
} // namespace

void setOutgoingMark(std::uint32_t mark)
{
    currentMark = mark;
}

std::uint32_t outgoingMark()
{
    // Relaxed ordering is enough: only the mark's own value is read, and no other memory depends
    // on it.
    return currentMark.load(std::memory_order_relaxed);
}

void markOutgoing(int nativeSocket)
{
    if (const std::uint32_t mark = outgoingMark(); mark != 0)
        ::setsockopt(nativeSocket, SOL_SOCKET, SO_MARK, &mark, sizeof mark);
}

} // namespace tamsk::net
