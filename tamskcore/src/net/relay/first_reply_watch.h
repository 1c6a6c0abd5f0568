#pragma once

#include "net/relay/connection_tracker.h"

#include <functional>
#include <memory>

namespace tamsk::net {

// Watches a fresh connection for its remote's first reply: once the client's first bytes have gone out and
// nothing has come back for `timeout` (or up to a quarter more), `onSilence` runs once. A proxy server that
// swallows requests it cannot read (a wrong password) would otherwise hold the client until the idle time-out.
// Ends by itself when the first reply arrives or the connection's record is gone.
void watchFirstReply(asio::any_io_executor executor, std::weak_ptr<ConnectionTracker::Registration> connection,
                     Clock::duration timeout, std::function<void()> onSilence);

} // namespace tamsk::net
